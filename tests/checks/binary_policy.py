#!/usr/bin/python3
"""The rules that Windows security reviews apply to every shipped PE file,
checked on TOVInitEnv's binaries as they ship.

    binary_policy.py --version 1.0.0 --company NAME --copyright TEXT [--signed] [--pdb-dir DIR]
                     --objdump llvm-objdump --pdbutil llvm-pdbutil
                     FILE=IMPORT,IMPORT,... [FILE=...]

Each FILE is checked for: ASLR with high entropy, NX, Control Flow Guard
(the flag, an instrumented load configuration, and a table of call targets,
in order, that lists every TLS callback, the entry point, every exception
handler and every function whose address the image stores or loads), CET shadow-stack compatibility, stack protection (code that
checks the guard), a CodeView entry that names the PDB without a folder and
matches the PDB (beside the file, or in --pdb-dir), Windows 7 (6.1) as the
stated minimum, no section both writable and executable, the version
resource's strings, exactly the DLLs it imports, a valid checksum and, with
--signed, an Authenticode signature; a program also for imports taken from
System32 only and an application manifest. Every failure is listed; the exit status
is 1 if there is one.

The PE tables are read with pefile; the disassembly and the PDB with LLVM's
tools, which are independent of the linker that wrote the files.
"""
import argparse
import os
import re
import sys

import xml.etree.ElementTree as ElementTree

import pefile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA = 0x0020
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100
IMAGE_DLLCHARACTERISTICS_GUARD_CF = 0x4000
IMAGE_GUARD_CF_INSTRUMENTED = 0x00000100
IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT = 0x00000400
IMAGE_DEBUG_TYPE_CODEVIEW = 2
IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20
IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT = 0x0001
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
UNW_FLAG_EHANDLER = 1
UNW_FLAG_UHANDLER = 2
WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002

# Windows 7, the oldest system that has every function the binaries import
# (K32EnumProcessModules in kernel32).
MINIMUM_WINDOWS = (6, 1)

# A protected function reads the guard at its start and again before it
# returns; without -fstack-protector-strong no code reads it at all, only the
# routine that seeds it writes it.
MINIMUM_GUARD_READS = 10


class Findings:
    def __init__(self, name):
        self.name = name
        self.failures = []

    def expect(self, condition, rule, detail=""):
        if not condition:
            self.failures.append(f"{self.name}: {rule}" + (f" ({detail})" if detail else ""))
        return condition


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


def section_of_rva(pe, rva):
    for section in pe.sections:
        if section.VirtualAddress <= rva < section.VirtualAddress + max(section.Misc_VirtualSize, section.SizeOfRawData):
            return section
    return None


def pdb_publics(pdbutil, pdb):
    """The public symbols of a PDB as {name: (section, offset)}."""
    dump = support.run([pdbutil, "dump", "-publics", pdb])
    return {m.group(1): (int(m.group(2)), int(m.group(3)))
            for m in re.finditer(r"S_PUB32 \[size = \d+\] `([^`]+)`\s+flags = [^,]+, addr = (\d+):(\d+)", dump)}


def pdb_identity(pdbutil, pdb):
    dump = support.run([pdbutil, "dump", "-summary", pdb])
    guid = re.search(r"GUID: \{([0-9A-F-]+)\}", dump)
    age = re.search(r"Age: (\d+)", dump)
    return (guid.group(1) if guid else None, int(age.group(1)) if age else None)


def codeview_guid(entry):
    """The GUID of an RSDS record, written as PDB tools write it."""
    data4 = entry.Signature_Data4.to_bytes(1, "little") + entry.Signature_Data5.to_bytes(1, "little") \
        + entry.Signature_Data6
    return f"{entry.Signature_Data1:08X}-{entry.Signature_Data2:04X}-{entry.Signature_Data3:04X}-" \
        f"{data4[:2].hex().upper()}-{data4[2:].hex().upper()}"


def guard_table(pe):
    """The RVAs of the guard's table of valid call targets, in their order."""
    lc = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    stride = 4 + (lc.GuardFlags >> 28 & 0xF)
    count = getattr(lc, "GuardCFFunctionCount", 0)
    data = pe.get_data(lc.GuardCFFunctionTable - pe.OPTIONAL_HEADER.ImageBase, count * stride) if count else b""
    return [int.from_bytes(data[i * stride:i * stride + 4], "little") for i in range(count)]


