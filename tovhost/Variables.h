// The variables the start-up reads and writes, and the tool's access to the
// process environment: through the library's own platform layer, so that the
// tool sees and changes what the library sees.
#ifndef TOVHOST_VARIABLES_H
#define TOVHOST_VARIABLES_H

#include <filesystem>
#include <optional>
#include <string>

namespace tovhost {

/// Read only by the start-up.
inline constexpr const char* kReadVariables[] = {"TEMP", "QUBSysNLSCoreLegacy"};

/// Written by the start-up, in the order it writes them.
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

std::optional<std::string> Lookup(const char* name);
void Assign(const std::string& name, const std::string& value);

/// Puts the directory first on the library search path ("PATH").
void PrependToSearchPath(const std::filesystem::path& directory);

}  // namespace tovhost

#endif
