# The debug information of a build, in an archive beside its release archive:
#   cmake -DBUILD_DIR=<build> -DOUTPUT_DIR=<folder> -P cmake/SymbolsArchive.cmake
# Windows: <OUTPUT_DIR>/TOVInitEnv-<version>-win64-symbols.zip of the build's
# "debug" component, the PDBs of TOVInitEnv.dll and tovhost.exe, in bin/ under
# the same top folder as the release archive's, so that the two unpacked in
# one place put each PDB beside its binary. Made as deterministically as the
# release archive (cmake/NormalizeArchive.cmake).
# Natively: <OUTPUT_DIR>/TOVInitEnv-<version>-Linux-debug.tar.gz, the debug
# information of libTOVInitEnv.so and tovhost (whose archived copies CPack
# strips) in lib/debug/.build-id/, where gdb looks for it by build id.
cmake_minimum_required(VERSION 3.25)
include(${BUILD_DIR}/CPackConfig.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
tov_source_date_epoch(epoch ${CPACK_TOV_SOURCE_DIR})

set(stage ${BUILD_DIR}/symbols-stage)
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
set(top ${CPACK_PACKAGE_FILE_NAME})
set(archive ${OUTPUT_DIR}/${CPACK_PACKAGE_FILE_NAME}-symbols.zip)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component debug --prefix ${stage}/${top}
                OUTPUT_QUIET RESULT_VARIABLE failed)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
if(failed OR NOT files)
  message(FATAL_ERROR "the build ${BUILD_DIR} installs no debug files")
endif()
list(SORT files)
file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(REMOVE ${archive})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip -- ${files}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(NOT failed)
  execute_process(COMMAND ${CPACK_TOV_STRIP_NONDETERMINISM} --type zip --timestamp ${epoch} ${archive}
                  RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "could not make ${archive}")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "symbols archive: ${archive}")
