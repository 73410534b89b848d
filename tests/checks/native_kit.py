#!/usr/bin/python3
"""The native release archive as a development kit, used as its README says,
from the archive alone, with its debug archive.

    native_kit.py --build DIR --cpack CPACK --source DIR --compiler CXX
    native_kit.py --reproducible --build DIR --cpack CPACK --source DIR --compiler CXX

The first form packs the build and checks the kit: its layout as a prefix
(documents in share/doc/TOVInitEnv, stand-ins in lib/TOVInitEnv/standins,
no file at the top), the SONAME, stripped binaries whose debug information
is in the debug archive under their build ids, no path of the build's
folders in any file of either archive, the hardening of the library and
tovhost read from their ELF files, tovhost finding the kit's stand-ins, and
the README's own example program, built with CMake and with pkg-config and
run as the README says, in an environment without TEMP of its own.

With --reproducible the sources are copied into two folders of different
names and depths, as two clones would have them, each is built with the
native preset and packed as ./run package does, and both archives must be
the same bytes in both folders and in the build given, with no path of
either folder in them.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile

sys.dont_write_bytecode = True
from reproducible_build import copy_sources, digest  # noqa: E402
from support import expect, expect_names, fail, main, run, with_environment  # noqa: E402

DF_BIND_NOW = 0x8
DF_1_NOW = 0x1
DF_1_PIE = 0x08000000
GNU_PROPERTY_X86_FEATURE_1_IBT = 0x1
GNU_PROPERTY_X86_FEATURE_1_SHSTK = 0x2
ENDBR64 = bytes.fromhex("f30f1efa")

# The functions whose first instruction must be endbr64 under -fcf-protection:
# the library's exports (an indirect call through dlsym or the PLT reaches
# them) and tovhost's main (called by the C library's start code).
CET_ENTRIES = {
    "libTOVInitEnv": ["_Z24TOVInitializeEnvironmentv", "_Z27TOVEnvironmentIsInitializedv", "_Z11TOVCompInitv",
                      "VELMORA_PLIV_INTERNAL_TOVInitEnv"],
    "tovhost": ["main"],
}


def pack(build, cpack, source, out, env=None):
    """The release archive and the debug archive of a build, as ./run package makes them."""
    run([cpack, "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out], env=env)
    run(["cmake", f"-DBUILD_DIR={build}", f"-DOUTPUT_DIR={out}", "-P",
         os.path.join(source, "cmake", "SymbolsArchive.cmake")], env=env)
    archives = sorted(name for name in os.listdir(out) if name.endswith(".tar.gz"))
    if len(archives) != 2 or not archives[0].endswith("-debug.tar.gz"):
        fail(f"expected the release and the debug archive, found {archives}")
    return os.path.join(out, archives[1]), os.path.join(out, archives[0])


def check_no_folder_in(archives, folders):
    """Every member's bytes, searched for each folder's path (as given and with
    its links resolved): a shipped file must not depend on where it was built."""
    needles = sorted({os.fsencode(path) for folder in folders for path in (folder, os.path.realpath(folder))})
    scanned = 0
    for archive in archives:
        with tarfile.open(archive) as file:
            for member in file.getmembers():
                if not member.isfile():
                    continue
                data = file.extractfile(member).read()
                scanned += 1
                for needle in needles:
                    if needle in data:
                        fail(f"{os.path.basename(archive)}: {member.name} holds the build's folder {needle.decode()} "
                             f"{data.count(needle)} times")
    if scanned == 0:
        fail(f"no file in {archives}")
    print(f"no build folder's path in the {scanned} files of {[os.path.basename(a) for a in archives]}")


def check_member_times(archives, source):
    """Each member carries the time of the sources' last commit (or
    SOURCE_DATE_EPOCH; 0 outside a git checkout), not the time it was built or
    packed at (cmake/SourceDateEpoch.cmake)."""
    commit = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or (commit.stdout.strip() if commit.returncode == 0 else "0")
    for archive in archives:
        with tarfile.open(archive) as file:
            times = sorted({int(member.mtime) for member in file.getmembers()})
        expect(times, [int(epoch)], f"the times of the members of {os.path.basename(archive)}")


def check_layout(release):
    """Unpacked into a prefix, as `tar --strip-components=1 -C <prefix>` does, the
    kit adds only a prefix's folders, and its documents and stand-ins lie where
    the README names them."""
    with tarfile.open(release) as file:
        members = file.getmembers()
    tops = {member.name.split("/")[0] for member in members}
    if len(tops) != 1:
        fail(f"the archive has not one top folder: {sorted(tops)}")
    at_prefix_top = {member.name.split("/")[1]: member for member in members if member.name.count("/") == 1}
    files = sorted(name for name, member in at_prefix_top.items() if not member.isdir())
    expect(files, [], "files at the top of a prefix the kit is unpacked into")
    expect(sorted(at_prefix_top), ["bin", "include", "lib", "share"], "folders at the top of that prefix")
    names = {member.name.split("/", 1)[1] for member in members if member.isfile()}
    expect_names([name for name in names if name.startswith("share/")],
                 ["share/doc/TOVInitEnv/README.md", "share/doc/TOVInitEnv/LICENSE", "share/doc/TOVInitEnv/CHANGELOG.md",
                  "share/doc/TOVInitEnv/THIRD-PARTY-NOTICES"],
                 "the kit's documents")
    expect_names([name for name in names if "standins" in name],
                 ["lib/TOVInitEnv/standins/libZELSysTS.so", "lib/TOVInitEnv/standins/libmmgr.so"],
                 "the kit's stand-ins")


def dynamic_tags(elf):
    tags = {}
    for section in elf.iter_sections():
        if isinstance(section, DynamicSection):
            for tag in section.iter_tags():
                tags[tag.entry.d_tag] = tag.entry.d_val
    return tags


def undefined_functions(elf):
    symbols = elf.get_section_by_name(".dynsym")
    return {symbol.name for symbol in symbols.iter_symbols()
            if symbol["st_shndx"] == "SHN_UNDEF" and symbol["st_info"]["type"] == "STT_FUNC"}


def x86_features(elf):
    features = 0
    for section in elf.iter_sections():
        if section["sh_type"] == "SHT_NOTE":
            for note in section.iter_notes():
                if note["n_type"] == "NT_GNU_PROPERTY_TYPE_0":
                    for prop in note["n_desc"]:
                        if prop["pr_type"] == "GNU_PROPERTY_X86_FEATURE_1_AND":
                            features |= prop["pr_data"]
    return features


def bytes_at(elf, address, count):
    for segment in elf.iter_segments():
        if segment["p_type"] == "PT_LOAD" and segment["p_vaddr"] <= address < segment["p_vaddr"] + segment["p_filesz"]:
            elf.stream.seek(segment["p_offset"] + address - segment["p_vaddr"])
            return elf.stream.read(count)
    fail(f"address {address:#x} is in no loaded segment")


# glibc's headers of the checked forms of its calls, read only when
# _FORTIFY_SOURCE is on.
FORTIFY_HEADERS = {"string_fortified.h", "fcntl2.h", "stdio2.h", "wchar2.h", "unistd.h", "stdlib.h"}


def fortified_headers(debug_file):
    """The headers of checked calls whose code the debug file's line tables
    name, as bits/NAME; a binary whose every call was proven in bounds when it
    was compiled imports no __*_chk function, yet has their inline forms."""
    names = set()
    with open(debug_file, "rb") as stream:
        dwarf = ELFFile(stream).get_dwarf_info()
        for unit in dwarf.iter_CUs():
            program = dwarf.line_program_for_CU(unit)
            if program is None:
                continue
            directories = [entry if isinstance(entry, bytes) else entry.DW_LNCT_path
                           for entry in program["include_directory"]]
            for entry in program["file_entry"]:
                name = entry.name if hasattr(entry, "name") else entry.DW_LNCT_path
                directory = directories[entry.dir_index] if entry.dir_index < len(directories) else b""
                if directory.rstrip(b"/").endswith(b"/bits") and name.decode() in FORTIFY_HEADERS:
                    names.add("bits/" + name.decode())
    return sorted(names)


def function_addresses(debug_file, names):
    """The functions' addresses from the debug file's symbol table (the shipped
    file is stripped; its exports are in .dynsym too, but main is not)."""
    with open(debug_file, "rb") as stream:
        symbols = ELFFile(stream).get_section_by_name(".symtab")
        found = {symbol.name: symbol["st_value"] for symbol in symbols.iter_symbols()
                 if symbol.name in names and symbol["st_info"]["type"] == "STT_FUNC" and symbol["st_value"]}
    missing = sorted(set(names) - set(found))
    if missing:
        fail(f"{debug_file} has no function {missing}")
    return found


def probe_features(compiler, work):
    """The CET features a program of this toolchain gets with -fcf-protection:
    the linker keeps them only when the C library's start files have them too."""
    source, program = os.path.join(work, "probe.cpp"), os.path.join(work, "probe")
    with open(source, "w") as file:
        file.write("int main() { return 0; }\n")
    run([compiler, "-O2", "-fcf-protection", source, "-o", program])
    with open(program, "rb") as stream:
        return x86_features(ELFFile(stream))


