# The version resource of every Windows binary of the project: the version
# from project(), the product's name, and the maker's name and copyright,
# stated here once (the copyright as LICENSE states it).
set(TOV_COMPANY_NAME "The TOVInitEnv developers")
set(TOV_LEGAL_COPYRIGHT "Copyright (c) 2026 The TOVInitEnv developers")

# tov_windows_version_resource(<target> DESCRIPTION <text>): a VERSIONINFO
# resource for the target's file (its name and type, DLL or application).
function(tov_windows_version_resource target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  enable_language(RC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(TOV_RC_FILE_TYPE VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(TOV_RC_FILE_TYPE VFT_DLL)
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(TOV_RC_INTERNAL_NAME ${name})
  set(TOV_RC_FILE_NAME ${name}${suffix})
  set(TOV_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
