// TOVInitEnv: prepares the process environment of the runtime and starts its
// system layer. All four functions take no arguments and may be called at any
// time while the library is loaded; none of them takes a lock.
#ifndef TOVINITENV_TOVINITENV_H
#define TOVINITENV_TOVINITENV_H

#include <cstdint>

#if defined(_WIN32)
#if defined(TOVINITENV_BUILDING)
#define TOVINITENV_API __declspec(dllexport)
#else
#define TOVINITENV_API __declspec(dllimport)
#endif
#else
#define TOVINITENV_API __attribute__((visibility("default")))
#endif

/// Prepares the environment once per load of the library: the path variables,
/// "ZELTemp" and the behaviour switches. Returns 1 when the environment is ready
/// (now or from an earlier call) and 0 when "TEMP" is not defined.
TOVINITENV_API std::int32_t TOVInitializeEnvironment();

/// Returns 1 once TOVInitializeEnvironment has succeeded in this load of the
/// library, otherwise 0. Has no other effect.
TOVINITENV_API std::int32_t TOVEnvironmentIsInitialized();

/// Prepares the environment, chooses the user's preferred language from the
/// locale and starts the system layer with it. Returns 0 when the environment
/// could not be prepared and 1 otherwise.
TOVINITENV_API std::int32_t TOVCompInit();

/// Marks the module as this library; always returns 1 and touches nothing.
extern "C" TOVINITENV_API std::int32_t VELMORA_PLIV_INTERNAL_TOVInitEnv();

#endif