def check_hardening(binary, debug_file, entries, probe):
    name = os.path.basename(binary)
    with open(binary, "rb") as stream:
        elf = ELFFile(stream)
        tags = dynamic_tags(elf)
        if not tags.get("DT_FLAGS", 0) & DF_BIND_NOW or not tags.get("DT_FLAGS_1", 0) & DF_1_NOW:
            fail(f"{name} is not bound at start-up (-z now): DT_FLAGS {tags.get('DT_FLAGS')}, "
                 f"DT_FLAGS_1 {tags.get('DT_FLAGS_1')}")
        if not any(segment["p_type"] == "PT_GNU_RELRO" for segment in elf.iter_segments()):
            fail(f"{name} has no PT_GNU_RELRO segment (-z relro)")
        if name == "tovhost" and (elf["e_type"] != "ET_DYN" or not tags.get("DT_FLAGS_1", 0) & DF_1_PIE):
            fail(f"{name} is not a PIE: {elf['e_type']}, DT_FLAGS_1 {tags.get('DT_FLAGS_1', 0):#x}")
        imports = undefined_functions(elf)
        if "__stack_chk_fail" not in imports:
            fail(f"{name} does not import __stack_chk_fail (-fstack-protector-strong)")
        fortified = sorted(symbol for symbol in imports if re.fullmatch(r"__\w+_chk", symbol)
                           and symbol != "__stack_chk_fail")
        if not fortified:
            fortified = fortified_headers(debug_file)
        if not fortified:
            fail(f"{name} imports no fortified function, nor has their inline forms (-D_FORTIFY_SOURCE=2): "
                 f"{sorted(imports)}")
        for function, address in function_addresses(debug_file, entries).items():
            first = bytes_at(elf, address, 4)
            if first != ENDBR64:
                fail(f"{name}: {function} begins with {first.hex()}, not endbr64 (-fcf-protection)")
        features = x86_features(elf)
    wanted = probe & (GNU_PROPERTY_X86_FEATURE_1_IBT | GNU_PROPERTY_X86_FEATURE_1_SHSTK)
    if features & wanted != wanted:
        fail(f"{name} has the CET features {features:#x}, a program of this toolchain {probe:#x}")
    print(f"{name}: BIND_NOW and FLAGS_1 NOW, GNU_RELRO, __stack_chk_fail, {' '.join(fortified)}, "
          f"endbr64 at {' '.join(entries)}, CET features {features:#x} (the toolchain's start files give {probe:#x})")


