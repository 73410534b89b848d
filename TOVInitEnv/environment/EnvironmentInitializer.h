// The one-time preparation of the process environment.
#ifndef TOVINITENV_ENVIRONMENT_ENVIRONMENTINITIALIZER_H
#define TOVINITENV_ENVIRONMENT_ENVIRONMENTINITIALIZER_H

#include <cstdint>
#include <string_view>

#include "Limits.h"
#include "platform/Platform.h"

namespace tov {

class SetupTrace;

/// Read by the set-up and not written.
inline constexpr const char* kReadVariables[] = {"TEMP", "QUBSysNLSCoreLegacy"};

/// Written by the set-up, in the order it writes them.
inline constexpr const char* kWrittenVariables[] = {
    "ZELDefaultEnvironment",
    "ZELInstallPath",
    "ZELDllPath",
    "ZELReffilesPath",
    "ZELICPath",
    "ZELDictionaryPath",
    "ZELMsgCatalogPath",
    "ZELFontPath",
    "ZELFeatureCatalogPath",
    "ZELCommandPath",
    "ZELGraphicPath",
    "ZELDefaultCollectionStandard",
    "ZELReferenceSettingPath",
    "ZELUserSettingPath",
    "ZELTemp",
    "QUBSysIRManagementActivation",
    "KREN_USE_DEFAULT_LCID",
    "QUBDebugBreakOff",
    "ZELForceNotCertifiedGraphics",
    "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP",
    "ZELVisNoGraphicalAPI",
    "ICM_DO_NOT_CREATE_PROTOCOL",
};

/// The library whose presence on the search path marks a complete installation.
inline constexpr char kInstallMarkerLibrary[] = "VorlanBrioInstall.dll";

/// True when the install-marker library is on the library search path (a path
/// too long for the search buffer still counts). Searches afresh each call,
/// telling the trace when there is one.
bool IsInstallMarkerPresent(SetupTrace* trace = nullptr);

/// Assigns name=value, the value cut to 1023 bytes and the whole text to 1279,
/// each cut at a whole character of `encoding`, unless keepExisting is set and
/// the variable is defined. `name` is terminated at its end (a literal or a
/// string's text). Returns true when an assignment was made and accepted.
bool AssignVariable(platform::Environment& environment, std::string_view name, std::string_view value,
                    bool keepExisting, const platform::NarrowEncoding& encoding = kSingleByteEncoding);

/// Everything TOVInitializeEnvironment does once it has found the environment
/// not yet prepared: returns false, having assigned nothing, when "TEMP" is not
/// defined; otherwise assigns and returns true. The trace, when there is one,
/// is told of the searches, the roots and the mode.
bool PrepareEnvironment(platform::Environment& environment, SetupTrace* trace = nullptr);

/// TOVInitializeEnvironment, traced when `trace` is given.
std::int32_t InitializeEnvironment(SetupTrace* trace);

}  // namespace tov

#endif
