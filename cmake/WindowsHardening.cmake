# How the shipped Windows binaries are hardened: every DLL and program that
# the clang build for mingw-w64 links (cmake/clang-mingw-w64-x86_64.cmake),
# the load-cycle benchmark's trivial DLL too, which must match them. The g++
# build of the Windows test programs links none that ships.
#
#   Windows 7 as the minimum   OS and subsystem version 6.1: the library imports
#                              K32EnumProcessModules, which kernel32 has from
#                              Windows 7 on, and CompareStringOrdinal (Vista)
#   Control Flow Guard         -mguard=cf, --guard-cf, the load configuration
#                              of TOVInitEnv/hardening/LoadConfiguration.cpp,
#                              and the table completed after each link
#   CET shadow stacks          -cetcompat
#   stack protection           -fstack-protector-strong, with the guard and the
#                              failure routine of TOVInitEnv/hardening/StackGuard.cpp
#   a PDB                      CodeView debug information in <name>.pdb beside
#                              the binary, which names it without a folder
#   a valid checksum           -release
#   reproducible               the same bytes from any folder (below)
# ASLR with high entropy, NX and the relocations are lld's defaults for mingw.
# The statically linked C runtime and libstdc++ are Debian's, built by gcc
# without any of this: their code is not instrumented.
if(NOT (MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  return()
endif()
set(TOV_HARDENED_WINDOWS ON)

add_link_options(-Wl,--major-os-version=6 -Wl,--minor-os-version=1
                 -Wl,--major-subsystem-version=6 -Wl,--minor-subsystem-version=1)

add_link_options(-Wl,--Xlink=-cetcompat)

add_compile_options(-mguard=cf)
add_link_options(-Wl,--guard-cf -Wl,-u,_load_config_used)
# lld's table of valid call targets misses what the C runtime and libstdc++,
# compiled by gcc without the guard, store the address of (their TLS
# callbacks, initialiser lists and vtable entries): every link is completed by
# cmake/CompleteGuardTable.py, which lists each function whose address the
# image stores, as MSVC's toolchain does.
set(CMAKE_CXX_LINKER_LAUNCHER /usr/bin/python3 ${PROJECT_SOURCE_DIR}/cmake/CompleteGuardTable.py --link --)

add_compile_options(-fstack-protector-strong)

# CodeView debug information, linked into <name>.pdb beside each binary (the
# image itself holds none). The image names its PDB without a folder
# (%_PDB% is the PDB's file name), so that no path of the build machine is in
# a shipped file; debuggers find it beside the binary or on a symbol path.
add_compile_options(-gcodeview "SHELL:-Xclang -gsrc-hash=sha256")
# -s keeps the DWARF sections of the C runtime's and libstdc++'s objects and a
# symbol table out of the image; lld still writes the PDB.
add_link_options(-Wl,--pdb= -Wl,--Xlink=-pdbaltpath:%_PDB% -Wl,-s)

# The header's checksum, which lld writes only when asked.
add_link_options(-Wl,--Xlink=-release)

# Bit-identical binaries and PDBs from any folder. The compiler records no
# path of the source folder (file names in debug information and __FILE__
# are relative to it, and the compilation folder is "."), and the PDB not the
# command line, which holds all the paths. lld's -Brepro makes the header's
# time stamp and the PDB's GUID hashes of the content, instead of the time of
# the link; relative object and source names in the PDB are completed with a
# fixed folder instead of the folder of the link.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -fdebug-compilation-dir=. -gno-codeview-command-line)
add_link_options(-Wl,--Xlink=-Brepro -Wl,--Xlink=-pdbsourcepath:C:/TOVInitEnv)

# The structure and the guard, in a static library linked into every DLL and
# program of the build: the link takes its two members because the code
# refers to the guard pointers and the guard, and because of
# -u _load_config_used. (A shared library's private static dependency is not
# part of its exported targets.)
add_library(TOVInitEnvHardening STATIC
  ${PROJECT_SOURCE_DIR}/TOVInitEnv/hardening/LoadConfiguration.cpp
  ${PROJECT_SOURCE_DIR}/TOVInitEnv/hardening/StackGuard.cpp
)
tov_project_warnings(TOVInitEnvHardening)
# Once every directory has made its targets: each DLL and program links it.
function(tov_link_hardening_into_binaries directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE TOVInitEnvHardening)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tov_link_hardening_into_binaries(${subdirectory})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tov_link_hardening_into_binaries ${PROJECT_SOURCE_DIR})
