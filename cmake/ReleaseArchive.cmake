# The Windows release archive that CPack made in a folder: the release's
# <name>.zip, or a development build's <name>-development.zip
# (cmake/PackageVariant.cmake), whose top folder has its name. The archives
# made beside it are named after it.
#   tov_release_archive(<stem variable> <folder>)
function(tov_release_archive out folder)
  foreach(stem ${CPACK_PACKAGE_FILE_NAME} ${CPACK_PACKAGE_FILE_NAME}-development)
    if(EXISTS ${folder}/${stem}.zip)
      set(${out} ${stem} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${folder} holds no ${CPACK_PACKAGE_FILE_NAME}.zip nor -development.zip: "
                      "the archives beside it are made after CPack's release archive")
endfunction()
