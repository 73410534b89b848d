"""Installs the build into a fresh prefix (the default install, which holds no
stand-in, then the stand-ins' component), builds the consumer projects against
the installed package and runs them. The consumer is built as the library was
(--compiler, --cxx-flags, --link-flags: a sanitizer build's library needs the
sanitizer runtime in the program). With --windows also the MSVC-ABI consumers
(clang for the MSVC target, lld-link), and the stripped DLL with its PDB.
"""

import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True
import support  # noqa: E402
from support import fail, run  # noqa: E402


def check_stripped_with_pdb(prefix):
    """The DLL ships stripped, with its debug information in TOVInitEnv.pdb
    beside it, which its CodeView entry names without a folder (the
    binary-policy check matches the two by GUID)."""
    dll = os.path.join(prefix, "bin", "TOVInitEnv.dll")
    import pefile

    pe = support.pe_file(dll)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    debug = sorted(name for name, _ in support.pe_section_names(pe) if name.startswith(".debug"))
    if debug:
        fail(f"the installed TOVInitEnv.dll carries debug sections: {debug}")
    names = [entry.entry.PdbFileName.rstrip(b"\0").decode("ascii", "replace")
             for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
             if entry.entry is not None and hasattr(entry.entry, "PdbFileName")]
    support.expect(names, ["TOVInitEnv.pdb"], "the PDB the installed DLL names")


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("--build-dir", "--source-dir", "--work-dir"):
        parser.add_argument(option, required=True)
    for option in ("--toolchain", "--compiler", "--cxx-flags", "--link-flags", "--emulator", "--cmake"):
        parser.add_argument(option, default="")
    parser.add_argument("--windows", action="store_true")
    a = parser.parse_args(argv)
    cmake = a.cmake or "cmake"
    a.work_dir = support.work_folder(a.work_dir)
    shutil.rmtree(a.work_dir, ignore_errors=True)
    prefix = os.path.join(a.work_dir, "prefix")

    run([cmake, "--install", a.build_dir, "--prefix", prefix])
    expected = ["include/TOVInitEnv.h", "lib/cmake/TOVInitEnv/TOVInitEnvConfig.cmake",
                "lib/cmake/TOVInitEnv/TOVInitEnvConfigVersion.cmake"]
    if a.windows:
        expected += ["bin/TOVInitEnv.dll", "bin/TOVInitEnv.pdb", "lib/libTOVInitEnv.dll.a", "lib/TOVInitEnv.lib"]
    installed = support.files_under(prefix)
    missing = [name for name in expected if name not in installed]
    if missing:
        fail(f"not installed: {missing}; the install holds {installed}")

    # The default install holds no stand-in, and its CMake package names none:
    # a prefix may be a runtime's folder, where the closed libraries are the real ones.
    standins = [name for name in installed if "ZELSysTS" in name or "mmgr" in name]
    if standins:
        fail(f"the default install holds stand-ins: {standins}")
    support.check_package_names_no_standin(prefix)

    # The consumers run against the stand-ins, installed on request beside the library.
    run([cmake, "--install", a.build_dir, "--prefix", prefix, "--component", "standins"])
    standin_files = ["bin/ZELSysTS.dll", "bin/mmgr.dll"] if a.windows else ["lib/libZELSysTS.so", "lib/libmmgr.so"]
    for name in standin_files:
        if not os.path.isfile(os.path.join(prefix, name)):
            fail(f"not installed by the standins component: {name}")

    if a.windows:
        check_stripped_with_pdb(prefix)

    # The consumer needs "TEMP" for the set-up to run; Windows always has it.
    env = support.with_environment()
    env.setdefault("TEMP", a.work_dir)

    # A consumer of the library's own toolchain: g++ (mingw-w64 or native) or clang.
    consumer = os.path.join(a.work_dir, "consumer")
    configure = [cmake, "-S", os.path.join(a.source_dir, "tests", "consumer"), "-B", consumer, "-G", "Ninja",
                 f"-DTOVInitEnv_DIR={prefix}/lib/cmake/TOVInitEnv", f"-DCMAKE_CXX_COMPILER={a.compiler}",
                 f"-DCMAKE_CXX_FLAGS={a.cxx_flags}", f"-DCMAKE_EXE_LINKER_FLAGS={a.link_flags}"]
    if a.toolchain:
        configure.append(f"-DCMAKE_TOOLCHAIN_FILE={a.toolchain}")
    run(configure, env=env)
    run([cmake, "--build", consumer], env=env)
    if a.emulator:
        # The DLLs stay in the package's bin directory; Wine's search path finds them.
        program_env = dict(env, WINEPATH=os.path.join(prefix, "bin"))
        program = os.path.join(consumer, "consumer.exe")
    else:
        program_env = env
        program = os.path.join(consumer, "consumer")
    support.consumer_output_matches(run(support.emulated(a.emulator, program), env=program_env))

    if not a.windows:
        return

    # Consumers of the MSVC ABI: the host links TOVInitEnv::TOVInitEnv, for
    # which the package must give TOVInitEnv.lib, and the loader binds its
    # imports at start. It runs twice: beside the installed DLLs, and beside a
    # ZELSysTS.dll built for the MSVC ABI, which the mingw-built DLL then calls into.
    msvc = os.path.join(a.work_dir, "msvc")
    run([cmake, "-S", os.path.join(a.source_dir, "tests", "msvc"), "-B", msvc, "-G", "Ninja",
         "-DCMAKE_BUILD_TYPE=Release",
         f"-DCMAKE_TOOLCHAIN_FILE={a.source_dir}/tests/msvc/clang-msvc-freestanding.cmake",
         f"-DTOVInitEnv_DIR={prefix}/lib/cmake/TOVInitEnv"], env=env)
    out = run([cmake, "--build", msvc, "-v"], env=env)
    if "TOVInitEnv.lib" not in out:
        fail(f"the MSVC-ABI host was not linked with TOVInitEnv.lib:\n{out}")

    for folder, system_library in (("run-installed", os.path.join(prefix, "bin", "ZELSysTS.dll")),
                                   ("run-msvc-system-library", os.path.join(msvc, "ZELSysTS.dll"))):
        directory = os.path.join(a.work_dir, folder)
        os.makedirs(directory)
        for path in (os.path.join(prefix, "bin", "TOVInitEnv.dll"), os.path.join(prefix, "bin", "mmgr.dll"),
                     system_library, os.path.join(msvc, "msvc_host.exe")):
            shutil.copy(path, directory)
        out = run(support.emulated(a.emulator, os.path.join(directory, "msvc_host.exe")), env=env)
        print(f"{directory}:\n{out}")
        if "msvc host: all checks hold" not in out:
            fail(f"the MSVC-ABI host did not pass its checks in {directory}:\n{out}")

    # The library's own trace from inside that host: the file names the host,
    # its folder as the first place searched, and the call's result.
    directory = os.path.join(a.work_dir, "run-installed")
    trace = os.path.join(directory, "trace.txt")
    windows_form = support.wine_path(directory)
    run(support.emulated(a.emulator, os.path.join(directory, "msvc_host.exe")),
        env=dict(env, TOVINITENV_TRACEFILE=windows_form + "\\trace.txt"))
    with open(trace, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for expected in (f"executable {windows_form}\\msvc_host.exe",
                     f"library {windows_form}\\TOVInitEnv.dll, version ",
                     f"search KRENBrio.dll: executable's folder {windows_form}: absent",
                     "TOVCompInit() = 1"):
        if not any(expected.lower() in line.lower() for line in lines):
            fail(f"the trace of the MSVC-ABI host has no line with {expected!r}:\n" + "\n".join(lines))


if __name__ == "__main__":
    support.main(check)
