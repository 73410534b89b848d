// Where the installation's files lie, worked out from the path of the anchor
// library alone.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMELAYOUT_H
#define TOVINITENV_ENVIRONMENT_RUNTIMELAYOUT_H

#include <optional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace tov {

/// How wide text becomes narrow: the conversion, and how the narrow text makes
/// characters of bytes (for cuts at whole characters).
struct NarrowConversion {
  std::optional<std::string> (*toNarrow)(std::wstring_view wide);
  platform::NarrowEncoding encoding;
};

/// The process's own: the ANSI code page on Windows.
NarrowConversion ProcessNarrowConversion();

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

/// Derives the layout from the anchor's full path as the search returns it
/// (wide): the directories are cut there, where a backslash is a backslash,
/// and each piece is then converted to narrow. Nothing when the library
/// directory holds fewer than three backslashes (no platform directory can be
/// named then) or when a piece has no exact narrow form. The cuts to 255 and
/// 1023 bytes end on whole characters.
std::optional<RuntimeLayout> DeriveRuntimeLayout(std::wstring_view anchorPath, const NarrowConversion& narrow);

}  // namespace tov

#endif
