# Read by CPack as it starts (CPACK_PROJECT_CONFIG_FILE), so that what it
# decides follows the environment of the packaging, not of the configuration.
#
# A Windows archive that is not signed with a release certificate (no
# TOV_SIGN_PKCS12, cmake/SignRelease.cmake) says so in its name:
# TOVInitEnv-<version>-win64-development.zip. Its top folder keeps the
# release's name, so that the symbols archive unpacked over it still puts each
# PDB beside its binary: CPack names the top folder after the archive, so the
# archive is made without one and every component goes into a folder of that
# name instead.
if(CPACK_GENERATOR STREQUAL "ZIP" AND "$ENV{TOV_SIGN_PKCS12}" STREQUAL ""
   AND NOT CPACK_PACKAGE_FILE_NAME MATCHES "-development$")
  set(top ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-development)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # (directory;project;component;subdirectory) quadruples, each subdirectory
  # moved under the top folder.
  set(projects)
  list(LENGTH CPACK_INSTALL_CMAKE_PROJECTS count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 4)
    math(EXPR subdirectory "${index} + 3")
    list(SUBLIST CPACK_INSTALL_CMAKE_PROJECTS ${index} 3 entry)
    list(GET CPACK_INSTALL_CMAKE_PROJECTS ${subdirectory} folder)
    string(REGEX REPLACE "/$" "" folder "/${top}${folder}")
    list(APPEND projects ${entry} ${folder})
  endforeach()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${projects}")
  unset(top)
endif()
