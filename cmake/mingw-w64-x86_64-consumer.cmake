# An example toolchain file for a program that uses TOVInitEnv, cross-built
# on Linux for 64-bit Windows with mingw-w64's g++:
#   cmake -S <app> -B <build> -DCMAKE_TOOLCHAIN_FILE=<this file> \
#         -DTOVInitEnv_DIR=<package>/lib/cmake/TOVInitEnv
# CMAKE_SYSTEM_NAME is what makes it a cross build: without it CMake targets
# the build machine, links the DLL itself instead of its import library, and
# the link fails on every function of the library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Debian's names, by thread model (the package works with either); other
# distributions name the compilers x86_64-w64-mingw32-gcc and -g++.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries, headers and packages only from the mingw-w64 tree, never the
# build machine's own. Packages too: find_package then looks for a prefix of
# CMAKE_PREFIX_PATH below /usr/x86_64-w64-mingw32, so the unpacked package is
# named by TOVInitEnv_DIR, which is taken as it is.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes linked into the program, so that it needs no DLL of
# mingw-w64 beside it (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
