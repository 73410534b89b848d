// The runtime root list: where the runtime's directories lie, worked out from
// the location of the anchor library and the install configuration file.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMEROOTS_H
#define TOVINITENV_ENVIRONMENT_RUNTIMEROOTS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

/// The library whose location defines the installation.
inline constexpr char kAnchorLibrary[] = "KRENBrio.dll";

/// Runtime directories in the order found; duplicates are kept.
using RuntimeRootList = std::vector<std::string>;

/// What the anchor library's path says about the installation. For the anchor
/// D:\Inst\P\code\bin\KRENBrio.dll:
///   libraryDirectory   D:\Inst\P\code\bin
///   platformName       P (the directory two levels above, cut to 255)
///   fallbackRoot       D:\Inst\P\code\bin\..\..
///   configurationPath  D:\Inst\P\code\bin\..\..\..\Install_config_P
struct RuntimeLayout {
  std::string libraryDirectory;
  std::string platformName;
  std::string fallbackRoot;
  std::string configurationPath;
};

/// Derives the layout from the anchor's full path, or nothing when its
/// library directory holds fewer than three backslashes (no platform
/// directory can be named then).
std::optional<RuntimeLayout> DeriveRuntimeLayout(std::string_view anchorPath);

/// Reads the install configuration from the file's bytes. The first line is a
/// header and is skipped (at most 1023 characters of it; the rest of a longer
/// one is read as roots). After it, each root ends at a line feed, a carriage
/// return, ";" or NUL, or when it reaches 1023 characters; CR LF counts as one
/// line feed. Each non-empty root becomes root + "\" + platformName, cut to
/// 1023 characters; a last root without a line end counts too.
RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName);

/// Finds the anchor library and builds the list: the roots of the install
/// configuration file when it can be read, otherwise the fallback root alone.
/// Nothing when the anchor is not usable (not found, its path too long or not
/// convertible, too few directory levels).
std::optional<RuntimeRootList> CollectRuntimeRoots();

}  // namespace tov

#endif
