# Installs the build into a fresh prefix (the default install, which holds no
# stand-in, then the stand-ins' component), builds the consumer projects
# against the installed package and runs them.
#   -DBUILD_DIR -DSOURCE_DIR -DWORK_DIR -DTOOLCHAIN (or empty) -DEMULATOR (or empty)
#   -DCOMPILER -DCXX_FLAGS -DLINK_FLAGS: the consumer is built as the library was
#   (a sanitizer build's library needs the sanitizer runtime in the program)
#   -DWINDOWS=ON: also the MSVC-ABI consumers (clang for the MSVC target, lld-link)
#   and the stripped DLL with its PDB (-DOBJDUMP=mingw objdump)
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
include(${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(expected_files include/TOVInitEnv.h lib/cmake/TOVInitEnv/TOVInitEnvConfig.cmake
                   lib/cmake/TOVInitEnv/TOVInitEnvConfigVersion.cmake)
if(WINDOWS)
  list(APPEND expected_files bin/TOVInitEnv.dll bin/TOVInitEnv.pdb lib/libTOVInitEnv.dll.a lib/TOVInitEnv.lib)
endif()
foreach(file ${expected_files})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The default install holds no stand-in, and its CMake package names none: a
# prefix may be a runtime's folder, where the closed libraries are the real ones.
file(GLOB_RECURSE standins RELATIVE ${prefix} ${prefix}/*ZELSysTS* ${prefix}/*mmgr*)
if(standins)
  message(FATAL_ERROR "the default install holds stand-ins: ${standins}")
endif()
check_package_names_no_standin(${prefix})

# The consumers run against the stand-ins, installed on request beside the library.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component standins)
if(WINDOWS)
  set(standin_files bin/ZELSysTS.dll bin/mmgr.dll)
else()
  set(standin_files lib/libZELSysTS.so lib/libmmgr.so)
endif()
foreach(file ${standin_files})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed by the standins component: ${file}")
  endif()
endforeach()

if(WINDOWS)
  # The DLL ships stripped, with its debug information in TOVInitEnv.pdb (the
  # binary-policy check matches the two).
  execute_process(COMMAND ${OBJDUMP} -h ${prefix}/bin/TOVInitEnv.dll OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "the installed TOVInitEnv.dll carries debug sections:\n${sections}")
  endif()
endif()

# The consumer needs "TEMP" for the set-up to run; Windows always has it.
if(NOT DEFINED ENV{TEMP})
  set(ENV{TEMP} ${WORK_DIR})
endif()

# A consumer of the library's own toolchain: g++ (mingw-w64 or native) or clang.
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/consumer -G Ninja
              -DTOVInitEnv_DIR=${prefix}/lib/cmake/TOVInitEnv -DCMAKE_CXX_COMPILER=${COMPILER}
              "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)

if(EMULATOR)
  # The DLLs stay in the package's bin directory; Wine's search path finds them.
  set(ENV{WINEPATH} ${prefix}/bin)
  set(program ${WORK_DIR}/consumer/consumer.exe)
else()
  set(program ${WORK_DIR}/consumer/consumer)
endif()
run(${EMULATOR} ${program})
if(NOT out MATCHES "consumer: marker 1, before 0, compinit 1, after 1, again 1")
  message(FATAL_ERROR "unexpected output: ${out}")
endif()
message(STATUS "${out}")

if(NOT WINDOWS)
  return()
endif()

# Consumers of the MSVC ABI: the host links TOVInitEnv::TOVInitEnv, for which
# the package must give TOVInitEnv.lib, and the loader binds its imports at
# start. It runs twice: beside the installed DLLs, and beside a ZELSysTS.dll
# built for the MSVC ABI, which the mingw-built DLL then calls into.
unset(ENV{WINEPATH})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/msvc -B ${WORK_DIR}/msvc -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/tests/msvc/clang-msvc-freestanding.cmake
    -DTOVInitEnv_DIR=${prefix}/lib/cmake/TOVInitEnv)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/msvc -v)
if(NOT out MATCHES "TOVInitEnv\\.lib")
  message(FATAL_ERROR "the MSVC-ABI host was not linked with TOVInitEnv.lib:\n${out}")
endif()

function(run_msvc_host directory system_library)
  file(MAKE_DIRECTORY ${directory})
  file(COPY ${prefix}/bin/TOVInitEnv.dll ${prefix}/bin/mmgr.dll ${system_library} ${WORK_DIR}/msvc/msvc_host.exe
       DESTINATION ${directory})
  execute_process(COMMAND ${EMULATOR} ${directory}/msvc_host.exe RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  message(STATUS "${directory}:\n${out}")
  if(NOT status EQUAL 0 OR NOT out MATCHES "msvc host: all checks hold")
    message(FATAL_ERROR "the MSVC-ABI host failed (${status}) in ${directory}\n${out}\n${err}")
  endif()
endfunction()
run_msvc_host(${WORK_DIR}/run-installed ${prefix}/bin/ZELSysTS.dll)
run_msvc_host(${WORK_DIR}/run-msvc-system-library ${WORK_DIR}/msvc/ZELSysTS.dll)
