#include "RuntimeLayout.h"

#include <algorithm>

#include "Limits.h"

namespace tov {
namespace {

constexpr std::string_view kFallbackSuffix = "\\..\\..";
constexpr std::string_view kConfigurationPrefix = "\\..\\..\\..\\Install_config_";

// "D:\Inst\P\code\bin\KRENBrio.dll": the library directory and the name of
// the directory two levels above it, cut where the wide path has backslashes.
struct AnchorPieces {
  std::wstring_view libraryDirectory;
  std::wstring_view platformName;
};

std::optional<AnchorPieces> SplitAnchorPath(std::wstring_view anchorPath) {
  const std::size_t fileNameStart = anchorPath.rfind(L'\\');
  if (fileNameStart == std::wstring_view::npos) {
    return std::nullopt;
  }
  const std::wstring_view libraryDirectory = anchorPath.substr(0, fileNameStart);
  if (std::count(libraryDirectory.begin(), libraryDirectory.end(), L'\\') < 3) {
    return std::nullopt;
  }
  // Two levels up from the library directory, then the last component.
  std::wstring_view above = libraryDirectory.substr(0, libraryDirectory.rfind(L'\\'));
  above = above.substr(0, above.rfind(L'\\'));
  return AnchorPieces{libraryDirectory, above.substr(above.rfind(L'\\') + 1)};
}

}  // namespace

NarrowConversion ProcessNarrowConversion() { return {platform::ToAnsiExact, platform::AnsiEncoding()}; }

std::optional<RuntimeLayout> DeriveRuntimeLayout(std::wstring_view anchorPath, const NarrowConversion& narrow) {
  const std::optional<AnchorPieces> pieces = SplitAnchorPath(anchorPath);
  if (!pieces) {
    return std::nullopt;
  }
  std::optional<std::string> libraryDirectory = narrow.toNarrow(pieces->libraryDirectory);
  const std::optional<std::string> platformName = narrow.toNarrow(pieces->platformName);
  if (!libraryDirectory || !platformName) {
    return std::nullopt;
  }
  const platform::NarrowEncoding& encoding = narrow.encoding;
  RuntimeLayout layout;
  layout.platformName = std::string(BoundedText<kPlatformNameBufferSize>(*platformName, encoding).View());
  layout.fallbackRoot =
      std::string(BoundedText<kValueBufferSize>(*libraryDirectory, encoding).Append(kFallbackSuffix).View());
  // The file is named after the platform directory as found, before the cut.
  layout.configurationPath = std::string(BoundedText<kValueBufferSize>(*libraryDirectory, encoding)
                                             .Append(kConfigurationPrefix)
                                             .Append(*platformName)
                                             .View());
  layout.libraryDirectory = std::move(*libraryDirectory);
  return layout;
}

}  // namespace tov
