# What the package checks share: running a step, and the CMake package of an
# installed or unpacked tree, which must not name a stand-in (a consumer's
# find_package would then look for the test doubles).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(check_package_names_no_standin tree)
  file(GLOB package_files ${tree}/lib/cmake/TOVInitEnv/*.cmake)
  foreach(file IN LISTS package_files)
    file(READ ${file} text)
    if(text MATCHES "ZELSysTS|mmgr")
      message(FATAL_ERROR "${file} names a stand-in:\n${text}")
    endif()
  endforeach()
endfunction()
