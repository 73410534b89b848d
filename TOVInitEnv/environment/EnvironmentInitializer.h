// The one-time preparation of the process environment.
#ifndef TOVINITENV_ENVIRONMENT_ENVIRONMENTINITIALIZER_H
#define TOVINITENV_ENVIRONMENT_ENVIRONMENTINITIALIZER_H

#include <cstdint>
#include <string_view>

#include "Limits.h"
#include "Rules.h"
#include "SetupObserver.h"
#include "platform/Platform.h"

namespace tov {

/// The library whose presence on the search path marks a complete installation.
inline constexpr char kInstallMarkerLibrary[] = "VorlanBrioInstall.dll";

/// True when the install-marker library is on the library search path (a path
/// too long for the search buffer still counts). Searches afresh each call,
/// telling the observer.
bool IsInstallMarkerPresent(SetupObserver& observer = NoObserver());

/// Assigns name=value, the value cut to 1023 bytes and the whole text to 1279,
/// each cut at a whole character of `encoding`, unless keepExisting is set and
/// the variable is defined. `name` is terminated at its end (a literal or a
/// string's text). Returns true when an assignment was made and accepted.
bool AssignVariable(Environment& environment, std::string_view name, TerminatedText value, bool keepExisting,
                    const platform::NarrowEncoding& encoding = kSingleByteEncoding);

/// Everything TOVInitializeEnvironment does once it has found the environment
/// not yet prepared: returns false, having assigned nothing, when "TEMP" is not
/// defined; otherwise assigns and returns true. The observer is told of the
/// searches, the roots, the mode and the rule that decided each variable.
bool PrepareEnvironment(Environment& environment, SetupObserver& observer = NoObserver());

/// TOVInitializeEnvironment, told to `observer`.
std::int32_t InitializeEnvironment(SetupObserver& observer);

}  // namespace tov

#endif
