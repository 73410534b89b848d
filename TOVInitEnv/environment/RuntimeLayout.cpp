#include "RuntimeLayout.h"

#include <utility>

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
  // Two levels up from the library directory, then the last component: the
  // library directory holds three backslashes or more.
  const std::size_t up1 = libraryDirectory.rfind(L'\\');
  const std::size_t up2 =
      up1 == std::wstring_view::npos || up1 == 0 ? std::wstring_view::npos : libraryDirectory.rfind(L'\\', up1 - 1);
  const std::size_t start =
      up2 == std::wstring_view::npos || up2 == 0 ? std::wstring_view::npos : libraryDirectory.rfind(L'\\', up2 - 1);
  if (start == std::wstring_view::npos) {
    return std::nullopt;
  }
  return AnchorPieces{libraryDirectory, libraryDirectory.substr(start + 1, up2 - start - 1)};
}

}  // namespace

NarrowConversion ProcessNarrowConversion() { return {platform::ToAnsiExact, platform::AnsiEncoding()}; }

std::optional<RuntimeLayout> DeriveRuntimeLayout(std::wstring_view anchorPath, const NarrowConversion& narrow) {
  const std::optional<AnchorPieces> pieces = SplitAnchorPath(anchorPath);
  if (!pieces) {
    return std::nullopt;
  }
  std::optional<std::string> libraryDirectory = narrow.toNarrow(pieces->libraryDirectory);
  std::optional<std::string> platformName = narrow.toNarrow(pieces->platformName);
  if (!libraryDirectory || !platformName) {
    return std::nullopt;
  }
  const platform::NarrowEncoding& encoding = narrow.encoding;
  RuntimeLayout layout;
  layout.platformName = std::string(BoundedText<kPlatformNameLimit>(*platformName, encoding).View());
  layout.fallbackRoot =
      std::string(BoundedText<kValueLimit>(*libraryDirectory, encoding).Append(kFallbackSuffix).View());
  // The file is named after the platform directory as found, before the cut.
  layout.configurationPath = std::string(
      BoundedText<kValueLimit>(*libraryDirectory, encoding).Append(kConfigurationPrefix).Append(*platformName).View());
  layout.libraryDirectory = std::move(*libraryDirectory);
  return layout;
}

}  // namespace tov
