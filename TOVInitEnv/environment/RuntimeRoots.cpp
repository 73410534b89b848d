#include "RuntimeRoots.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "Limits.h"
#include "platform/Platform.h"

namespace tov {
namespace {

constexpr std::string_view kFallbackSuffix = "\\..\\..";
constexpr std::string_view kConfigurationPrefix = "\\..\\..\\..\\Install_config_";

// The bytes that end a root: LF, CR, ";" and NUL, as a table.
constexpr std::array<bool, 256> kRootDelimiters = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {'\n', '\r', ';', '\0'}) {
    table[c] = true;
  }
  return table;
}();

// Whether any byte of the word is zero (the classic test: a byte that is zero
// borrows from its high bit).
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// The position of the next delimiter at or after `position`, or the size.
// Eight bytes at a time: a word holds a delimiter when one of its bytes equals
// LF, CR, ";" or NUL.
std::size_t NextDelimiter(std::string_view bytes, std::size_t position) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  while (position + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, data + position, sizeof word);
    const std::uint64_t found = ZeroBytes(word) | ZeroBytes(word ^ (kOnes * '\n')) | ZeroBytes(word ^ (kOnes * '\r')) |
                                ZeroBytes(word ^ (kOnes * ';'));
    if (found != 0) {
      break;
    }
    position += 8;
  }
  while (position < size && !kRootDelimiters[data[position]]) {
    ++position;
  }
  return position;
}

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

RuntimeRootReader::RuntimeRootReader(std::string_view platformName, const platform::NarrowEncoding& encoding,
                                     std::size_t installPathLimit)
    : platformName_(platformName), encoding_(encoding), installPathLimit_(installPathLimit) {}

bool RuntimeRootReader::Feed(std::string_view bytes) {
  if (settled_) {
    return false;
  }
  // The bytes are read where they lie; only what a later piece completes (a
  // header, a root's unfinished tail) is kept.
  if (pending_.empty()) {
    const std::size_t used = Consume(bytes, false);
    pending_.assign(bytes.data() + used, bytes.size() - used);
  } else {
    pending_.append(bytes.data(), bytes.size());
    pending_.erase(0, Consume(pending_, false));
  }
  return !settled_;
}

RuntimeRootList RuntimeRootReader::Finish() {
  if (!settled_) {
    Consume(pending_, true);
  }
  pending_.clear();
  return std::move(roots_);
}

void RuntimeRootReader::Add(std::string_view root) {
  // root + "\\" + platform name, cut to 1023 bytes at a whole character: the
  // root itself fits (it was cut so), and the cut ends the entry.
  std::size_t room = kValueBufferSize - 1 - root.size();
  const std::string_view separator = room > 0 ? std::string_view("\\") : std::string_view();
  room -= separator.size();
  const std::string_view platform =
      separator.empty()
          ? std::string_view()
          : std::string_view(platformName_).substr(0, WholeCharacterPrefix(encoding_, platformName_, room));
  roots_.push_back(root, separator, platform);
  // "ZELInstallPath" holds each entry as it is, joined by ";": the shortest of
  // the thirteen. Once it passes the limit, every one of them does.
  installPathLength_ += roots_.back().size() + (roots_.size() > 1 ? 1 : 0);
  settled_ = installPathLength_ > installPathLimit_;
}

std::size_t RuntimeRootReader::Consume(std::string_view bytes, bool atEnd) {
  // The header is judged once enough bytes are there to see its end: at most
  // 1023 bytes, a CR LF, and the bytes of one more character.
  constexpr std::size_t kHeaderWindow = kValueBufferSize + 8;
  std::size_t position = 0;
  if (!headerSkipped_) {
    if (!atEnd && bytes.size() < kHeaderWindow) {
      return 0;
    }
    position = HeaderLength(bytes, encoding_);
    headerSkipped_ = true;
  }
  // After the header CR LF needs no translation: CR and LF both end a root,
  // and the empty root between them gives nothing, as the single LF of text
  // mode. Every other byte, 0x1A and 0xFF among them, is an ordinary character.
  // An empty root (a blank line, ";;") would give "\" + platform name, which
  // names the top of the current drive; it is not a root, so it gives nothing.
  while (position < bytes.size() && !settled_) {
    const std::size_t end = NextDelimiter(bytes, position);
    const bool complete = end < bytes.size() || atEnd;
    // A root longer than the token buffer is cut into pieces that fill it; the
    // next piece starts with the next character, so nothing of the file is
    // lost. A piece is taken before its root ends once the bytes that decide
    // where it ends (one more character) are there. The last root counts also
    // when no line end follows it.
    std::string_view rest = bytes.substr(position, end - position);
    while (!rest.empty() && !settled_ && (complete || rest.size() >= kValueBufferSize + 4)) {
      const std::string_view root = rest.substr(0, WholeCharacterPrefix(encoding_, rest, kValueBufferSize - 1));
      rest.remove_prefix(root.size());
      Add(root);
    }
    if (!complete) {
      position = end - rest.size();
      break;
    }
    position = end + 1;
  }
  return std::min(position, bytes.size());
}

RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding, std::size_t installPathLimit) {
  RuntimeRootReader reader(platformName, encoding, installPathLimit);
  reader.Feed(fileBytes);
  return reader.Finish();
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
  // Read in pieces, and no further than it can matter: once "ZELInstallPath"
  // is longer than the environment holds, every path variable is, and the
  // outcome is fixed whatever the rest of the file holds.
  RuntimeRootReader reader(layout->platformName, narrow.encoding, platform::kEnvironmentValueBufferSize - 1);
  if (!platform::ReadFileInPieces(layout->configurationPath,
                                  [&reader](std::string_view piece) { return reader.Feed(piece); })) {
    return RuntimeRootList{layout->fallbackRoot};
  }
  return reader.Finish();
}

}  // namespace tov