def indirect_call_targets(pe, listing):
    """What the image may be called at indirectly, from the image alone, by
    kind: its TLS callbacks (the TLS directory's list), its entry point, the
    exception handlers its unwind information names, and every function start
    (a begin address of the exception table) that a 64-bit base relocation
    outside executable sections points at (a function whose address is stored
    in data) or that a LEA of the disassembly loads (a function whose address
    code passes on)."""
    base = pe.OPTIONAL_HEADER.ImageBase
    callbacks = []
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if tls is not None and tls.struct.AddressOfCallBacks:
        slot = tls.struct.AddressOfCallBacks - base
        while pe.get_qword_at_rva(slot):
            callbacks.append(pe.get_qword_at_rva(slot) - base)
            slot += 8
    starts = {entry.struct.BeginAddress for entry in getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", [])}
    named = set()
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for relocation in block.entries:
            if relocation.type != pefile.RELOCATION_TYPE["IMAGE_REL_BASED_DIR64"]:
                continue
            section = section_of_rva(pe, relocation.rva)
            if section is not None and section.Characteristics & IMAGE_SCN_MEM_EXECUTE:
                continue
            target = pe.get_qword_at_rva(relocation.rva) - base
            if target in starts:
                named.add(target)
    loaded = {int(m.group(1), 16) - base
              for m in re.finditer(r"\tleaq?\s+[^\n#]*\(%rip\)[^\n#]*# 0x([0-9a-f]+)", listing)}
    handlers = {entry.unwindinfo.ExceptionHandler for entry in getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", [])
                if entry.unwindinfo is not None and entry.unwindinfo.Flags & (UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER)}
    return {"TLS callbacks": callbacks, "the entry point": [pe.OPTIONAL_HEADER.AddressOfEntryPoint],
            "exception handlers": sorted(handlers), "functions named by data": sorted(named),
            "functions whose address code loads": sorted(loaded & starts)}


def check_guard_table(pe, listing, found):
    """A Windows that enforces Control Flow Guard ends the process on a checked
    indirect call to an address outside the table, and its loader calls TLS
    callbacks and the entry point through such calls: every target the image
    can be called at indirectly must be listed, in ascending order (the
    table is searched by halves)."""
    table = guard_table(pe)
    found.expect(all(a < b for a, b in zip(table, table[1:])), "the guard table in strictly ascending order")
    listed = set(table)
    counts = []
    for kind, targets in indirect_call_targets(pe, listing).items():
        missing = [t for t in targets if t not in listed]
        found.expect(not missing, f"every one of {kind} in the guard table",
                     f"{len(missing)} of {len(targets)} missing: " + ", ".join(f"0x{t:x}" for t in missing[:8]))
        counts.append(f"{len(targets) - len(missing)} of {len(targets)} {kind}")
    print(f"{found.name}: guard table of {len(table)} targets, listing " + ", ".join(counts))


MANIFEST_NAMESPACE = "urn:schemas-microsoft-com:asm.v1"
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11"}
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


def manifest_of(pe):
    """The application manifest (resource type 24, id 1) as text, or None."""
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
            for entry in kind.directory.entries:
                if entry.id == 1:
                    language = entry.directory.entries[0].data.struct
                    return pe.get_data(language.OffsetToData, language.Size).decode("utf-8")
    return None


def check_program_loading(pe, found):
    """A program: its imports from System32 only, and a manifest that asks for
    no elevation, declares the Windows versions from 7 on, and long paths."""
    lc = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    # Debian's pefile still names the field at 0x4E by its old name, Reserved1.
    flags = getattr(lc, "DependentLoadFlags", getattr(lc, "Reserved1", 0))
    found.expect(flags == LOAD_LIBRARY_SEARCH_SYSTEM32, "DependentLoadFlags LOAD_LIBRARY_SEARCH_SYSTEM32",
                 f"0x{flags:x}")
    text = manifest_of(pe)
    if not found.expect(text is not None, "an application manifest (RT_MANIFEST 1)"):
        return
    root = ElementTree.fromstring(text)
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    found.expect(levels == ["asInvoker"], "the manifest's requestedExecutionLevel asInvoker", repr(levels))
    declared = {e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")}
    absent = [name for guid, name in SUPPORTED_OS.items() if guid not in declared]
    found.expect(not absent, "the manifest's supportedOS from Windows 7 on", "missing " + ", ".join(absent))
    aware = [e.text for e in root.iter() if e.tag.endswith("}longPathAware")]
    found.expect(aware == ["true"], "the manifest's longPathAware true", repr(aware))


def check(path, imports, args):
    name = os.path.basename(path)
    found = Findings(name)
    pe = pefile.PE(path)
    print(f"{name}: {os.path.getsize(path)} bytes")
    header = pe.OPTIONAL_HEADER
    flags = header.DllCharacteristics

    for flag, rule in ((IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "DYNAMIC_BASE (ASLR)"),
                       (IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA (64-bit ASLR)"),
                       (IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "NX_COMPAT"),
                       (IMAGE_DLLCHARACTERISTICS_GUARD_CF, "GUARD_CF (Control Flow Guard)")):
        found.expect(flags & flag, rule, f"DllCharacteristics 0x{flags:04x}")
    found.expect(pe.has_relocs(), "a relocation table, so that the image can be moved")

    config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if found.expect(config is not None, "a load-configuration directory"):
        lc = config.struct
        found.expect(lc.Size >= 0x94, "a load configuration with the guard fields", f"Size 0x{lc.Size:x}")
        guard = getattr(lc, "GuardFlags", 0)
        found.expect(guard & IMAGE_GUARD_CF_INSTRUMENTED and guard & IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT,
                     "GuardFlags: instrumented, with the function table", f"0x{guard:x}")
        found.expect(getattr(lc, "GuardCFFunctionTable", 0) and getattr(lc, "GuardCFFunctionCount", 0) > 0,
                     "a non-empty table of valid call targets", f"{getattr(lc, 'GuardCFFunctionCount', 0)} entries")
        for field in ("GuardCFCheckFunctionPointer", "GuardCFDispatchFunctionPointer"):
            pointer = getattr(lc, field, 0)
            section = section_of_rva(pe, pointer - header.ImageBase) if pointer else None
            found.expect(section is not None and not section.Characteristics & IMAGE_SCN_MEM_EXECUTE,
                         f"{field} in a data section of the image", f"0x{pointer:x}")

    listing = support.run([args.objdump, "-d", "--no-show-raw-insn", path])
    if config is not None:
        check_guard_table(pe, listing, found)
    if pe.is_exe():
        check_program_loading(pe, found)

    # Every rip-relative memory operand, by the address it refers to.
    operands = [int(m.group(2), 16) for m in re.finditer(r"\t(\w+)\s+[^\n#]*\(%rip\)[^\n#]*# 0x([0-9a-f]+)", listing)]
    calls = [int(m.group(1), 16) for m in re.finditer(r"\tcall\w*\s+\*-?0x[0-9a-f]+\(%rip\)\s+# 0x([0-9a-f]+)", listing)]
    if config is not None:
        # Code compiled with -mguard=cf calls indirectly through the dispatch
        # pointer; code compiled without it calls the target's register, and
        # lld still sets GUARD_CF and lists every function as a valid target.
        dispatch = getattr(config.struct, "GuardCFDispatchFunctionPointer", 0)
        found.expect(dispatch and calls.count(dispatch) > 0,
                     "indirect calls go through the guard's dispatch pointer (code compiled with -mguard=cf)",
                     f"{calls.count(dispatch)} calls")
        print(f"{name}: {calls.count(dispatch)} indirect calls through the dispatch pointer")

    debug = getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
    extended = [d for d in debug if d.struct.Type == IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS]
    cet = False
    if extended:
        data = pe.get_data(extended[0].struct.AddressOfRawData, 4)
        cet = int.from_bytes(data, "little") & IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT
    found.expect(cet, "CET_COMPAT in the extended DLL characteristics (a debug entry)")

    codeview = [d.entry for d in debug if d.struct.Type == IMAGE_DEBUG_TYPE_CODEVIEW and d.entry is not None]
    stem = os.path.splitext(name)[0]
    pdb_name = None
    if found.expect(codeview and codeview[0].CvSignature == b"RSDS", "a CodeView (RSDS) debug entry"):
        pdb_name = codeview[0].PdbFileName.rstrip(b"\0").decode()
        found.expect(pdb_name == f"{stem}.pdb", "the CodeView entry names its PDB without a folder", repr(pdb_name))
    pdb = os.path.join(args.pdb_dir or os.path.dirname(path), f"{stem}.pdb")
    publics = {}
    if found.expect(os.path.isfile(pdb), "its PDB", pdb) and pdb_name:
        guid, age = pdb_identity(args.pdbutil, pdb)
        found.expect((guid, age) == (codeview_guid(codeview[0]), codeview[0].Age),
                     "the PDB is the one the image names", f"PDB {guid} age {age}")
        publics = pdb_publics(args.pdbutil, pdb)

    # Stack protection: code reads the guard, directly or through the pointer
    # to it that clang emits for mingw-w64 (.refptr), which the PDB locates.
    addresses = set()
    for symbol in ("__stack_chk_guard", ".refptr.__stack_chk_guard"):
        if symbol in publics:
            index, offset = publics[symbol]
            addresses.add(header.ImageBase + pe.sections[index - 1].VirtualAddress + offset)
    if found.expect(addresses, "stack protection: the guard __stack_chk_guard, in the PDB's public symbols"):
        reads = sum(1 for address in operands if address in addresses)
        found.expect(reads >= MINIMUM_GUARD_READS, "stack protection: code that checks the guard",
                     f"{reads} reads of it")
        print(f"{name}: {reads} reads of the stack guard")

    found.expect((header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion) == MINIMUM_WINDOWS,
                 "OS version 6.1 (Windows 7)",
                 f"{header.MajorOperatingSystemVersion}.{header.MinorOperatingSystemVersion}")
    found.expect((header.MajorSubsystemVersion, header.MinorSubsystemVersion) == MINIMUM_WINDOWS,
                 "subsystem version 6.1 (Windows 7)",
                 f"{header.MajorSubsystemVersion}.{header.MinorSubsystemVersion}")

    for section in pe.sections:
        both = section.Characteristics & IMAGE_SCN_MEM_WRITE and section.Characteristics & IMAGE_SCN_MEM_EXECUTE
        found.expect(not both, "no section both writable and executable", section.Name.rstrip(b"\0").decode())

    strings = version_strings(pe)
    expected = {"CompanyName": args.company, "LegalCopyright": args.copyright, "ProductName": "TOVInitEnv",
                "FileVersion": args.version, "ProductVersion": args.version, "OriginalFilename": name,
                "InternalName": stem}
    for key, value in expected.items():
        found.expect(strings.get(key) == value, f"version string {key} is {value!r}", repr(strings.get(key)))
    found.expect(strings.get("FileDescription"), "a version string FileDescription")
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    numbers = [int(n) for n in args.version.split(".")]
    found.expect(fixed is not None and (fixed.FileVersionMS, fixed.FileVersionLS) ==
                 (numbers[0] << 16 | numbers[1], numbers[2] << 16), "the file version number", args.version)

    imported = sorted(entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    found.expect(imported == sorted(imports), "exactly the imports " + ", ".join(sorted(imports)), ", ".join(imported))
    delayed = [entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    found.expect(not delayed, "no delay-loaded imports", ", ".join(delayed))

    found.expect(header.CheckSum != 0 and header.CheckSum == pe.generate_checksum(), "a valid checksum",
                 f"0x{header.CheckSum:x}, computed 0x{pe.generate_checksum():x}")

    if args.signed:
        security = header.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        signed = False
        if security.VirtualAddress and security.Size >= 8:
            # The certificate table's offset is a file offset, not an RVA.
            certificate = pe.__data__[security.VirtualAddress:security.VirtualAddress + 8]
            revision = int.from_bytes(certificate[4:6], "little")
            kind = int.from_bytes(certificate[6:8], "little")
            signed = revision == WIN_CERT_REVISION_2_0 and kind == WIN_CERT_TYPE_PKCS_SIGNED_DATA
        found.expect(signed, "an Authenticode signature (a PKCS#7 certificate entry)")
    return found.failures


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--company", required=True, help="the version resources' CompanyName")
    parser.add_argument("--copyright", required=True, help="the version resources' LegalCopyright")
    parser.add_argument("--signed", action="store_true")
    parser.add_argument("--pdb-dir")
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--pdbutil", required=True)
    parser.add_argument("files", nargs="+", metavar="FILE=IMPORTS")
    args = parser.parse_args(argv)
    failures = []
    for named in args.files:
        path, _, imports = named.partition("=")
        failures += check(path, [i for i in imports.split(",") if i], args)
        print(f"checked {os.path.basename(path)}")
    if failures:
        support.fail("\n".join(failures))
    print("every binary follows the policy")


if __name__ == "__main__":
    support.main(main)
