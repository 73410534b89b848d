# The debug information of a build, in an archive beside its release archive:
#   cmake -DBUILD_DIR=<build> -DOUTPUT_DIR=<folder> -P cmake/SymbolsArchive.cmake
# Windows: <OUTPUT_DIR>/TOVInitEnv-<version>-win64-symbols.zip, made after the
# release archive <OUTPUT_DIR>/TOVInitEnv-<version>-win64.zip, is a symbol
# store under one top folder of its name: a debugger whose symbol path names
# that folder (srv*<folder>, or the folder itself) finds the files in it the
# way it computes their place from a binary or a crash dump,
#   <name>.pdb/<GUID><age>/<name>.pdb   from the binary's CodeView (RSDS) record:
#                                       the GUID as 32 upper-case hex digits
#                                       without dashes, the age in hex
#   <name>/<TimeDateStamp><SizeOfImage>/<name>   a binary by its COFF header's
#                                       time stamp (%08X) and its image size (%x),
#                                       which a crash dump records for each module
# for TOVInitEnv.dll and tovhost.exe: the PDBs of the build's "debug"
# component, and the binaries as the release archive holds them (signed, as
# a dump of a released program refers to them). The PDBs carry SHA-256
# checksums of their source files (cmake/WindowsHardening.cmake), which a
# debugger compares with the sources it is shown. Made as deterministically as
# the release archive (cmake/ZipFolder.cmake).
# Natively: <OUTPUT_DIR>/TOVInitEnv-<version>-Linux-debug.tar.gz, the debug
# information of libTOVInitEnv.so and tovhost (whose archived copies CPack
# strips) in lib/debug/.build-id/, where gdb looks for it by build id.
cmake_minimum_required(VERSION 3.25)
# Relative folders are the caller's: the steps below run in other folders.
get_filename_component(BUILD_DIR ${BUILD_DIR} ABSOLUTE)
get_filename_component(OUTPUT_DIR ${OUTPUT_DIR} ABSOLUTE)
include(${BUILD_DIR}/CPackConfig.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
tov_source_date_epoch(epoch ${CPACK_TOV_SOURCE_DIR})

# Staged beside the archives, not in the build: several callers make archives
# of one build at once (the checks, side by side), each into its own folder.
set(stage ${OUTPUT_DIR}/symbols-stage)
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  set(top ${CPACK_PACKAGE_FILE_NAME})
  set(archive ${OUTPUT_DIR}/${CPACK_PACKAGE_FILE_NAME}-debug.tar.gz)
  file(REMOVE_RECURSE ${stage})
  file(GLOB binaries ${BUILD_DIR}/bin/libTOVInitEnv.so.*.*.* ${BUILD_DIR}/bin/tovhost)
  foreach(binary IN LISTS binaries)
    execute_process(COMMAND readelf -n ${binary} OUTPUT_VARIABLE notes RESULT_VARIABLE failed)
    if(failed OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      message(FATAL_ERROR "${binary} has no build id")
    endif()
    set(debug ${stage}/${top}/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    get_filename_component(folder ${debug} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND objcopy --only-keep-debug ${binary} ${debug} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not copy the debug information of ${binary}")
    endif()
  endforeach()
  # The same bytes from the same commit in any folder: the members in a fixed
  # order (a folder's own order is the file system's), each with the
  # commit's time, which cmake -E tar takes from SOURCE_DATE_EPOCH.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
  list(SORT files)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  file(MAKE_DIRECTORY ${OUTPUT_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${archive} -- ${files} WORKING_DIRECTORY ${stage}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not make ${archive}")
  endif()
  file(REMOVE_RECURSE ${stage})
  message(STATUS "debug archive: ${archive}")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ZipFolder.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseArchive.cmake)
tov_release_archive(release_stem ${OUTPUT_DIR})
set(top ${release_stem}-symbols)
set(archive ${OUTPUT_DIR}/${top}.zip)
set(release ${OUTPUT_DIR}/${release_stem}.zip)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/release)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component debug --prefix ${stage}/debug
                OUTPUT_QUIET RESULT_VARIABLE failed)
file(GLOB pdbs ${stage}/debug/bin/*.pdb)
if(failed OR NOT pdbs)
  message(FATAL_ERROR "the build ${BUILD_DIR} installs no PDB")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${release} WORKING_DIRECTORY ${stage}/release
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not unpack ${release}")
endif()

# The file names hex digits of both cases: hex() gives the lower-case form.
function(hex out value)
  math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" value "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

set(store ${stage}/store/${top})
foreach(pdb IN LISTS pdbs)
  get_filename_component(stem ${pdb} NAME_WE)
  file(GLOB binary ${stage}/release/${release_stem}/bin/${stem}.dll
                   ${stage}/release/${release_stem}/bin/${stem}.exe)
  list(LENGTH binary count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${release} holds no single binary of ${stem}.pdb: ${binary}")
  endif()
  get_filename_component(name ${binary} NAME)
  execute_process(COMMAND ${CPACK_TOV_LLVM_READOBJ} --file-headers --coff-debug-directory ${binary}
                  OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  # The first time stamp is the COFF header's; the debug directory repeats it.
  if(failed OR NOT headers MATCHES "TimeDateStamp: [^\n]*[(]0x([0-9A-Fa-f]+)[)]")
    message(FATAL_ERROR "${name}: no time stamp in its COFF header")
  endif()
  string(TOUPPER ${CMAKE_MATCH_1} stamp)
  string(LENGTH ${stamp} length)
  if(length GREATER 8)
    message(FATAL_ERROR "${name}: a time stamp of more than 32 bits (${stamp})")
  endif()
  string(SUBSTRING "00000000" ${length} -1 padding)
  set(stamp ${padding}${stamp})
  if(NOT headers MATCHES "SizeOfImage: ([0-9]+)")
    message(FATAL_ERROR "${name}: no image size in its optional header")
  endif()
  hex(size ${CMAKE_MATCH_1})
  if(NOT headers MATCHES "PDBGUID: {([0-9A-F-]+)}[ \n]+PDBAge: ([0-9]+)[ \n]+PDBFileName: ([^\n]*)")
    message(FATAL_ERROR "${name}: no CodeView record naming its PDB")
  endif()
  string(REPLACE "-" "" guid ${CMAKE_MATCH_1})
  hex(age ${CMAKE_MATCH_2})
  if(NOT CMAKE_MATCH_3 STREQUAL "${stem}.pdb")
    message(FATAL_ERROR "${name} names the PDB \"${CMAKE_MATCH_3}\", not ${stem}.pdb")
  endif()
  file(COPY ${pdb} DESTINATION ${store}/${stem}.pdb/${guid}${age})
  file(COPY ${binary} DESTINATION ${store}/${name}/${stamp}${size})
endforeach()
tov_zip_folder(${archive} ${stage}/store ${epoch})
file(REMOVE_RECURSE ${stage})
message(STATUS "symbols archive (a symbol store): ${archive}")
