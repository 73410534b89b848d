# The shipped DLLs: mingw-w64 with the win32 thread model. No winpthreads is
# linked in, so a DLL adds no vectored exception handler, no TLS callback and
# no thread machinery to the host's process. The names are the suffixed ones:
# installing either compiler package switches the unsuffixed alternative.
set(TOV_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
