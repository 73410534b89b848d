# The Windows test build. The shipped DLLs are built with the win32 thread
# model, which has no std::mutex, so GoogleTest cannot be built with it; the
# test programs are built with the posix thread model in a build of their own,
# which takes the shipped binaries from TOV_SHIPPED_DIR instead of building
# them, and copies them beside its test programs.
# An imported DLL of the shipped build, with its mingw-w64 import library.
function(tov_shipped_library name)
  add_library(${name} SHARED IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/bin/${name}.dll
    IMPORTED_IMPLIB ${TOV_SHIPPED_DIR}/lib/lib${name}.dll.a)
  tov_ship_beside_tests(${name}.dll)
endfunction()

# A program of the shipped build, run where it was built, beside the shipped
# DLLs, and copied beside the test programs too, for those that start it.
function(tov_shipped_executable name)
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${TOV_SHIPPED_DIR}/bin/${name}.exe)
  tov_ship_beside_tests(${name}.exe)
endfunction()

# Copied into bin/ of this build, where the test programs find them beside
# themselves, by the target that tov_shipped_binaries_target makes.
function(tov_ship_beside_tests file)
  set_property(GLOBAL APPEND PROPERTY TOV_SHIPPED_FILES ${file})
endfunction()

# The copies are made in the directory of the target that needs them, since a
# custom command's output belongs to the targets of its own directory.
function(tov_shipped_binaries_target name)
  get_property(files GLOBAL PROPERTY TOV_SHIPPED_FILES)
  set(copies "")
  foreach(file IN LISTS files)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${TOV_SHIPPED_DIR}/bin/${file} ${CMAKE_BINARY_DIR}/bin/${file}
      DEPENDS ${TOV_SHIPPED_DIR}/bin/${file}
      VERBATIM)
    list(APPEND copies ${CMAKE_BINARY_DIR}/bin/${file})
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${copies})
endfunction()
