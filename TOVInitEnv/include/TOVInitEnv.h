// TOVInitEnv: prepares the process environment of the runtime and starts its
// system layer. All four functions take no arguments and may be called at any
// time while the library is loaded; none of them takes a lock.
//
// On Windows the three C++ functions are exported under MSVC's decoration
// ("?TOVCompInit@@YAHXZ"), the names every Windows host imports: TOVInitEnv.lib
// serves MSVC-ABI consumers, libTOVInitEnv.dll.a maps a mingw-w64 consumer's
// own names to them. The marker has C linkage and its plain name.
#ifndef TOVINITENV_TOVINITENV_H
#define TOVINITENV_TOVINITENV_H

// The C header, not <cstdint>: it also serves consumers built without a C++
// standard library (freestanding MSVC-ABI programs).
#include <stdint.h>

#if defined(_WIN32)
#if defined(TOVINITENV_BUILDING) && defined(_MSC_VER)
#define TOVINITENV_API __declspec(dllexport)
#elif defined(TOVINITENV_BUILDING)
// mingw-w64: the exports and their MSVC names come from TOVInitEnv.def alone; an
// export attribute here would add the g++ names beside them.
#define TOVINITENV_API
#else
#define TOVINITENV_API __declspec(dllimport)
#endif
#else
#define TOVINITENV_API __attribute__((visibility("default")))
#endif

/// Prepares the environment once per load of the library: the path variables,
/// "ZELTemp" and the behaviour switches. Returns 1 when the environment is ready
/// (now or from an earlier call) and 0 when "TEMP" is not defined.
TOVINITENV_API int32_t TOVInitializeEnvironment();

/// Returns 1 once TOVInitializeEnvironment has succeeded in this load of the
/// library, otherwise 0. Has no other effect.
TOVINITENV_API int32_t TOVEnvironmentIsInitialized();

/// Prepares the environment, chooses the user's preferred language from the
/// locale and starts the system layer with it. Returns 0 when the environment
/// could not be prepared and 1 otherwise.
TOVINITENV_API int32_t TOVCompInit();

/// Marks the module as this library; always returns 1 and touches nothing.
extern "C" TOVINITENV_API int32_t VELMORA_PLIV_INTERNAL_TOVInitEnv();

#endif
