#!/usr/bin/python3
"""The native release archive as a development kit, used as its README says,
from the archive alone: unpacked into a fresh folder with its debug archive,
a consumer is built against it with CMake and with pkg-config and runs with
the kit's stand-ins.

    native_kit.py --build DIR --cpack CPACK --source DIR --compiler CXX

Checks the SONAME (libTOVInitEnv.so.<major>), that the archived library and
tovhost are stripped and that the debug archive holds their debug
information under their build ids.
"""
import argparse
import os
import re
import shutil
import sys
import tarfile
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402
from support import CONSUMER_OUTPUT, run  # noqa: E402


def readelf(option, path):
    return run(["readelf", option, path])


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", required=True)
    args = parser.parse_args(argv)
    work = tempfile.mkdtemp(prefix="tov-native-kit-")
    failures = []
    try:
        out = os.path.join(work, "out")
        run([args.cpack, "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", out])
        run(["cmake", f"-DBUILD_DIR={args.build}", f"-DOUTPUT_DIR={out}", "-P",
             os.path.join(args.source, "cmake", "SymbolsArchive.cmake")])
        archives = sorted(name for name in os.listdir(out) if name.endswith(".tar.gz"))
        if len(archives) != 2 or not archives[0].endswith("-debug.tar.gz"):
            support.fail(f"expected the release and the debug archive, found {archives}")
        unpacked = os.path.join(work, "unpacked")
        for archive in archives:
            with tarfile.open(os.path.join(out, archive)) as file:
                file.extractall(unpacked)
        kit = os.path.join(unpacked, archives[1][:-len(".tar.gz")])

        library = max((name for name in os.listdir(os.path.join(kit, "lib")) if name.startswith("libTOVInitEnv.so.")),
                      key=len)
        major = library.split(".")[2]
        dynamic = readelf("-d", os.path.join(kit, "lib", library))
        if f"Library soname: [libTOVInitEnv.so.{major}]" not in dynamic:
            failures.append(f"{library} has not the SONAME libTOVInitEnv.so.{major}:\n{dynamic}")
        for binary in (os.path.join(kit, "lib", library), os.path.join(kit, "bin", "tovhost")):
            name = os.path.basename(binary)
            sections = readelf("-S", binary)
            if ".debug_info" in sections or ".symtab" in sections:
                failures.append(f"{name} is not stripped")
            build_id = re.search(r"Build ID: ([0-9a-f]{2})([0-9a-f]+)", readelf("-n", binary))
            if not build_id:
                failures.append(f"{name} has no build id")
                continue
            separate = os.path.join(kit, "lib", "debug", ".build-id", build_id.group(1), build_id.group(2) + ".debug")
            if not os.path.isfile(separate) or ".debug_info" not in readelf("-S", separate):
                failures.append(f"{name}: no debug information in the debug archive at {separate}")

        # As the kit's README says: linked with -rpath-link to the stand-ins,
        # run with them on LD_LIBRARY_PATH.
        env = dict(os.environ, TEMP=work)
        standins = os.path.join(kit, "standins", "lib")
        consumer = os.path.join(work, "consumer")
        run(["cmake", "-S", os.path.join(args.source, "tests", "consumer"), "-B", consumer, "-G", "Ninja",
             f"-DCMAKE_CXX_COMPILER={args.compiler}", f"-DCMAKE_PREFIX_PATH={kit}",
             f"-DCMAKE_EXE_LINKER_FLAGS=-Wl,-rpath-link,{standins}"], env=env)
        run(["cmake", "--build", consumer], env=env)
        output = run([os.path.join(consumer, "consumer")], env=dict(env, LD_LIBRARY_PATH=standins))
        if CONSUMER_OUTPUT not in output:
            failures.append(f"the CMake consumer printed {output!r}")
        else:
            print("CMake consumer: " + output.strip())

        flags = run(["pkg-config", "--cflags", "--libs", "TOVInitEnv"],
                    env=dict(env, PKG_CONFIG_PATH=os.path.join(kit, "lib", "pkgconfig")))
        program = os.path.join(work, "pkg-config-consumer")
        run([args.compiler, os.path.join(args.source, "tests", "consumer", "consumer.cpp"),
             *flags.split(), f"-Wl,-rpath-link,{standins}", "-o", program])
        output = run([program], env=dict(env, LD_LIBRARY_PATH=f"{os.path.join(kit, 'lib')}:{standins}"))
        if CONSUMER_OUTPUT not in output:
            failures.append(f"the pkg-config consumer printed {output!r}")
        else:
            print("pkg-config consumer: " + output.strip())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        support.fail("\n".join(failures))
    print("the development kit works from the archive alone")


if __name__ == "__main__":
    support.main(check)
