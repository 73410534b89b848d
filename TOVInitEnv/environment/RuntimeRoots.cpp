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
// the first line feed, or 1023 characters when it is longer.
std::size_t HeaderLength(std::string_view bytes) {
  std::size_t position = 0;
  for (std::size_t taken = 0; taken < kValueBufferSize - 1 && position < bytes.size(); ++taken) {
    const bool crLf = bytes[position] == '\r' && position + 1 < bytes.size() && bytes[position + 1] == '\n';
    const bool lineFeed = crLf || bytes[position] == '\n';
    position += crLf ? 2 : 1;
    if (lineFeed) {
      break;
    }
  }
  return position;
}

}  // namespace

std::optional<RuntimeLayout> DeriveRuntimeLayout(std::string_view anchorPath) {
  const std::size_t fileNameStart = anchorPath.rfind('\\');
  if (fileNameStart == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view libraryDirectory = anchorPath.substr(0, fileNameStart);
  if (std::count(libraryDirectory.begin(), libraryDirectory.end(), '\\') < 3) {
    return std::nullopt;
  }
  // Two levels up from the library directory, then the last component.
  std::string_view above = libraryDirectory.substr(0, libraryDirectory.rfind('\\'));
  above = above.substr(0, above.rfind('\\'));
  const std::string_view platformName = above.substr(above.rfind('\\') + 1);

  RuntimeLayout layout;
  layout.libraryDirectory = std::string(libraryDirectory);
  layout.platformName = std::string(BoundedText<kPlatformNameBufferSize>(platformName).View());
  layout.fallbackRoot = std::string(BoundedText<kValueBufferSize>(libraryDirectory).Append(kFallbackSuffix).View());
  // The file is named after the platform directory as found, before the cut.
  layout.configurationPath = std::string(
      BoundedText<kValueBufferSize>(libraryDirectory).Append(kConfigurationPrefix).Append(platformName).View());
  return layout;
}

RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName) {
  // After the header CR LF needs no translation: CR and LF both end a root,
  // and the empty root between them gives nothing, as the single LF of text
  // mode. Every other byte, 0x1A and 0xFF among them, is an ordinary character.
  // An empty root (a blank line, ";;") would give "\" + platform name, which
  // names the top of the current drive; it is not a root, so it gives nothing.
  RuntimeRootList roots;
  const std::size_t size = fileBytes.size();
  std::size_t position = HeaderLength(fileBytes);
  while (position < size) {
    std::size_t end = position;
    while (end < size && !IsRootDelimiter(fileBytes[end])) {
      ++end;
    }
    // A root longer than the token buffer is cut into pieces that fill it; the
    // next piece starts with the next character, so nothing of the file is lost.
    // The last root counts also when no line end follows it.
    for (std::string_view rest = fileBytes.substr(position, end - position); !rest.empty();) {
      const std::string_view root = rest.substr(0, kValueBufferSize - 1);
      rest.remove_prefix(root.size());
      roots.emplace_back(BoundedText<kValueBufferSize>(root).Append("\\").Append(platformName).View());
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
  std::optional<RuntimeLayout> layout = DeriveRuntimeLayout(anchor.path);
  if (!layout) {
    return std::nullopt;
  }
  const std::optional<std::string> configuration = platform::ReadFileBytes(layout->configurationPath);
  if (!configuration) {
    return RuntimeRootList{std::move(layout->fallbackRoot)};
  }
  return ReadRuntimeRoots(*configuration, layout->platformName);
}

}  // namespace tov
