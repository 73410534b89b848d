# Run by CPack once it has installed a Windows release into its staging
# folder and before it archives it (CPACK_PRE_BUILD_SCRIPTS): signs
# TOVInitEnv.dll and tovhost.exe with Authenticode (SHA-256), with Debian's
# osslsigncode, which also sets the header's checksum of the signed file.
#
# The certificate is the PKCS#12 file that TOV_SIGN_PKCS12 names, opened with
# the password in the file that TOV_SIGN_PASSWORD_FILE names. No key and no
# password is ever passed on a command line or written to the output:
# osslsigncode and openssl read them from files. With TOV_SIGN_TIMESTAMP_URL,
# each signature is also time-stamped there (RFC 3161), so that it stays
# valid after the certificate expires.
#
# Without a release certificate, the build signs with a development
# certificate (cmake/SigningCertificate.py) whose key is derived from the
# product's name and version: the same on every machine, so that the
# development archive is reproducible, and no secret, so that it proves
# nothing about who built it. The archive then says so: it is named
# ...-development.zip (cmake/PackageVariant.cmake), its README says what the
# signature shows, and the certificate is shipped at its top, so that the
# README's verify command works.
#
# The certificate used, without its key, is left in <build>/signing/signer.pem
# for the checks that verify the signatures. The signing time is
# SOURCE_DATE_EPOCH (else the commit's time), so that the same certificate
# gives the same signed files, but never before the certificate's validity
# begins: a signature dated before its certificate existed does not verify.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
tov_source_date_epoch(epoch ${CPACK_TOV_SOURCE_DIR})
set(signing ${CPACK_TOV_BINARY_DIR}/signing)
file(MAKE_DIRECTORY ${signing})
# Two packagings of one build (the package checks run side by side) make the
# development certificate once and leave signer.pem whole. (With GUARD FILE
# the lock makes CMake 3.25's cpack crash in a pre-build script.)
file(LOCK ${signing} DIRECTORY GUARD PROCESS TIMEOUT 600)

function(run_quietly what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    # The tools' own messages name files, never the contents of the key or
    # the password file.
    message(FATAL_ERROR "${what} failed:\n${out}\n${err}")
  endif()
endfunction()

set(python /usr/bin/python3)
set(helper ${CMAKE_CURRENT_LIST_DIR}/SigningCertificate.py)
if(NOT "$ENV{TOV_SIGN_PKCS12}" STREQUAL "")
  set(pkcs12 $ENV{TOV_SIGN_PKCS12})
  set(password_file $ENV{TOV_SIGN_PASSWORD_FILE})
  if(NOT EXISTS "${pkcs12}" OR NOT EXISTS "${password_file}")
    message(FATAL_ERROR "TOV_SIGN_PKCS12 and TOV_SIGN_PASSWORD_FILE must name a PKCS#12 file and its password file")
  endif()
  message(STATUS "signing with the certificate of ${pkcs12}")
  run_quietly("openssl pkcs12" ${CPACK_TOV_OPENSSL} pkcs12 -in ${pkcs12} -passin file:${password_file}
              -nokeys -clcerts -out ${signing}/signer.pem)
  set(credentials -pkcs12 ${pkcs12} -readpass ${password_file})
  set(development OFF)
else()
  message(STATUS "making the development code-signing certificate in ${signing}")
  run_quietly("the development certificate" ${python} ${helper} development
              --seed "${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION} development code signing"
              --epoch ${epoch} --subject "${CPACK_PACKAGE_NAME} development certificate (not trusted)"
              --organization "${CPACK_PACKAGE_VENDOR}" --out ${signing})
  file(COPY_FILE ${signing}/development-certificate.pem ${signing}/signer.pem)
  set(credentials -certs ${signing}/development-certificate.pem -key ${signing}/development-key.pem)
  set(development ON)
  message(WARNING "signing with a development certificate, which Windows does not trust and anyone can make: "
                  "set TOV_SIGN_PKCS12 and TOV_SIGN_PASSWORD_FILE to sign a release")
endif()

execute_process(COMMAND ${python} ${helper} validity ${signing}/signer.pem
                OUTPUT_VARIABLE validity OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT validity MATCHES "^([0-9]+) ([0-9]+)$")
  message(FATAL_ERROR "could not read the validity of ${signing}/signer.pem")
endif()
set(signing_time ${epoch})
if(signing_time LESS CMAKE_MATCH_1)
  set(signing_time ${CMAKE_MATCH_1})
endif()
if(signing_time GREATER CMAKE_MATCH_2)
  message(FATAL_ERROR "the certificate's validity ended before ${epoch}, the time this release is signed at")
endif()
# osslsigncode's -ts asks an RFC 3161 server (an HTTP POST of an
# application/timestamp-query; Debian 12's 2.5 and its backports' 2.9 spell it
# alike); -t would ask for the older Authenticode time stamp instead. The time
# stamp countersigns the signature with the server's own time, so the signing
# time above is kept. A server that does not answer fails the signing, and so
# the packaging: a release is never shipped unstamped by accident.
set(timestamp)
if(NOT "$ENV{TOV_SIGN_TIMESTAMP_URL}" STREQUAL "")
  set(timestamp -ts $ENV{TOV_SIGN_TIMESTAMP_URL})
  message(STATUS "time-stamping at $ENV{TOV_SIGN_TIMESTAMP_URL}")
endif()

file(GLOB_RECURSE binaries ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/TOVInitEnv.dll
                           ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/tovhost.exe)
list(LENGTH binaries count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected TOVInitEnv.dll and tovhost.exe in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}, found: ${binaries}")
endif()
foreach(binary IN LISTS binaries)
  get_filename_component(name ${binary} NAME)
  file(REMOVE ${binary}.signed)
  run_quietly("osslsigncode sign ${name}" ${CPACK_TOV_OSSLSIGNCODE} sign ${credentials}
              -h sha256 -n "${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION}" -time ${signing_time} ${timestamp}
              -in ${binary} -out ${binary}.signed)
  file(RENAME ${binary}.signed ${binary})
  message(STATUS "signed ${name}")
endforeach()

# The development archive: its certificate at the top, and its README's
# paragraph on the signature replaced by one that says what it shows.
if(development)
  # The package's own README, at the top of what CPack archives.
  set(readme ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/README.md)
  get_filename_component(top ${readme} DIRECTORY)
  file(COPY_FILE ${signing}/development-certificate.pem ${top}/development-certificate.pem)
  file(READ ${readme} text)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/PackageReadmeDevelopment.md development_text)
  string(REGEX MATCH "<!-- signature -->\n.*<!-- /signature -->\n" release_text "${text}")
  if(NOT release_text)
    message(FATAL_ERROR "${readme} has no paragraph on the signature to replace")
  endif()
  string(REPLACE "${release_text}" "${development_text}" text "${text}")
  string(REGEX REPLACE "^# ([^\n]*)\n" "# \\1 (development build)\n" text "${text}")
  # The archives and their folders as this build names them.
  string(REGEX REPLACE "-development$" "" release_name "${CPACK_PACKAGE_FILE_NAME}")
  string(REPLACE "${release_name}" "${CPACK_PACKAGE_FILE_NAME}" text "${text}")
  file(WRITE ${readme} "${text}")
endif()
file(LOCK ${signing} DIRECTORY RELEASE)
