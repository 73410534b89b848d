#include "RuntimeRoots.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#define TOV_SSE2 1
#include <emmintrin.h>
#endif
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include "Limits.h"
#include "platform/Platform.h"

namespace tov {
namespace {

constexpr std::string_view kFallbackSuffix = "\\..\\..";
constexpr std::string_view kConfigurationPrefix = "\\..\\..\\..\\Install_config_";

// Whether each byte of the word is zero, in its high bit (the classic test: a
// zero byte borrows from its high bit). A byte above a zero one may be marked
// too, by the borrow; the lowest mark is always exact.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// The index of the lowest set bit of a word that is not zero.
inline unsigned LowestSetBit(std::uint64_t word) {
#if defined(_MSC_VER)
  unsigned long index = 0;
  _BitScanForward64(&index, word);
  return static_cast<unsigned>(index);
#else
  return static_cast<unsigned>(__builtin_ctzll(word));
#endif
}

inline bool IsRootDelimiter(char c) { return c == '\n' || c == '\r' || c == ';' || c == '\0'; }

// The position of the next delimiter at or after `position`, or the size.
// Sixteen bytes at a time where SSE2 is there (every x86-64 processor), then
// eight at a time: a word holds a delimiter when one of its bytes equals LF,
// CR, ";" or NUL, and the lowest marked byte (the first, read as a
// little-endian word) is the first of them.
inline std::size_t NextDelimiter(const char* data, std::size_t position, std::size_t size) {
#if defined(TOV_SSE2)
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i nul = _mm_setzero_si128();
  while (position + 16 <= size) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeed), _mm_cmpeq_epi8(chunk, carriageReturn)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, semicolon), _mm_cmpeq_epi8(chunk, nul)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (mask != 0) {
      return position + LowestSetBit(mask);
    }
    position += 16;
  }
#endif
#if defined(__BYTE_ORDER__)  // MSVC's targets are all little-endian
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word must be its lowest");
#endif
  while (position + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, data + position, sizeof word);
    const std::uint64_t found = ZeroBytes(word) | ZeroBytes(word ^ (kOnes * '\n')) | ZeroBytes(word ^ (kOnes * '\r')) |
                                ZeroBytes(word ^ (kOnes * ';'));
    if (found != 0) {
      return position + LowestSetBit(found) / 8;
    }
    position += 8;
  }
  while (position < size && !IsRootDelimiter(data[position])) {
    ++position;
  }
  return position;
}

// The bytes the header line takes, read as into a 1024-character line buffer
// in the C runtime's text mode (CR LF reads as one LF): up to and including
// the first line feed, or 1023 characters when it is longer, ending on a whole
// character; and whether a line feed ended it.
struct HeaderEnd {
  std::size_t length;
  bool atLineFeed;
};

HeaderEnd FindHeaderEnd(std::string_view bytes, const platform::NarrowEncoding& encoding) {
  std::size_t position = 0;
  for (std::size_t taken = 0; taken < kValueBufferSize - 1 && position < bytes.size();) {
    const bool crLf = bytes[position] == '\r' && position + 1 < bytes.size() && bytes[position + 1] == '\n';
    if (crLf || bytes[position] == '\n') {
      return {position + (crLf ? 2 : 1), true};
    }
    const std::size_t length = CharacterLength(encoding, bytes, position);
    if (taken + length > kValueBufferSize - 1) {
      break;
    }
    taken += length;
    position += length;
  }
  return {position, false};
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
                                     std::size_t installPathLimit, RootObserver* observer)
    : platformName_(platformName),
      suffix_("\\" + platformName_),
      encoding_(encoding),
      installPathBound_(installPathLimit == SIZE_MAX ? SIZE_MAX : installPathLimit + 1),
      observer_(observer) {}

void RuntimeRootReader::SizeFor(std::size_t size) {
  // Sized for a root per 16 bytes of the file: the entries hold the file's
  // bytes and a suffix each, the suffixes together no more than the file's
  // size again. A list that outgrows that grows as usual. Once the entries
  // pass the limit reading stops: no more than that is reserved.
  std::size_t entries = size / 16 + 1;
  std::size_t text = size + std::min(entries * suffix_.size(), size);
  if (installPathBound_ != SIZE_MAX) {
    entries = std::min(entries, installPathBound_ / 2 + 1);
    text = std::min(text, installPathBound_ + kValueBufferSize);
  }
  roots_.reserve(entries, text);
}

bool RuntimeRootReader::Feed(std::string_view bytes) {
  if (settled_) {
    return false;
  }
  // The list is sized by the first piece: a file given whole is that piece,
  // most files read in pieces are one piece, and the limit bounds what a
  // larger one can add before reading stops.
  if (fed_ == 0) {
    SizeFor(bytes.size());
  }
  // The bytes are read where they lie; only what a later piece completes (a
  // header, a root's unfinished tail) is kept.
  std::size_t used = 0;
  if (pending_.empty()) {
    used = Consume(bytes, fed_, false);
    if (used > 0) {
      crBeforePending_ = bytes[used - 1] == '\r';
    }
    pending_.assign(bytes.data() + used, bytes.size() - used);
  } else {
    const std::size_t pendingOffset = fed_ - pending_.size();
    pending_.append(bytes.data(), bytes.size());
    used = Consume(pending_, pendingOffset, false);
    if (used > 0) {
      crBeforePending_ = pending_[used - 1] == '\r';
    }
    pending_.erase(0, used);
  }
  fed_ += bytes.size();
  if (settled_) {
    pending_.clear();  // nothing after the stop is read
  }
  return !settled_;
}

