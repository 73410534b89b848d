#!/usr/bin/python3
"""A 32-bit Windows consumer is stopped with a message that says why: by the
installed CMake package when it configures, and by the public header when it
compiles. A 64-bit consumer of the same package and header is accepted, so
that each refusal is the pointer size's and nothing else's.

    refuses_32_bit.py --build DIR --compiler clang++-19

DIR is the Windows product build, installed into a temporary prefix. The
consumers are MSVC-ABI ones (clang for the MSVC target), which could link
TOVInitEnv.lib in 32 bits and fail only when they load the DLL.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

CONSUMER = """cmake_minimum_required(VERSION 3.25)
project(Consumer LANGUAGES CXX)
find_package(TOVInitEnv 1 CONFIG REQUIRED)
get_target_property(includes TOVInitEnv::TOVInitEnv INTERFACE_INCLUDE_DIRECTORIES)
message(STATUS "TOVInitEnv found, header in ${includes}")
"""

TOOLCHAIN = """set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER {compiler})
set(CMAKE_CXX_COMPILER_TARGET {target})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT -ffreestanding)
"""

# The package's reason, as find_package prints it (wrapped: compared with
# the spaces of the output joined), which says why and what to do.
PACKAGE_MESSAGE = ("TOVInitEnv is a 64-bit library (x64 Windows); this project builds 32-bit code. "
                   "Configure it for a 64-bit target (for Visual Studio: -A x64).")
HEADER_MESSAGE = "TOVInitEnv is a 64-bit Windows library (x64)"


def configure(work, prefix, compiler, target):
    folder = os.path.join(work, target)
    os.makedirs(folder)
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as file:
        file.write(CONSUMER)
    toolchain = os.path.join(folder, "toolchain.cmake")
    with open(toolchain, "w") as file:
        file.write(TOOLCHAIN.format(compiler=compiler, target=target))
    return subprocess.run(["cmake", "-S", folder, "-B", os.path.join(folder, "build"), "-G", "Ninja",
                           f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", f"-DCMAKE_PREFIX_PATH={prefix}"],
                          capture_output=True, text=True)


def compile_header(prefix, compiler, target):
    return subprocess.run([compiler, f"--target={target}", "-ffreestanding", "-fsyntax-only", "-x", "c++",
                           "-I", os.path.join(prefix, "include"), "-"], input='#include "TOVInitEnv.h"\n',
                          capture_output=True, text=True)


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--compiler", required=True)
    args = parser.parse_args(argv)
    work = tempfile.mkdtemp(prefix="tov-32-bit-")
    failures = []
    try:
        prefix = os.path.join(work, "prefix")
        support.run(["cmake", "--install", args.build, "--prefix", prefix])

        accepted = configure(work, prefix, args.compiler, "x86_64-pc-windows-msvc")
        if accepted.returncode != 0 or "TOVInitEnv found" not in accepted.stdout:
            failures.append(f"a 64-bit consumer is not accepted:\n{accepted.stdout}\n{accepted.stderr}")
        refused = configure(work, prefix, args.compiler, "i686-pc-windows-msvc")
        output = refused.stdout + refused.stderr
        if refused.returncode == 0:
            failures.append(f"a 32-bit consumer configures:\n{output}")
        elif PACKAGE_MESSAGE not in " ".join(output.split()) or "not accepted" in output:
            failures.append(f"a 32-bit consumer is refused without the package's reason:\n{output}")
        else:
            print("the package refuses a 32-bit consumer: " + PACKAGE_MESSAGE)

        compiled = compile_header(prefix, args.compiler, "x86_64-pc-windows-msvc")
        if compiled.returncode != 0:
            failures.append(f"the header does not compile for x64:\n{compiled.stderr}")
        stopped = compile_header(prefix, args.compiler, "i686-pc-windows-msvc")
        if stopped.returncode == 0 or HEADER_MESSAGE not in stopped.stderr:
            failures.append(f"the header does not stop a 32-bit build with its reason:\n{stopped.stderr}")
        else:
            print("the header stops a 32-bit build: " + HEADER_MESSAGE)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        support.fail("\n".join(failures))


if __name__ == "__main__":
    support.main(check)
