"""Fails unless the library exports exactly its four functions, under the
platform's C++ decoration, and, on Windows, the shipped DLLs import what they
must and nothing of the thread machinery.

  exported_surface.py windows LIBRARY UNDNAME STANDIN...   (the PE files)
  exported_surface.py native LIBRARY                       (the shared object)
"""

import subprocess
import sys

sys.dont_write_bytecode = True
import support  # noqa: E402
from support import expect_names, fail  # noqa: E402

WINDOWS_EXPORTS = [
    "?TOVCompInit@@YAHXZ",
    "?TOVEnvironmentIsInitialized@@YAHXZ",
    "?TOVInitializeEnvironment@@YAHXZ",
    "VELMORA_PLIV_INTERNAL_TOVInitEnv",
]
NATIVE_EXPORTS = [
    "VELMORA_PLIV_INTERNAL_TOVInitEnv",
    "_Z11TOVCompInitv",
    "_Z24TOVInitializeEnvironmentv",
    "_Z27TOVEnvironmentIsInitializedv",
]
# The system library's members under MSVC's names, as the real, MSVC-built
# ZELSysTS.dll exports them.
SYSTEM_LIBRARY = [
    "??0QUBSysHashMapString@@QEAA@XZ",
    "??1QUBSysHashMapString@@QEAA@XZ",
    "?Put@QUBSysHashMapString@@QEAAXPEBD0@Z",
    "?QUBSystemInit@@YAHAEBVQUBSysHashMapString@@@Z",
]
MEMORY_MANAGER = ["initialize_mmgr_system", "terminate_mmgr_system"]
# The Win32 library and the C runtime the DLL is linked with, and the two
# closed libraries: a new DLL here is a new dependency of every host.
IMPORTED_DLLS = ["KERNEL32.dll", "msvcrt.dll", "ZELSysTS.dll", "mmgr.dll"]
# winpthreads would install a process-wide vectored exception handler and
# start suspending threads.
THREAD_MACHINERY = ["AddVectoredExceptionHandler", "SuspendThread", "SetThreadContext"]
# What MSVC's rules read each decorated name as, as an independent tool does.
READ_AS = {
    "?TOVCompInit@@YAHXZ": "int __cdecl TOVCompInit(void)",
    "?TOVEnvironmentIsInitialized@@YAHXZ": "int __cdecl TOVEnvironmentIsInitialized(void)",
    "?TOVInitializeEnvironment@@YAHXZ": "int __cdecl TOVInitializeEnvironment(void)",
    "?QUBSystemInit@@YAHAEBVQUBSysHashMapString@@@Z": "int __cdecl QUBSystemInit(class QUBSysHashMapString const &)",
}


def no_thread_machinery(path, pe):
    for dll, names in support.pe_imports(pe).items():
        for name in THREAD_MACHINERY:
            if name in names:
                fail(f"{path} imports {name} from {dll}")


def check_windows(library, undname, standins):
    pe = support.pe_file(library)
    expect_names(support.pe_exports(pe, library), WINDOWS_EXPORTS, "exports of TOVInitEnv.dll")
    for decorated, plain in READ_AS.items():
        out = subprocess.run([undname, decorated], capture_output=True, text=True).stdout
        # llvm-undname echoes the name, then prints what it reads it as.
        if plain not in out.splitlines():
            fail(f"{decorated} reads as:\n{out}\nexpected the line: {plain}")
    imports = support.pe_imports(pe)
    expect_names(imports.keys(), IMPORTED_DLLS, "DLLs imported by TOVInitEnv.dll")
    expect_names(imports["ZELSysTS.dll"], SYSTEM_LIBRARY, "imports from ZELSysTS.dll")
    expect_names(imports["mmgr.dll"], MEMORY_MANAGER, "imports from mmgr.dll")
    no_thread_machinery(library, pe)

    if not any(path.endswith("ZELSysTS.dll") for path in standins):
        fail(f"no ZELSysTS.dll among the stand-ins: {standins}")
    for path in standins:
        standin = support.pe_file(path)
        no_thread_machinery(path, standin)
        if path.endswith("ZELSysTS.dll"):
            exports = support.pe_exports(standin, path)
            missing = [name for name in SYSTEM_LIBRARY if name not in exports]
            if missing:
                fail(f"ZELSysTS.dll does not export {missing}: {exports}")
            itanium = [name for name in exports if "_Z" in name]
            if itanium:
                fail(f"ZELSysTS.dll exports g++ names: {itanium}")
    print(f"no thread machinery imported by {[library, *standins]}")


def check_native(library):
    from elftools.elf.elffile import ELFFile

    with open(library, "rb") as f:
        symbols = ELFFile(f).get_section_by_name(".dynsym")
        if symbols is None:
            fail(f"{library} has no dynamic symbol table")
        # Every name the object defines for the dynamic linker; a version
        # definition's name is an absolute symbol, not an export.
        names = [s.name for s in symbols.iter_symbols()
                 if s.name and s["st_shndx"] not in ("SHN_UNDEF", "SHN_ABS")]
    expect_names(names, NATIVE_EXPORTS, "exports of the shared object")


def check(argv):
    if len(argv) >= 4 and argv[0] == "windows":
        check_windows(argv[1], argv[2], argv[3:])
    elif len(argv) == 2 and argv[0] == "native":
        check_native(argv[1])
    else:
        fail(__doc__)


if __name__ == "__main__":
    support.main(check)
