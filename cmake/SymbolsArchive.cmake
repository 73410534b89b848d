# The symbols archive of a Windows build, beside its release archive:
#   cmake -DBUILD_DIR=<build> -DOUTPUT_DIR=<folder> -P cmake/SymbolsArchive.cmake
# makes <OUTPUT_DIR>/TOVInitEnv-<version>-win64-symbols.zip of the build's
# "debug" component: the PDBs of TOVInitEnv.dll and tovhost.exe, in bin/ under
# the same top folder as the release archive's, so that the two unpacked in
# one place put each PDB beside its binary. Made as deterministically as the
# release archive (cmake/NormalizeArchive.cmake).
cmake_minimum_required(VERSION 3.25)
include(${BUILD_DIR}/CPackConfig.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
tov_source_date_epoch(epoch ${CPACK_TOV_SOURCE_DIR})

set(stage ${BUILD_DIR}/symbols-stage)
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
