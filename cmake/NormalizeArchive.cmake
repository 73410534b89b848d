# Run by CPack after it has made an archive (CPACK_POST_BUILD_SCRIPTS): the
# same bytes from the same commit, whatever the folder, the machine or the
# user who packs it. CPack's ZIP takes its members' times from
# SOURCE_DATE_EPOCH when that is set, but each member also carries the Unix
# user and group ids of whoever packed it; Debian's strip-nondeterminism sets
# those to 0 and every time to SOURCE_DATE_EPOCH (from the environment, else
# the commit's time). Measured: an archive packed as another user is then the
# same file.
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
