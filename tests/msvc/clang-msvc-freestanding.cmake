# Toolchain of the freestanding MSVC-ABI test programs: clang for the MSVC
# target, linked by lld-link, with no C runtime and no SDK (none exists on this
# machine, and the programs need none: they declare the Win32 functions they
# call, and their KERNEL32 import library is made from kernel32.def).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
# Without a C runtime a test program cannot be linked while CMake checks the compiler.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT "-ffreestanding -fno-exceptions -fno-rtti -fno-stack-protector")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld-link -nostdlib -Wl,/nodefaultlib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld-link -nostdlib -Wl,/nodefaultlib")
# No default Windows libraries: there are none to link.
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
