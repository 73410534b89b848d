# Installs the build into a fresh prefix, builds the consumer project against
# the installed package and runs it.
#   -DBUILD_DIR -DSOURCE_DIR -DWORK_DIR -DTOOLCHAIN (or empty) -DEMULATOR (or empty)
#   -DCOMPILER -DCXX_FLAGS -DLINK_FLAGS: the consumer is built as the library was
#   (a sanitizer build's library needs the sanitizer runtime in the program)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/TOVInitEnv.h lib/cmake/TOVInitEnv/TOVInitEnvConfig.cmake
             lib/cmake/TOVInitEnv/TOVInitEnvConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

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
  file(GLOB program ${WORK_DIR}/consumer/consumer.exe)
else()
  set(program ${WORK_DIR}/consumer/consumer)
endif()
run(${EMULATOR} ${program})
if(NOT out MATCHES "consumer: marker 1, initialized 0")
  message(FATAL_ERROR "unexpected output: ${out}")
endif()
message(STATUS "${out}")
