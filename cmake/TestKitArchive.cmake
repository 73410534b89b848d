# The Windows test kit, an archive beside the release archive:
#   cmake -DBUILD_DIR=<build> -DOUTPUT_DIR=<folder> -P cmake/TestKitArchive.cmake
# makes <OUTPUT_DIR>/TOVInitEnv-<version>-win64-testkit.zip, one top folder of
# that name with README.md (cmake/PackageReadmeTestKit.md) and standins/, the
# build's stand-ins of the two closed libraries the DLL imports (ZELSysTS.dll
# and mmgr.dll, the "standins" component). With them beside the release's
# binaries, tovhost --sample and a consumer run under Wine or on a Windows
# machine without the runtime and without a source build. The release archive
# holds no stand-in: it goes where the closed libraries are the real ones.
# Made as deterministically as the release archive (cmake/ZipFolder.cmake).
cmake_minimum_required(VERSION 3.25)
# Relative folders are the caller's: the steps below run in other folders.
get_filename_component(BUILD_DIR ${BUILD_DIR} ABSOLUTE)
get_filename_component(OUTPUT_DIR ${OUTPUT_DIR} ABSOLUTE)
include(${BUILD_DIR}/CPackConfig.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ZipFolder.cmake)
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  message(FATAL_ERROR "the test kit is made of a Windows build, and ${BUILD_DIR} is not one")
endif()
tov_source_date_epoch(epoch ${CPACK_TOV_SOURCE_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/ReleaseArchive.cmake)
tov_release_archive(release_stem ${OUTPUT_DIR})
set(top ${release_stem}-testkit)
# Staged beside the archives, not in the build: several callers make archives
# of one build at once (the checks, side by side), each into its own folder.
set(stage ${OUTPUT_DIR}/testkit-stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component standins --prefix ${stage}/installed
                OUTPUT_QUIET RESULT_VARIABLE failed)
# Only the DLLs: their import libraries are of no use beside a program.
file(GLOB dlls ${stage}/installed/bin/*.dll)
list(LENGTH dlls count)
if(failed OR NOT count EQUAL 2)
  message(FATAL_ERROR "the build ${BUILD_DIR} installs not the two stand-ins but: ${dlls}")
endif()
file(COPY ${dlls} DESTINATION ${stage}/kit/${top}/standins)
# Its README names the archives as the release archive beside it is named.
file(READ ${CPACK_TOV_TESTKIT_README} readme)
string(REPLACE "${CPACK_PACKAGE_FILE_NAME}" "${release_stem}" readme "${readme}")
file(WRITE ${stage}/kit/${top}/README.md "${readme}")
tov_zip_folder(${OUTPUT_DIR}/${top}.zip ${stage}/kit ${epoch})
file(REMOVE_RECURSE ${stage})
message(STATUS "test kit: ${OUTPUT_DIR}/${top}.zip")
