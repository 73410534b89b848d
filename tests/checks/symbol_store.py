#!/usr/bin/python3
"""The symbols archive of the Windows release as a symbol store: for each
binary of the release archive, the places a debugger computes from it exist
in the store, and hold that binary and the PDB it names.

    symbol_store.py --cpack CPACK --build-dir DIR --work-dir DIR --pdbutil llvm-pdbutil-19

A debugger takes the PDB's place from the binary's CodeView (RSDS) record,
<name>.pdb/<GUID><age>/<name>.pdb, and a binary's from its COFF time stamp
and image size, <name>/<%08X><%x>/<name>; both are read here with pefile.
The PDB there must be the one the image names (GUID and age, from
llvm-pdbutil), and its source files must carry SHA-256 checksums.
"""
import os
import re
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release_archives  # noqa: E402
import support  # noqa: E402
from binary_policy import codeview_guid, pdb_identity  # noqa: E402
from support import fail  # noqa: E402

IMAGE_DEBUG_TYPE_CODEVIEW = 2


def store_paths(binary):
    """(the PDB's place, the binary's place) in a symbol store, as a debugger computes them."""
    import pefile

    pe = pefile.PE(binary, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    records = [d.entry for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
               if d.struct.Type == IMAGE_DEBUG_TYPE_CODEVIEW and d.entry is not None]
    if len(records) != 1 or records[0].CvSignature != b"RSDS":
        fail(f"{binary}: not one CodeView (RSDS) record")
    record = records[0]
    pdb = record.PdbFileName.rstrip(b"\0").decode("ascii")
    name = os.path.basename(binary)
    key = codeview_guid(record).replace("-", "") + f"{record.Age:x}"
    image = f"{pe.FILE_HEADER.TimeDateStamp:08X}{pe.OPTIONAL_HEADER.SizeOfImage:x}"
    return f"{pdb}/{key}/{pdb}", f"{name}/{image}/{name}", (codeview_guid(record), record.Age)


def source_checksums(pdbutil, pdb):
    """{source file: checksum kind} of the PDB's line tables."""
    dump = subprocess.run([pdbutil, "dump", "-l", pdb], check=True, capture_output=True, text=True).stdout
    return dict((m.group(1), m.group(2)) for m in re.finditer(r"^(\S.*) \(([A-Za-z0-9-]+): [0-9A-F]*\)$", dump, re.M))


def check(argv):
    a, archives, release = release_archives.made_for_check(argv, __doc__, "SymbolsArchive", "--pdbutil")
    store_name = release[:-len(".zip")] + "-symbols"
    support.expect_names(archives, [release, store_name + ".zip"], "the archives made")

    unpacked = os.path.join(a.work_dir, "unpacked")
    for path in archives.values():
        with zipfile.ZipFile(path) as z:
            z.extractall(unpacked)
    store = os.path.join(unpacked, store_name)
    bin_dir = os.path.join(unpacked, release[:-len(".zip")], "bin")
    expected = []
    for name in ("TOVInitEnv.dll", "tovhost.exe"):
        binary = os.path.join(bin_dir, name)
        pdb_place, image_place, identity = store_paths(binary)
        expected += [pdb_place, image_place]
        pdb = os.path.join(store, pdb_place)
        if not os.path.isfile(pdb):
            fail(f"{name}: no PDB at {pdb_place}, where a debugger looks for it; the store holds "
                 f"{support.files_under(store)}")
        support.expect(pdb_identity(a.pdbutil, pdb), identity, f"{pdb_place}: the GUID and age {name} names")
        if not os.path.isfile(os.path.join(store, image_place)):
            fail(f"{name}: not at {image_place}, where a debugger looks for it; the store holds "
                 f"{support.files_under(store)}")
        with open(binary, "rb") as released, open(os.path.join(store, image_place), "rb") as stored:
            if released.read() != stored.read():
                fail(f"{image_place} is not the {name} of the release archive")
        print(f"{image_place}: the released {name}")
        kinds = source_checksums(a.pdbutil, pdb)
        if not any(source.startswith("C:\\TOVInitEnv\\TOVInitEnv\\") for source in kinds):
            fail(f"{pdb_place} lists none of the library's sources: {sorted(kinds)}")
        support.expect(sorted(set(kinds.values())), ["SHA-256"],
                       f"{pdb_place}: the checksum kinds of its {len(kinds)} source files")
    # The store only: no flat PDB beside it that a debugger might take instead.
    support.expect_names(support.files_under(store), expected, "the files of the symbol store")


if __name__ == "__main__":
    support.main(check)
