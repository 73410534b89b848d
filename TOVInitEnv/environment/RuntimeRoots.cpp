#include "RuntimeRoots.h"

#include <algorithm>

#include "Limits.h"
#include "platform/Platform.h"

namespace tov {
namespace {

constexpr std::string_view kFallbackSuffix = "\\..\\..";
constexpr std::string_view kConfigurationPrefix = "\\..\\..\\..\\Install_config_";

bool IsRootDelimiter(char c) { return c == '\n' || c == '\r' || c == ';' || c == '\0'; }

// The bytes the header line takes, read as into a 1024-character line buffer
// in the C runtime's text mode (CR LF reads as one LF): up to and including
// the first line feed, or 1023 characters when it is longer, ending on a whole
// character.
std::size_t HeaderLength(std::string_view bytes, const platform::NarrowEncoding& encoding) {
  std::size_t position = 0;
  for (std::size_t taken = 0; taken < kValueBufferSize - 1 && position < bytes.size();) {
    const bool crLf = bytes[position] == '\r' && position + 1 < bytes.size() && bytes[position + 1] == '\n';
    const bool lineFeed = crLf || bytes[position] == '\n';
    if (crLf || lineFeed) {
      return position + (crLf ? 2 : 1);
    }
    const std::size_t length = CharacterLength(encoding, bytes, position);
    if (taken + length > kValueBufferSize - 1) {
      break;
    }
    taken += length;
    position += length;
  }
  return position;
}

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
  const std::optional<std::string> libraryDirectory = narrow.toNarrow(pieces->libraryDirectory);
  const std::optional<std::string> platformName = narrow.toNarrow(pieces->platformName);
  if (!libraryDirectory || !platformName) {
    return std::nullopt;
  }
  const platform::NarrowEncoding& encoding = narrow.encoding;
  RuntimeLayout layout;
  layout.libraryDirectory = *libraryDirectory;
  layout.platformName = std::string(BoundedText<kPlatformNameBufferSize>(*platformName, encoding).View());
  layout.fallbackRoot =
      std::string(BoundedText<kValueBufferSize>(*libraryDirectory, encoding).Append(kFallbackSuffix).View());
  // The file is named after the platform directory as found, before the cut.
  layout.configurationPath = std::string(BoundedText<kValueBufferSize>(*libraryDirectory, encoding)
                                             .Append(kConfigurationPrefix)
                                             .Append(*platformName)
                                             .View());
  return layout;
}

RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding) {
  // After the header CR LF needs no translation: CR and LF both end a root,
  // and the empty root between them gives nothing, as the single LF of text
  // mode. Every other byte, 0x1A and 0xFF among them, is an ordinary character.
  // An empty root (a blank line, ";;") would give "\" + platform name, which
  // names the top of the current drive; it is not a root, so it gives nothing.
  RuntimeRootList roots;
  const std::size_t size = fileBytes.size();
  std::size_t position = HeaderLength(fileBytes, encoding);
  while (position < size) {
    std::size_t end = position;
    while (end < size && !IsRootDelimiter(fileBytes[end])) {
      ++end;
    }
    // A root longer than the token buffer is cut into pieces that fill it; the
    // next piece starts with the next character, so nothing of the file is lost.
    // The last root counts also when no line end follows it.
    for (std::string_view rest = fileBytes.substr(position, end - position); !rest.empty();) {
      const std::string_view root = rest.substr(0, WholeCharacterPrefix(encoding, rest, kValueBufferSize - 1));
      rest.remove_prefix(root.size());
      roots.emplace_back(BoundedText<kValueBufferSize>(root, encoding).Append("\\").Append(platformName).View());
    }
    position = end + 1;
  }
  return roots;
}

std::optional<RuntimeRootList> CollectRuntimeRoots() {
  const platform::SearchResult anchor = platform::SearchLibrary(kAnchorLibrary);
  if (anchor.status != platform::SearchStatus::kFound) {
    return std::nullopt;
  }
  const NarrowConversion narrow = ProcessNarrowConversion();
  std::optional<RuntimeLayout> layout = DeriveRuntimeLayout(anchor.path, narrow);
  if (!layout) {
    // A path the code page cannot hold may still have a short form that it
    // can; the layout rules then run on that form.
    if (const std::optional<std::wstring> shortForm = platform::ShortPathForm(anchor.path)) {
      layout = DeriveRuntimeLayout(*shortForm, narrow);
    }
  }
  if (!layout) {
    return std::nullopt;
  }
  const std::optional<std::string> configuration = platform::ReadFileBytes(layout->configurationPath);
  if (!configuration) {
    return RuntimeRootList{std::move(layout->fallbackRoot)};
  }
  return ReadRuntimeRoots(*configuration, layout->platformName, narrow.encoding);
}

}  // namespace tov
