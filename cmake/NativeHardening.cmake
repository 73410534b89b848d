# How the native binaries are hardened and made independent of the folder
# they are built in: every target of a native build (the library, tovhost,
# the stand-ins, the test programs), as Debian's dpkg-buildflags with
# hardening=+all builds a package.
#
#   stack protection        -fstack-protector-strong, and -fstack-clash-protection
#   checked C library calls -D_FORTIFY_SOURCE=2, which works only with the
#                           optimiser on: not in a Debug build
#   format strings          -Wformat -Werror=format-security
#   control flow            -fcf-protection (x86-64): an endbr64 at every function
#                           an indirect call may reach
#   relocations             -Wl,-z,relro,-z,now: the GOT read-only after start-up
#   position independence   PIE for the programs (the libraries are PIC anyway)
#   reproducible            the same bytes from any folder (below)
#
# Sanitizer builds keep the rest but not _FORTIFY_SOURCE: the fortified
# __*_chk functions take the place of the calls the sanitizer intercepts.
#
# -fcf-protection marks each object with the IBT and SHSTK properties, but the
# linker keeps them in the output only when every input has them, and Debian
# 12's C library start files (crti.o, Scrt1.o) have none: their _init and
# _start begin without endbr64. The programs and the library therefore carry
# no CET feature note on this system, though their own code is instrumented;
# forcing the note with -z ibt would claim what _start does not do.
if(WIN32)
  return()
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
# CMAKE_POSITION_INDEPENDENT_CODE (cmake/ProjectOptions.cmake) then links the
# programs with -pie, not only compiles them with -fPIE.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

# Bit-identical binaries from any folder. The build id is a hash of the whole
# file, debug information included, whose file names and compilation folder
# would otherwise be the absolute paths of this checkout; they are given as
# below a fixed folder instead, where a debugger is told to find the sources
# (gdb: set substitute-path /usr/src/TOVInitEnv-<version> <checkout>). The
# build folder's mapping comes last, so that it wins for files below it when
# it lies inside the sources. __FILE__ is mapped the same way.
set(TOV_SOURCE_PATH_IN_BINARIES /usr/src/${PROJECT_NAME}-${PROJECT_VERSION})
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${TOV_SOURCE_PATH_IN_BINARIES}
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=${TOV_SOURCE_PATH_IN_BINARIES}/build)