RuntimeRootList RuntimeRootReader::Finish() {
  if (!settled_) {
    Consume(pending_, fed_ - pending_.size(), true);
  }
  pending_.clear();
  return std::move(roots_);
}

std::size_t RuntimeRootReader::AddCut(std::string_view root) {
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
  return root.size() + separator.size() + platform.size();
}

inline bool RuntimeRootReader::Added(std::size_t offset, std::size_t length, std::size_t entryLength,
                                     bool pieceOfLonger) {
  if (observer_ != nullptr) {
    observer_->Root(offset, length, pieceOfLonger);
  }
  // "ZELInstallPath" holds each entry as it is, joined by ";": the shortest of
  // the thirteen. Once it passes the limit, every one of them does. Counted
  // here with a separator after every entry, against the limit + 1.
  installPathLength_ += entryLength + 1;
  if (installPathLength_ > installPathBound_) {
    settled_ = true;
    if (observer_ != nullptr) {
      observer_->Stopped(offset + length);
    }
    return false;
  }
  return true;
}

std::size_t RuntimeRootReader::ConsumeLongToken(std::string_view bytes, std::size_t offset, std::size_t position,
                                                std::size_t end, bool complete) {
  // A root longer than the token buffer is cut into pieces that fill it; the
  // next piece starts with the next character, so nothing of the file is
  // lost. A piece is taken before its root ends once the bytes that decide
  // where it ends (one more character) are there. Every piece of the token is
  // marked as one, the last one too.
  std::string_view rest = bytes.substr(position, end - position);
  while (!rest.empty() && (complete || rest.size() >= kValueBufferSize + 4)) {
    const std::string_view root = rest.substr(0, WholeCharacterPrefix(encoding_, rest, kValueBufferSize - 1));
    const bool pieceOfLonger = inLongToken_ || root.size() < rest.size();
    rest.remove_prefix(root.size());
    inLongToken_ = !rest.empty();
    if (!Added(offset + position, root.size(), AddCut(root), pieceOfLonger)) {
      return end;
    }
    position += root.size();
  }
  return position;
}

std::size_t RuntimeRootReader::Consume(std::string_view bytes, std::size_t offset, bool atEnd) {
  // The header is judged once its line feed is there (the characters before
  // it are then whole), or else once enough bytes are there to see where it
  // is cut: 1023 bytes, a CR LF, and the bytes of one more character.
  constexpr std::size_t kHeaderWindow = kValueBufferSize + 8;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t position = 0;
  if (!headerSkipped_) {
    // Until then nothing is consumed: the bytes are the file's, and those
    // before fed_ left the header to be judged later, which only a new line
    // feed or a full window changes. Small pieces are not scanned over again.
    const bool judged = atEnd || size >= kHeaderWindow;
    const bool newLineFeed = size > fed_ && std::memchr(data + fed_, '\n', size - fed_) != nullptr;
    if (!judged && !newLineFeed) {
      return 0;
    }
    const HeaderEnd header = FindHeaderEnd(bytes, encoding_);
    if (!judged && !header.atLineFeed) {
      return 0;
    }
    position = header.length;
    headerSkipped_ = true;
    if (observer_ != nullptr) {
      observer_->Header(position);
    }
  } else if (inLongToken_) {
    // The pieces of a long token begun in an earlier piece of the file.
    const std::size_t end = NextDelimiter(data, position, size);
    if (end == size && !atEnd) {
      return ConsumeLongToken(bytes, offset, position, end, false);
    }
    ConsumeLongToken(bytes, offset, position, end, true);
    position = end + 1;
  }
  // After the header CR LF needs no translation: CR and LF both end a root,
  // and the empty root between them gives nothing, as the single LF of text
  // mode. Every other byte, 0x1A and 0xFF among them, is an ordinary character.
  // An empty root (a blank line, ";;") would give "\" + platform name, which
  // names the top of the current drive; it is not a root, so it gives nothing.
  // Most roots are shorter than an entry less the suffix: the entry is then
  // the root and the suffix, uncut.
  const std::size_t longestUncut = suffix_.size() < kValueBufferSize - 1 ? kValueBufferSize - 1 - suffix_.size() : 0;
  while (position < size && !settled_) {
    const std::size_t end = NextDelimiter(data, position, size);
    const std::size_t length = end - position;
    if (end == size && !atEnd) {
      // The token goes on in the next piece: only its whole pieces are read.
      return length >= kValueBufferSize + 4 ? ConsumeLongToken(bytes, offset, position, end, false) : position;
    }
    // The last root counts also when no line end follows it.
    if (length - 1 < longestUncut) {  // 1 byte or more, and the suffix fits
      roots_.push_back(bytes.substr(position, length), suffix_);
      if (!Added(offset + position, length, length + suffix_.size(), false)) {
        break;
      }
    } else if (length == 0) {
      const bool lineFeedOfCrLf = data[end] == '\n' && (end > 0 ? data[end - 1] == '\r' : crBeforePending_);
      if (observer_ != nullptr && !lineFeedOfCrLf) {
        observer_->EmptyToken(offset + end);
      }
    } else if (length < kValueBufferSize) {
      if (!Added(offset + position, length, AddCut(bytes.substr(position, length)), false)) {
        break;
      }
    } else {
      ConsumeLongToken(bytes, offset, position, end, true);
    }
    position = end + 1;
  }
  return std::min(position, size);
}

RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding, std::size_t installPathLimit,
                                 RootObserver* observer) {
  RuntimeRootReader reader(platformName, encoding, installPathLimit, observer);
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
