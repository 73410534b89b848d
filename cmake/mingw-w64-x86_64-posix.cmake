# The Windows test programs: mingw-w64 with the posix thread model, which
# GoogleTest needs (std::mutex). They load the DLLs of the shipped build.
set(TOV_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
