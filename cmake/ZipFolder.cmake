# tov_zip_folder(<archive> <folder> <epoch>): every file below <folder>, by
# its path relative to it, in <archive>, made as deterministically as the
# release archive (cmake/NormalizeArchive.cmake): the members in sorted order,
# each with the time <epoch> (SOURCE_DATE_EPOCH or the commit's) and no user
# or group of whoever packed it. Used by the scripts that make the archives
# beside the release archive (cmake/SymbolsArchive.cmake, cmake/TestKitArchive.cmake),
# which run in script mode after CPack and read the settings it was given.
function(tov_zip_folder archive folder epoch)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
  if(NOT files)
    message(FATAL_ERROR "nothing to put in ${archive}: ${folder} is empty")
  endif()
  list(SORT files)
  get_filename_component(output ${archive} DIRECTORY)
  file(MAKE_DIRECTORY ${output})
  file(REMOVE ${archive})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip -- ${files}
                  WORKING_DIRECTORY ${folder} RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND ${CPACK_TOV_STRIP_NONDETERMINISM} --type zip --timestamp ${epoch} ${archive}
                    RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "could not make ${archive}")
  endif()
endfunction()
