# Module-definition files and import libraries of the mingw-w64 DLLs, and the
# form in which a DLL ships (tov_windows_ship_stripped, at the end).
#
# A DLL built by g++ names its C++ functions the Itanium way, while the
# processes it goes into are built with MSVC and import MSVC-decorated names.
# So each C++ DLL exports exactly what its module-definition file lists, under
# MSVC names, and gets two import libraries made from its files:
#   lib<Name>.dll.a  mingw-w64 consumers; GNU dlltool binds their Itanium
#                    references to the MSVC exports ("itanium == msvc" lines);
#   <Name>.lib       MSVC-ABI consumers (MSVC, clang for the MSVC target);
#                    llvm-dlltool reads the link's own file.
if(MINGW)
  find_program(TOV_GNU_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  find_program(TOV_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  # Every function and datum in a section of its own, so that the link of a
  # stripped DLL (tov_windows_ship_stripped) can leave out what nothing uses:
  # a COFF linker keeps every section that is not COMDAT, and the compilers
  # put a project function that is not inline in the one .text section of its
  # object otherwise.
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# tov_windows_exports(<target> EXPORTS <link .def> MINGW_IMPORTS <import .def>)
function(tov_windows_exports target)
  cmake_parse_arguments(ARG "" "EXPORTS;MINGW_IMPORTS" "" ${ARGN})
  if(NOT MINGW)
    return()
  endif()
  set(exports ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS})
  set(imports ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_MINGW_IMPORTS})
  # The link reads a copy in the build folder, named by its path from the
  # folder the link runs in: lld records its command line in the PDB, and a
  # path of the source folder there would make the PDB, and through its hash
  # the DLL, differ from folder to folder.
  get_filename_component(name ${exports} NAME)
  configure_file(${exports} ${CMAKE_CURRENT_BINARY_DIR}/${name} COPYONLY)
  file(RELATIVE_PATH linked ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/${name})
  target_link_options(${target} PRIVATE ${linked})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name} ${imports})
  # The import library that the link itself would leave holds the MSVC names
  # only, which a g++ consumer cannot refer to: it is replaced by the mapped one.
  # dlltool runs in the output folder and is given bare file names, so that no
  # path of this build goes into the libraries.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TOV_GNU_DLLTOOL} -d ${imports} -D $<TARGET_FILE_NAME:${target}> -l $<TARGET_LINKER_FILE_NAME:${target}>
    COMMAND ${TOV_LLVM_DLLTOOL} -m i386:x86-64 -d ${exports} -l ${target}.lib
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# tov_windows_ship_stripped(<target>): a DLL as it ships. Its sections lie in
# the file on 4 KB boundaries, as in memory: Wine maps such a DLL from the file
# page by page, while with the linker's default of 512 bytes it reads every
# section into fresh memory at each load (about 0.1 ms of each load and unload
# of TOVInitEnv.dll, bench/windows); the file grows by about 26 KB. And it
# holds no debug information, which is most of what a linker writes and which
# the loader would map at each load: the clang build links it into <name>.pdb
# (cmake/WindowsHardening.cmake); a g++ build keeps it in <name>.dll.debug,
# which the stripped DLL names by a debug link (with the file's CRC, which
# debuggers and objdump check). Called after tov_windows_exports, whose import
# libraries are made from the DLL before it is stripped.
#
# Two more things the loader pays for at each load. The link keeps only the
# functions and data something refers to (--gc-sections, which the mingw
# linkers leave off by default, with every function and datum in a section of
# its own, above): of the C++ runtime's string members, which come by whole
# objects, few are used, nor does the library use all of the code it shares
# with tovhost; TOVInitEnv.dll is 204 800 bytes, 225 280 with the project's
# functions in one section per object. And the DLL asks for a base of its own instead of the linkers'
# default for every 64-bit DLL, 0x180000000, where the system layer and the
# memory manager (and most DLLs a host has loaded before) already lie: Wine
# loads a DLL at the base it asks for when that is free, and relocating
# TOVInitEnv.dll elsewhere cost about 70 us of each load (bench/windows).
# Windows places an ASLR image at a random base whatever it asks for, so there
# the base changes nothing; it stays above 4 GB, as high-entropy ASLR wants.
# The DLLs that share this layout (the library and the load-cycle benchmark's
# two DLLs, which are never loaded together) ask for the same base.
function(tov_windows_ship_stripped target)
  if(NOT MINGW)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--file-alignment=0x1000 -Wl,--gc-sections -Wl,--image-base=0x1c0000000)
  if(TOV_HARDENED_WINDOWS)
    return()
  endif()
  find_program(TOV_OBJCOPY NAMES x86_64-w64-mingw32-objcopy REQUIRED)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TOV_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${TOV_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
