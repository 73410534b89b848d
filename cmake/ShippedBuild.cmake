# The Windows test build. The shipped DLLs are built with the win32 thread
# model, which has no std::mutex, so GoogleTest cannot be built with it; the
# test programs are built with the posix thread model in a build of their own,
# which takes the shipped binaries from the product build in TOV_SHIPPED_DIR
# and copies them beside its test programs.
#
# So that these tests can never load a DLL older than its sources, this build
# brings the product build up to date first, at every build (an always-run
# step before the copies) and again before every ctest run (the test
# shipped_binaries, a fixture of every other test). The product build stays
# the one of TOV_SHIPPED_DIR, whose files ship and are packaged.
#
# Run as a script, this file is that step:
#   cmake -DTOV_SOURCE_DIR=<sources> -DTOV_SHIPPED_DIR=<product build> -P ShippedBuild.cmake
# configures the product build with the windows preset when it has not been
# configured yet, then builds it.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS ${TOV_SHIPPED_DIR}/CMakeCache.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${TOV_SOURCE_DIR} -B ${TOV_SHIPPED_DIR} --preset windows
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${TOV_SHIPPED_DIR} COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

# An imported DLL of the shipped build, with its mingw-w64 import library.
function(tov_shipped_library name)
  add_library(${name} SHARED IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/bin/${name}.dll
    IMPORTED_IMPLIB ${TOV_SHIPPED_DIR}/lib/lib${name}.dll.a)
  set_property(GLOBAL APPEND PROPERTY TOV_SHIPPED_PRODUCTS ${TOV_SHIPPED_DIR}/lib/lib${name}.dll.a)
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
  set_property(GLOBAL APPEND PROPERTY TOV_SHIPPED_PRODUCTS ${TOV_SHIPPED_DIR}/bin/${file})
endfunction()

# The product build as a step that always runs, then the copies, which are
# made again whenever a shipped file changed. The product build's files are
# the step's by-products: Ninja then knows what makes the import libraries
# that the test programs link, and checks after the step which files it
# rewrote. The copies are made in the directory of the target that needs
# them, since a custom command's output belongs to the targets of its own
# directory.
function(tov_shipped_binaries_target name)
  get_property(products GLOBAL PROPERTY TOV_SHIPPED_PRODUCTS)
  add_custom_target(${name}_product_build
    COMMAND ${CMAKE_COMMAND} -DTOV_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DTOV_SHIPPED_DIR=${TOV_SHIPPED_DIR}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    BYPRODUCTS ${products}
    COMMENT "Bringing the product build ${TOV_SHIPPED_DIR} up to date"
    USES_TERMINAL
    VERBATIM)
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
  add_dependencies(${name} ${name}_product_build)
endfunction()

# The test that brings the product build and the copies up to date before
# any other test of this build runs: a ctest run after a change to the
# library tests the changed library, without a build of this tree first.
# Called at the end of the tests' directory, when all its tests exist. The
# tests that gtest_discover_tests finds are known only when ctest runs, so
# the fixture is given to them by a file that ctest includes after theirs,
# from the lists that discovery fills (<target>_TESTS).
function(tov_require_shipped_binaries name)
  get_property(tests DIRECTORY PROPERTY TESTS)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 1800)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED ${name})
  endif()
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(script "# Generated: the discovered tests need the test ${name} first.\n")
  foreach(target IN LISTS targets)
    string(APPEND script "if(DEFINED ${target}_TESTS)\n"
                         "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED ${name})\n"
                         "endif()\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_required.cmake CONTENT "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_required.cmake)
endfunction()