def check_binaries(kit, compiler, work):
    library = max((name for name in os.listdir(os.path.join(kit, "lib")) if name.startswith("libTOVInitEnv.so.")),
                  key=len)
    major = library.split(".")[2]
    dynamic = run(["readelf", "-d", os.path.join(kit, "lib", library)])
    if f"Library soname: [libTOVInitEnv.so.{major}]" not in dynamic:
        fail(f"{library} has not the SONAME libTOVInitEnv.so.{major}:\n{dynamic}")
    probe = probe_features(compiler, work)
    for binary, entries in ((os.path.join(kit, "lib", library), CET_ENTRIES["libTOVInitEnv"]),
                            (os.path.join(kit, "bin", "tovhost"), CET_ENTRIES["tovhost"])):
        name = os.path.basename(binary)
        sections = run(["readelf", "-S", binary])
        if ".debug_info" in sections or ".symtab" in sections:
            fail(f"{name} is not stripped")
        build_id = re.search(r"Build ID: ([0-9a-f]{2})([0-9a-f]+)", run(["readelf", "-n", binary]))
        if not build_id:
            fail(f"{name} has no build id")
        separate = os.path.join(kit, "lib", "debug", ".build-id", build_id.group(1), build_id.group(2) + ".debug")
        if not os.path.isfile(separate) or ".debug_info" not in run(["readelf", "-S", separate]):
            fail(f"{name}: no debug information in the debug archive at {separate}")
        check_hardening(binary, separate, entries, probe)


def check_standins_found(kit):
    """tovhost of the unpacked kit, given nothing, runs the kit's library with
    the kit's stand-ins and reads what they recorded."""
    out = run([os.path.join(kit, "bin", "tovhost"), "--sample"], env=with_environment(LD_LIBRARY_PATH=None))
    if "not observable" in out or "QUBSystemInit: " not in out or "memory manager after load:" not in out:
        fail(f"tovhost of the kit does not observe the kit's stand-ins:\n{out}")
    print("tovhost --sample observes the kit's stand-ins: "
          + "; ".join(line for line in out.splitlines() if line.startswith(("QUBSystemInit", "memory manager after"))))


