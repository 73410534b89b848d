# Compiler settings shared by every target of the project.

# Warnings are errors for the project's own code; third-party code (GoogleTest)
# is built without them.
if(MSVC)
  # getenv, fopen and _putenv are the interfaces this code is about; MSVC's
  # advice to use its _s variants would be an error under /WX.
  add_compile_definitions(_CRT_SECURE_NO_WARNINGS)
endif()

function(tov_project_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  endif()
endfunction()

# Shared libraries export only what is marked with an export macro.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
  # One STB_GNU_UNIQUE symbol makes dlclose a no-op, and the library would then
  # never be unloaded: its unload actions would not run and a fresh load would
  # not start from fresh data.
  add_compile_options(-fno-gnu-unique)
endif()

if(MINGW)
  # The DLL must need no compiler runtime beside it: libstdc++ and libgcc (and,
  # in the test programs of the posix thread model, winpthread) are linked in,
  # so that only KERNEL32.dll and msvcrt.dll remain.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(WIN32)
  # The lean Win32 headers, without the min and max macros, everywhere.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
  # Windows modules are named as they are loaded: TOVInitEnv.dll, not libTOVInitEnv.dll.
  set(CMAKE_SHARED_LIBRARY_PREFIX "")
  if(MINGW)
    # Import libraries as mingw-w64 names them (libTOVInitEnv.dll.a), so that
    # they stand apart from the MSVC-style TOVInitEnv.lib.
    set(CMAKE_IMPORT_LIBRARY_PREFIX "lib")
  endif()
endif()
