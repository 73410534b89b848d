# Makes the release package of a build with CPack, into a fresh folder, and
# checks it unpacked: the archive's name, and exactly the files it must hold
# (no debug file; no stand-in but in the native development kit). On Windows
# the consumer project is then built against the unpacked package and run
# under Wine with the stand-ins of the build copied beside it, as the real
# libraries would be found in a runtime.
#   -DCPACK -DBUILD_DIR (the packaged build) -DARCHIVE (expected file name)
#   -DSOURCE_DIR -DWORK_DIR -DWINDOWS=ON|OFF
#   Windows: -DTOOLCHAIN -DCOMPILER -DCXX_FLAGS -DLINK_FLAGS -DEMULATOR
#            -DSTANDINS (the stand-in DLLs of the packaged build)
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

run(${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/out)
file(GLOB made LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/out ${WORK_DIR}/out/*)
if(NOT made STREQUAL ARCHIVE)
  message(FATAL_ERROR "CPack made \"${made}\", not ${ARCHIVE}")
endif()

file(ARCHIVE_EXTRACT INPUT ${WORK_DIR}/out/${ARCHIVE} DESTINATION ${WORK_DIR}/unpacked)
string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top_name ${ARCHIVE})
file(GLOB tops RELATIVE ${WORK_DIR}/unpacked ${WORK_DIR}/unpacked/*)
if(NOT tops STREQUAL top_name)
  message(FATAL_ERROR "the archive's top level is \"${tops}\", not the one folder ${top_name}")
endif()
set(top ${WORK_DIR}/unpacked/${top_name})

# The exported targets' per-configuration file is named by the build type.
file(STRINGS ${BUILD_DIR}/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
string(REGEX REPLACE "^[^=]*=" "" build_type "${build_type}")
string(TOLOWER "${build_type}" build_type)
if(build_type STREQUAL "")
  set(build_type noconfig)
endif()

set(expected CHANGELOG.md LICENSE README.md include/TOVInitEnv.h lib/cmake/TOVInitEnv/TOVInitEnvConfig.cmake
             lib/cmake/TOVInitEnv/TOVInitEnvConfigVersion.cmake lib/cmake/TOVInitEnv/TOVInitEnvTargets.cmake
             lib/cmake/TOVInitEnv/TOVInitEnvTargets-${build_type}.cmake)
if(WINDOWS)
  list(APPEND expected bin/TOVInitEnv.dll bin/tovhost.exe lib/TOVInitEnv.lib lib/libTOVInitEnv.dll.a)
else()
  # A development kit: the library under its SONAME, the pkg-config file and
  # the stand-ins in a folder of their own.
  string(REGEX MATCH "-([0-9]+)\\.([0-9]+\\.[0-9]+)-" version "${ARCHIVE}")
  list(APPEND expected bin/tovhost lib/libTOVInitEnv.so lib/libTOVInitEnv.so.${CMAKE_MATCH_1}
       lib/libTOVInitEnv.so.${CMAKE_MATCH_1}.${CMAKE_MATCH_2} lib/pkgconfig/TOVInitEnv.pc
       standins/lib/libZELSysTS.so standins/lib/libmmgr.so)
endif()
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${top} ${top}/*)
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  message(FATAL_ERROR "the package's files differ from the release list\n  not expected: ${extra}\n  missing: ${missing}")
endif()

check_package_names_no_standin(${top})
message(STATUS "${ARCHIVE}: ${found}")

if(NOT WINDOWS)
  return()
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/consumer -G Ninja
    -DTOVInitEnv_DIR=${top}/lib/cmake/TOVInitEnv -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_CXX_COMPILER=${COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)

# The package's DLL is found on the search path; the libraries it imports are
# found first in the program's folder, where the stand-ins are put.
file(COPY ${STANDINS} DESTINATION ${WORK_DIR}/consumer)
set(ENV{WINEPATH} ${top}/bin)
run(${EMULATOR} ${WORK_DIR}/consumer/consumer.exe)
if(NOT out MATCHES "consumer: marker 1, before 0, compinit 1, after 1, again 1")
  message(FATAL_ERROR "unexpected output: ${out}")
endif()
message(STATUS "${out}")