def readme_blocks(readme):
    """The fenced blocks of the README, as (language, text)."""
    return re.findall(r"^```(\w+)\n(.*?)^```$", readme, re.S | re.M)


def check_readme_example(kit, work):
    """The README's first program, built and run by the README's own commands,
    in an environment that has no TEMP but the one the commands give."""
    with open(os.path.join(kit, "share", "doc", "TOVInitEnv", "README.md"), encoding="utf-8") as file:
        blocks = readme_blocks(file.read())
    languages = [language for language, _ in blocks]
    expect(languages, ["cpp", "cmake", "sh", "sh"], "the README's example blocks")
    (_, program), (_, project), (_, with_cmake), (_, with_pkg_config) = blocks
    env = with_environment(KIT=kit, TEMP=None, LD_LIBRARY_PATH=None, PKG_CONFIG_PATH=None, CMAKE_PREFIX_PATH=None)
    for name, commands in (("CMake", with_cmake), ("pkg-config", with_pkg_config)):
        folder = os.path.join(work, "readme-" + name)
        os.makedirs(folder)
        with open(os.path.join(folder, "app.cpp"), "w") as file:
            file.write(program)
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as file:
            file.write(project)
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", commands], cwd=folder, env=env,
                              capture_output=True, text=True, errors="replace")
        if done.returncode:
            fail(f"the README's {name} commands failed ({done.returncode}):\n{commands}\n{done.stdout}\n{done.stderr}")
        printed = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else ""
        expect(printed, "TOVCompInit() = 1, TOVEnvironmentIsInitialized() = 1", f"the README's program, with {name}")


def check_kit(args):
    work = tempfile.mkdtemp(prefix="tov-native-kit-")
    try:
        release, debug = pack(args.build, args.cpack, args.source, os.path.join(work, "out"))
        check_layout(release)
        check_member_times([release, debug], args.source)
        check_no_folder_in([release, debug], [args.source, args.build])
        unpacked = os.path.join(work, "unpacked")
        for archive in (release, debug):
            with tarfile.open(archive) as file:
                file.extractall(unpacked)
        kit = os.path.join(unpacked, os.path.basename(release)[:-len(".tar.gz")])
        check_binaries(kit, args.compiler, work)
        check_standins_found(kit)
        check_readme_example(kit, work)
        print("the development kit works from the archive alone")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_reproducible(args):
    """Both archives from two copies of the sources in two folders, and from
    the build given: the same bytes, and neither copy's folder in them."""
    epoch = run(["git", "-C", args.source, "log", "-1", "--format=%ct"]).strip()
    env = with_environment(SOURCE_DATE_EPOCH=epoch)
    work = tempfile.mkdtemp(prefix="tov-native-reproducible-")
    trees = [os.path.join(work, "a", "TOVInitEnv"), os.path.join(work, "second-folder", "deeper", "src")]
    try:
        made = []
        for tree in trees:
            copy_sources(args.source, tree)
            # The product and nothing else: the tests and the benchmark change no
            # flag of the shipped binaries, only the time the build takes.
            run(["cmake", "--preset", "native", "-DTOV_BUILD_TESTS=OFF", "-DTOV_BUILD_BENCHMARKS=OFF"], cwd=tree,
                env=env)
            run(["cmake", "--build", "--preset", "native"], cwd=tree, env=env)
            made.append(pack(os.path.join(tree, "build", "native"), args.cpack, tree, os.path.join(tree, "packages"),
                             env=env))
        made.append(pack(args.build, args.cpack, args.source, os.path.join(work, "given"), env=env))
        check_no_folder_in(made[0] + made[1], trees)
        for index, what in enumerate(("release archive", "debug archive")):
            digests = [digest(archives[index]) for archives in made]
            if len(set(digests)) != 1:
                fail(f"the {what} differs: {list(zip(trees + [args.build], digests))}")
            print(f"identical {what} from {trees[0]}, {trees[1]} and {args.build}: "
                  f"{os.path.basename(made[0][index])} ({os.path.getsize(made[0][index])} bytes, sha256 "
                  f"{digests[0][:16]})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--reproducible", action="store_true")
    args = parser.parse_args(argv)
    if args.reproducible:
        check_reproducible(args)
    else:
        check_kit(args)


if __name__ == "__main__":
    main(check)
