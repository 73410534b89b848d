# The shipped binaries: clang and lld for the mingw-w64 target, on Debian's
# mingw-w64 headers and C runtime and gcc 12's libstdc++ of the win32 thread
# model (linked in statically). gcc 12 and binutils 2.40 can build neither
# Control Flow Guard nor CET-compatible images, nor write a PDB; clang and lld
# can (cmake/WindowsHardening.cmake sets them up). The test programs stay on
# g++ with the posix thread model (mingw-w64-x86_64-posix.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOV_MINGW_TARGET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${TOV_MINGW_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${TOV_MINGW_TARGET})
set(CMAKE_RC_COMPILER llvm-windres-19)
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -fuse-ld=lld)

# clang takes the C++ library from the newest folder of
# /usr/lib/gcc/x86_64-w64-mingw32, where Debian installs both thread models
# (12-posix, 12-win32). The shipped binaries must have the win32 one: a
# libstdc++ of the posix model would bring winpthreads into the DLL.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --target=${TOV_MINGW_TARGET} -print-file-name=libstdc++.a
                OUTPUT_VARIABLE _tov_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _tov_failed)
if(_tov_failed OR NOT _tov_libstdcxx MATCHES "/[0-9.]+-win32/libstdc\\+\\+\\.a$")
  message(FATAL_ERROR "clang++-19 for ${TOV_MINGW_TARGET} takes libstdc++ from \"${_tov_libstdcxx}\", "
                      "not from gcc's win32 thread model (g++-mingw-w64-x86-64-win32)")
endif()
unset(_tov_libstdcxx)
unset(_tov_failed)

set(CMAKE_FIND_ROOT_PATH /usr/${TOV_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs run through Wine (the load-cycle benchmark, the samples).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
