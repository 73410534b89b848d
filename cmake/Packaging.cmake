# Release packages, made by CPack from the install rules (`./run package`):
#   Windows build: TOVInitEnv-<version>-win64.zip
#   native build:  TOVInitEnv-<version>-Linux.tar.gz
# each with one top folder of that name, holding what the product installs
# (the library and its import libraries, tovhost, the header, the CMake
# package), README.md, CHANGELOG.md, LICENSE and THIRD-PARTY-NOTICES. The stand-ins (component "standins") and
# the DLL's debug file (component "debug") are not in it: the package goes
# where the closed libraries are the real ones, and the DLL ships stripped.
# The native archive is laid out as a prefix (below).
if(TOV_SHIPPED_DIR)
  # The Windows test build installs nothing; it checks the shipped build's package.
  return()
endif()

# README.md, CHANGELOG.md and LICENSE in the package only: a prefix given to
# `cmake --install` may be a runtime's own folder, with files of those names.
# The README is the package user's (cmake/PackageReadme*.md), not the
# repository's, which is about building and testing. The Windows package has
# them at its top; the native one in share/doc/TOVInitEnv, as a prefix has
# them, since it is unpacked into one (/usr/local, /opt/...).
if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/PackageReadme.md ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
  set(TOV_PACKAGE_FILES_DESTINATION .)
else()
  include(GNUInstallDirs)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/PackageReadmeNative.md ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
  set(TOV_PACKAGE_FILES_DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${CMAKE_BINARY_DIR}/package/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
        DESTINATION ${TOV_PACKAGE_FILES_DESTINATION} COMPONENT package_files EXCLUDE_FROM_ALL)

# Install rules that name no component are in the product's.
if(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)
  set(TOV_PRODUCT_COMPONENT ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
else()
  set(TOV_PRODUCT_COMPONENT Unspecified)
endif()

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TOV_COMPANY_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_BINARY_DIR}/package/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
# CPack names the system win64 for a 64-bit Windows build, else CMAKE_SYSTEM_NAME.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# One archive of exactly these components (directory;project;component;subdirectory).
set(CPACK_INSTALL_CMAKE_PROJECTS
    ${CMAKE_BINARY_DIR} ${PROJECT_NAME} ${TOV_PRODUCT_COMPONENT} /
    ${CMAKE_BINARY_DIR} ${PROJECT_NAME} package_files /)
if(NOT WIN32)
  # The native archive is a development kit: there are no real closed
  # libraries on a POSIX system, so it carries the stand-ins, in a folder of
  # their own, lib/TOVInitEnv/standins, which neither the CMake package nor the
  # pkg-config file names and where the library's $ORIGIN run path does not
  # look. tovhost looks there when they are not beside the library
  # (tovhost/LibraryRun.cpp). Its binaries are stripped; their debug
  # information is in the debug archive (cmake/SymbolsArchive.cmake).
  install(TARGETS ZELSysTS mmgr LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME}/standins
          COMPONENT kit_standins EXCLUDE_FROM_ALL)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CMAKE_BINARY_DIR} ${PROJECT_NAME} kit_standins /)
  set(CPACK_STRIP_FILES ON)
  # The library is archived as it was linked, with its installed run path
  # ($ORIGIN, which finds the stand-ins beside it in the build's bin/ too):
  # rewriting the build folder's run path at install would leave a
  # .dynstr as long as that folder's name, and so differ between folders.
  set_target_properties(TOVInitEnv PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  # Each member with the commit's time (cmake/NativeArchiveTime.cmake).
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/NativeArchiveTime.cmake)
endif()
# The sources, whose last commit gives an archive's time (cmake/SourceDateEpoch.cmake).
set(CPACK_TOV_SOURCE_DIR ${PROJECT_SOURCE_DIR})
if(WIN32)
  # TOVInitEnv.dll and tovhost.exe signed before they are archived
  # (cmake/SignRelease.cmake), and the same archive from the same commit
  # (cmake/NormalizeArchive.cmake).
  find_program(TOV_OSSLSIGNCODE osslsigncode REQUIRED)
  find_program(TOV_OPENSSL openssl REQUIRED)
  find_program(TOV_STRIP_NONDETERMINISM strip-nondeterminism REQUIRED)
  set(CPACK_TOV_OSSLSIGNCODE ${TOV_OSSLSIGNCODE})
  set(CPACK_TOV_OPENSSL ${TOV_OPENSSL})
  set(CPACK_TOV_STRIP_NONDETERMINISM ${TOV_STRIP_NONDETERMINISM})
  set(CPACK_TOV_BINARY_DIR ${CMAKE_BINARY_DIR})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SignRelease.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/NormalizeArchive.cmake)
  # An archive signed without a release certificate is named as a development build.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageVariant.cmake)
endif()
if(WIN32)
  # The example toolchain file for a mingw-w64 consumer cross-built on Linux,
  # which the package README's steps use.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64-consumer.cmake DESTINATION share/TOVInitEnv)
  # The archives made beside the release archive after CPack: the symbols as a
  # symbol store (cmake/SymbolsArchive.cmake, which reads the binaries'
  # headers with llvm-readobj) and the test kit with the stand-ins and its
  # README (cmake/TestKitArchive.cmake).
  find_program(TOV_LLVM_READOBJ NAMES llvm-readobj-19 REQUIRED)
  set(CPACK_TOV_LLVM_READOBJ ${TOV_LLVM_READOBJ})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/PackageReadmeTestKit.md ${CMAKE_BINARY_DIR}/package/testkit/README.md
                 @ONLY)
  set(CPACK_TOV_TESTKIT_README ${CMAKE_BINARY_DIR}/package/testkit/README.md)
endif()
include(CPack)
