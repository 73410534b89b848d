# Read by CPack as it starts (CPACK_PROJECT_CONFIG_FILE), so that what it
# decides follows the environment of the packaging, not of the configuration.
#
# A Windows archive that is not signed with a release certificate (no
# TOV_SIGN_PKCS12, cmake/SignRelease.cmake) says so in its name and in its top
# folder's: TOVInitEnv-<version>-win64-development.zip. The symbols archive
# and the test kit made beside it are named after it
# (cmake/ReleaseArchive.cmake).
if(CPACK_GENERATOR STREQUAL "ZIP" AND "$ENV{TOV_SIGN_PKCS12}" STREQUAL ""
   AND NOT CPACK_PACKAGE_FILE_NAME MATCHES "-development$")
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-development)
endif()
