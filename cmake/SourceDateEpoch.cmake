# tov_source_date_epoch(<out> <source dir>): the time that a release's files
# carry, in seconds since 1970: SOURCE_DATE_EPOCH when it is set (the
# reproducible-builds convention), else the time of the source's last commit,
# else 0 in a tree that is not a git checkout.
function(tov_source_date_epoch out source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch 0)
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()
