# Run by CPack after it has made an archive (CPACK_POST_BUILD_SCRIPTS): the
# same bytes from the same commit, whatever the folder, the time or the order
# in which the file system lists the files. Debian's strip-nondeterminism
# gives every member of a ZIP the time SOURCE_DATE_EPOCH (from the
# environment, else the commit's time), sorts the members by name and drops
# the fields that hold the packing system's user and times.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
tov_source_date_epoch(epoch ${CPACK_TOV_SOURCE_DIR})
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CPACK_TOV_STRIP_NONDETERMINISM} --type zip --timestamp ${epoch} ${archive}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip-nondeterminism failed on ${archive}")
  endif()
endforeach()
