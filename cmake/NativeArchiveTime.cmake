# Read by CPack before it makes the native archive (CPACK_PROJECT_CONFIG_FILE):
# every member carries the time of the sources' last commit, which CPack
# takes from SOURCE_DATE_EPOCH, so that `cpack` alone makes the same archive
# from the same commit; ./run package sets it to that time already.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
tov_source_date_epoch(epoch ${CPACK_TOV_SOURCE_DIR})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
