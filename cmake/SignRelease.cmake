# Run by CPack once it has installed a Windows release into its staging
# folder and before it archives it (CPACK_PRE_BUILD_SCRIPTS): signs
# TOVInitEnv.dll and tovhost.exe with Authenticode (SHA-256), with Debian's
# osslsigncode, which also sets the header's checksum of the signed file.
#
# The certificate is the PKCS#12 file that TOV_SIGN_PKCS12 names, opened with
# the password in the file that TOV_SIGN_PASSWORD_FILE names. Without them,
# a development certificate that the build makes for itself (openssl, in
# <build>/signing, never in the sources): Windows does not trust it, and this
# script says so. No key and no password is ever passed on a command line or
# written to the output: osslsigncode and openssl read them from files.
#
# The certificate used, without its key, is left in <build>/signing/signer.pem
# for the checks that verify the signatures. The signing time is
# SOURCE_DATE_EPOCH (else the commit's time), so that the same certificate
# gives the same signed files.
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

if(DEFINED ENV{TOV_SIGN_PKCS12} AND NOT "$ENV{TOV_SIGN_PKCS12}" STREQUAL "")
  set(pkcs12 $ENV{TOV_SIGN_PKCS12})
  set(password_file $ENV{TOV_SIGN_PASSWORD_FILE})
  if(NOT EXISTS "${pkcs12}" OR NOT EXISTS "${password_file}")
    message(FATAL_ERROR "TOV_SIGN_PKCS12 and TOV_SIGN_PASSWORD_FILE must name a PKCS#12 file and its password file")
  endif()
  message(STATUS "signing with the certificate of ${pkcs12}")
else()
  set(pkcs12 ${signing}/development-certificate.p12)
  set(password_file ${signing}/development-certificate.password)
  if(NOT EXISTS ${pkcs12})
    message(STATUS "making a development code-signing certificate in ${signing}")
    # A random password, in a file only its owner can read.
    string(RANDOM LENGTH 32 password)
    file(WRITE ${password_file} "${password}")
    file(CHMOD ${password_file} PERMISSIONS OWNER_READ OWNER_WRITE)
    unset(password)
    run_quietly("openssl req" ${CPACK_TOV_OPENSSL} req -x509 -newkey rsa:3072 -sha256 -days 3650 -nodes
                -subj "/CN=TOVInitEnv development certificate (not trusted)/O=${CPACK_PACKAGE_VENDOR}"
                -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning"
                -keyout ${signing}/development-key.pem -out ${signing}/development-certificate.pem)
    file(CHMOD ${signing}/development-key.pem PERMISSIONS OWNER_READ OWNER_WRITE)
    run_quietly("openssl pkcs12" ${CPACK_TOV_OPENSSL} pkcs12 -export -inkey ${signing}/development-key.pem
                -in ${signing}/development-certificate.pem -name "TOVInitEnv development" -out ${pkcs12}
                -passout file:${password_file})
    file(REMOVE ${signing}/development-key.pem)
    file(CHMOD ${pkcs12} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  message(WARNING "signing with the development certificate ${pkcs12}, which Windows does not trust: "
                  "set TOV_SIGN_PKCS12 and TOV_SIGN_PASSWORD_FILE to sign a release")
endif()
run_quietly("openssl pkcs12" ${CPACK_TOV_OPENSSL} pkcs12 -in ${pkcs12} -passin file:${password_file}
            -nokeys -clcerts -out ${signing}/signer.pem)

file(GLOB_RECURSE binaries ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/TOVInitEnv.dll
                           ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/tovhost.exe)
list(LENGTH binaries count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected TOVInitEnv.dll and tovhost.exe in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}, found: ${binaries}")
endif()
foreach(binary IN LISTS binaries)
  get_filename_component(name ${binary} NAME)
  file(REMOVE ${binary}.signed)
  run_quietly("osslsigncode sign ${name}" ${CPACK_TOV_OSSLSIGNCODE} sign -pkcs12 ${pkcs12} -readpass ${password_file}
              -h sha256 -n "${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION}" -time ${epoch}
              -in ${binary} -out ${binary}.signed)
  file(RENAME ${binary}.signed ${binary})
  message(STATUS "signed ${name}")
endforeach()
file(LOCK ${signing} DIRECTORY RELEASE)
