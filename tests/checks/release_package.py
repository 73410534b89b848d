"""Makes the release package of a build with CPack, into a fresh folder, and
checks it: the archive's name, one top folder of that name, and exactly the
files it must hold (no debug file; no stand-in but in the native development
kit, in a folder of its own). With --windows the consumer
project is then built against the unpacked package and run under the emulator
with the stand-ins of the build copied beside it, as the real libraries would
be found in a runtime.
"""

import argparse
import os
import re
import shutil
import sys
import tarfile
import zipfile

sys.dont_write_bytecode = True
import support  # noqa: E402
from support import fail, run  # noqa: E402


def build_type_of(build_dir):
    """The exported targets' per-configuration file is named by the build type."""
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            match = re.match(r"CMAKE_BUILD_TYPE:[^=]*=(.*)$", line.rstrip("\n"))
            if match:
                return match.group(1).lower() or "noconfig"
    return "noconfig"


def unpack(archive, destination):
    """Unpacks the archive; returns the names of its members that are neither
    regular files nor folders (a device, a link out of its folder), which a
    release must not hold. A link to a file beside it (a shared object's
    development and SONAME names) is a file of the archive."""
    odd = []
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as z:
            z.extractall(destination)
            for info in z.infolist():
                kind = (info.external_attr >> 16) & 0o170000
                if kind not in (0, 0o100000, 0o040000):
                    odd.append(info.filename)
    else:
        with tarfile.open(archive) as t:
            def sibling_link(member):
                return member.issym() and "/" not in member.linkname and member.linkname not in ("", ".", "..")
            kept = []
            for member in t.getmembers():
                if member.isfile() or member.isdir() or sibling_link(member):
                    kept.append(member)
                else:
                    odd.append(member.name)
            t.extractall(destination, members=kept)
    return odd


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("--cpack", "--build-dir", "--archive", "--source-dir", "--work-dir"):
        parser.add_argument(option, required=True)
    for option in ("--toolchain", "--compiler", "--cxx-flags", "--link-flags", "--emulator", "--cmake"):
        parser.add_argument(option, default="")
    parser.add_argument("--standin", action="append", default=[], help="a stand-in DLL of the packaged build")
    parser.add_argument("--windows", action="store_true")
    a = parser.parse_args(argv)
    cmake = a.cmake or "cmake"
    a.work_dir = support.work_folder(a.work_dir)
    shutil.rmtree(a.work_dir, ignore_errors=True)

    out_dir = os.path.join(a.work_dir, "out")
    run([a.cpack, "--config", os.path.join(a.build_dir, "CPackConfig.cmake"), "-B", out_dir])
    made = sorted(name for name in os.listdir(out_dir) if not os.path.isdir(os.path.join(out_dir, name)))
    support.expect(made, [a.archive], "what CPack made")

    unpacked = os.path.join(a.work_dir, "unpacked")
    odd = unpack(os.path.join(out_dir, a.archive), unpacked)
    if odd:
        fail(f"the archive holds entries that are not files: {odd}")
    top_name = re.sub(r"\.(zip|tar\.gz)$", "", a.archive)
    support.expect(sorted(os.listdir(unpacked)), [top_name], "the archive's top level")
    top = os.path.join(unpacked, top_name)

    expected = ["include/TOVInitEnv.h", "lib/cmake/TOVInitEnv/TOVInitEnvConfig.cmake",
                "lib/cmake/TOVInitEnv/TOVInitEnvConfigVersion.cmake", "lib/cmake/TOVInitEnv/TOVInitEnvTargets.cmake",
                f"lib/cmake/TOVInitEnv/TOVInitEnvTargets-{build_type_of(a.build_dir)}.cmake"]
    if a.windows:
        expected += ["CHANGELOG.md", "LICENSE", "README.md", "THIRD-PARTY-NOTICES", "bin/TOVInitEnv.dll",
                     "bin/tovhost.exe", "lib/TOVInitEnv.lib", "lib/libTOVInitEnv.dll.a",
                     "share/TOVInitEnv/mingw-w64-x86_64-consumer.cmake"]
        if a.archive.endswith("-development.zip"):
            # Signed with the development certificate, which it ships.
            expected.append("development-certificate.pem")
    else:
        # A development kit laid out as a prefix: the library under its SONAME,
        # the pkg-config file, the stand-ins in a folder of their own and the
        # documents where a prefix has them.
        major, minor_patch = re.search(r"-(\d+)\.(\d+\.\d+)-", a.archive).groups()
        expected += ["bin/tovhost", "lib/libTOVInitEnv.so", f"lib/libTOVInitEnv.so.{major}",
                     f"lib/libTOVInitEnv.so.{major}.{minor_patch}", "lib/pkgconfig/TOVInitEnv.pc",
                     "lib/TOVInitEnv/standins/libZELSysTS.so", "lib/TOVInitEnv/standins/libmmgr.so",
                     "share/doc/TOVInitEnv/CHANGELOG.md", "share/doc/TOVInitEnv/LICENSE",
                     "share/doc/TOVInitEnv/README.md", "share/doc/TOVInitEnv/THIRD-PARTY-NOTICES"]
    support.expect_names(support.files_under(top), expected, f"the files of {a.archive}")
    support.check_package_names_no_standin(top)

    if not a.windows:
        return

    consumer = os.path.join(a.work_dir, "consumer")
    run([cmake, "-S", os.path.join(a.source_dir, "tests", "consumer"), "-B", consumer, "-G", "Ninja",
         f"-DTOVInitEnv_DIR={top}/lib/cmake/TOVInitEnv", f"-DCMAKE_TOOLCHAIN_FILE={a.toolchain}",
         f"-DCMAKE_CXX_COMPILER={a.compiler}", f"-DCMAKE_CXX_FLAGS={a.cxx_flags}",
         f"-DCMAKE_EXE_LINKER_FLAGS={a.link_flags}"])
    run([cmake, "--build", consumer])
    # The package's DLL is found on the search path; the libraries it imports
    # are found first in the program's folder, where the stand-ins are put.
    if not a.standin:
        fail("no stand-in given to run the consumer with")
    for path in a.standin:
        shutil.copy(path, consumer)
    env = support.with_environment(WINEPATH=os.path.join(top, "bin"))
    support.consumer_output_matches(run(support.emulated(a.emulator, os.path.join(consumer, "consumer.exe")), env=env))


if __name__ == "__main__":
    support.main(check)
