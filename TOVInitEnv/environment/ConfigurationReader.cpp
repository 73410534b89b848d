#include "ConfigurationReader.h"

#include <algorithm>
#include <cstring>

#include "Limits.h"

namespace tov {
namespace {

// The bytes that end a root: '\n', '\r', ';' and NUL.
// The first three as a C string for strspn, which stops at a NUL anyway.
constexpr char kDelimitersBeforeNul[] = "\n\r;";
// A run of delimiters is passed this many bytes at a time.
constexpr std::size_t kSkipBlockSize = 4096;

inline bool IsDelimiter(char c) { return c == '\n' || c == '\r' || c == ';' || c == '\0'; }

}  // namespace

// The next delimiter in bytes read from front to back. Each of the four is
// looked for with memchr only once the reading has passed its last place, so
// that each byte is searched at most once for each, and a delimiter that the
// bytes do not hold costs one search. The line feed, which ends most roots, is
// kept apart from the other three, whose nearest is asked again only once the
// reading has passed it. (The loop of ordinary roots looks for line feeds
// itself, up to the nearest other delimiter; the bytes it searched last may be
// searched once more when it hands over.)
class RuntimeRootReader::DelimiterFinder {
 public:
  DelimiterFinder(const char* data, std::size_t size, std::size_t from) : data_(data), size_(size) {
    lineFeed_ = Find('\n', from);
    for (std::size_t k = 0; k < sizeof kOthers; ++k) {
      others_[k] = Find(kOthers[k], from);
    }
    nearestOther_ = std::min(std::min(others_[0], others_[1]), others_[2]);
  }
  /// The place of the first delimiter at or after `from`, or the size.
  std::size_t Next(std::size_t from) {
    if (lineFeed_ < from) {
      lineFeed_ = Find('\n', from);
    }
    return std::min(lineFeed_, NearestOther(from));
  }
  /// The same for the delimiters other than the line feed.
  std::size_t NearestOther(std::size_t from) {
    if (nearestOther_ < from) {
      for (std::size_t k = 0; k < sizeof kOthers; ++k) {
        others_[k] = others_[k] < from ? Find(kOthers[k], from) : others_[k];
      }
      nearestOther_ = std::min(std::min(others_[0], others_[1]), others_[2]);
    }
    return nearestOther_;
  }

 private:
  static constexpr char kOthers[] = {'\r', ';', '\0'};
  std::size_t Find(char delimiter, std::size_t from) const {
    const void* found = std::memchr(data_ + from, delimiter, size_ - from);
    return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data_) : size_;
  }

  const char* data_;
  std::size_t size_;
  std::size_t lineFeed_;
  std::size_t others_[sizeof kOthers];
  std::size_t nearestOther_;
};

namespace {

constexpr std::size_t kRootLimit = kValueLimit - 1;
// The bytes that decide where a root of a longer token is cut: 1023, and up to
// three more of the character that may straddle the cut.
constexpr std::size_t kRootWindow = kRootLimit + 4;
// The bytes that decide where the header ends: 1023, a CR LF, and one more
// character.
constexpr std::size_t kHeaderWindow = kValueLimit + 8;
// The file is taken into the unread bytes this much at a time, so that little
// is copied past the place where reading stops.
constexpr std::size_t kChunkSize = 4096;

// The bytes the header line takes, read as into a 1024-character line buffer
// in the C runtime's text mode (CR LF reads as one LF): up to and including
// the first line feed, or 1023 characters when it is longer, ending on a whole
// character; and whether a line feed ended it.
struct HeaderEnd {
  std::size_t length;
  bool atLineFeed;
};

HeaderEnd FindHeaderEnd(std::string_view bytes, const platform::NarrowEncoding& encoding) {
  // The usual header ends at a line feed well before the cut: no character
  // takes a CR or LF as one of its later bytes, so the characters before it
  // need not be told apart.
  const void* found = std::memchr(bytes.data(), '\n', std::min(bytes.size(), kRootLimit + 1));
  if (found != nullptr) {
    const auto lineFeed = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    const std::size_t lineEnd = lineFeed > 0 && bytes[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
    if (lineEnd < kRootLimit) {
      return {lineFeed + 1, true};
    }
  }
  std::size_t position = 0;
  for (std::size_t taken = 0; taken < kRootLimit && position < bytes.size();) {
    const bool crLf = bytes[position] == '\r' && position + 1 < bytes.size() && bytes[position + 1] == '\n';
    if (crLf || bytes[position] == '\n') {
      return {position + (crLf ? 2 : 1), true};
    }
    const std::size_t length = CharacterLength(encoding, bytes, position);
    if (taken + length > kRootLimit) {
      break;
    }
    taken += length;
    position += length;
  }
  return {position, false};
}

}  // namespace

RuntimeRootReader::RuntimeRootReader(std::string_view platformName, const platform::NarrowEncoding& encoding,
                                     const ReadBounds& bounds, RootObserver* observer)
    : encoding_(encoding),
      installPathBound_(bounds.installPath == SIZE_MAX ? SIZE_MAX : bounds.installPath + 1),
      byteLimit_(bounds.bytes),
      observer_(observer) {
  suffix_.reserve(1 + platformName.size());
  suffix_.append(1, '\\').append(platformName);
}

bool RuntimeRootReader::Feed(std::string_view bytes) {
  if (stopped_) {
    return false;
  }
  if (fed_ == 0) {
    // Sized by the first piece, which is the whole file when it is given
    // whole: a root per 16 bytes, each with its suffix, and no more than the
    // limit lets through before reading stops.
    const std::size_t size = std::min(bytes.size(), byteLimit_);
    std::size_t entries = size / 16 + 1;
    std::size_t text = size + std::min(entries * suffix_.size(), size);
    if (installPathBound_ != SIZE_MAX) {
      entries = std::min(entries, installPathBound_ / 2 + 1);
      text = std::min(text, installPathBound_ + kValueLimit);
    }
    roots_.reserve(entries, text);
  }
  // Reading stops once the bound is reached, without a look at what follows:
  // the root that ends there may go on, and gives nothing.
  const bool pastBound = bytes.size() >= byteLimit_ - fed_;
  if (pastBound) {
    bytes = bytes.substr(0, byteLimit_ - fed_);
  }
  fed_ += bytes.size();
  while (!bytes.empty() && !stopped_) {
    if (unread_.empty()) {
      // Nothing is left over from the pieces before: the piece is read where
      // it lies, and only the start of a token (or of the header) that goes
      // on in the next piece is kept.
      const std::size_t read = Read(bytes.data(), bytes.size(), false);
      Consumed(bytes.data(), read);
      if (!stopped_ && read < bytes.size()) {
        unread_.assign(bytes.data() + read, bytes.size() - read);
      }
      break;
    }
    // The bytes left over go on with the new ones up to the first delimiter
    // among them, which ends what was left over, so that the rest of the
    // piece can be read where it lies.
    const std::size_t count = std::min(FirstDelimiterEnd(bytes), kChunkSize);
    unread_.append(bytes.data(), count);
    bytes.remove_prefix(count);
    const std::size_t read = Read(unread_.data(), unread_.size(), false);
    Consumed(unread_.data(), read);
    unread_.erase(0, read);
  }
  if (stopped_) {
    unread_.clear();  // nothing after the stop is read
  } else if (pastBound) {
    stopped_ = true;
    unread_.clear();
    if (observer_ != nullptr) {
      observer_->ByteBoundReached(base_);
    }
  }
  return !stopped_;
}

std::size_t RuntimeRootReader::FirstDelimiterEnd(std::string_view bytes) {
  const std::size_t size = std::min(bytes.size(), kChunkSize);
  std::size_t end = 0;
  while (end < size && !IsDelimiter(bytes[end])) {
    ++end;
  }
  return end < size ? end + 1 : size;
}

void RuntimeRootReader::Consumed(const char* data, std::size_t read) {
  if (read > 0) {
    before_ = data[read - 1];
    base_ += read;
  }
}

RuntimeRootList RuntimeRootReader::Finish() {
  // Once the header is read, nothing left over means nothing more to read.
  if (!stopped_ && (!unread_.empty() || !headerRead_)) {
    Read(unread_.data(), unread_.size(), true);
  }
  unread_.clear();
  return std::move(roots_);
}

std::size_t RuntimeRootReader::AddCutEntry(std::string_view root) {
  // Cut to 1023 bytes on a whole character of root + "\" + platform name: a
  // lead byte that ends the root takes the "\" as its second byte there, and
  // a cut between the two would leave it to swallow the ";" after the entry.
  entry_.assign(root.data(), root.size()).append(suffix_);
  const std::size_t length = WholeCharacterPrefix(encoding_, entry_, kRootLimit);
  roots_.push_back(std::string_view(entry_).substr(0, length));
  return length;
}

inline void RuntimeRootReader::AddRoot(std::size_t offset, std::string_view root, bool pieceOfLonger) {
  std::size_t entryLength = root.size() + suffix_.size();
  if (entryLength <= kRootLimit) {
    roots_.push_back(root, suffix_);
  } else {
    entryLength = AddCutEntry(root);
  }
  // "ZELInstallPath" holds each entry as it is, joined by ";": the shortest of
  // the thirteen. Once it passes the limit, every one of them does. Counted
  // here with a separator after every entry, against the limit + 1.
  installPathLength_ += entryLength + 1;
  // The rest is rare, and kept out of the loop that adds the roots.
  if (observer_ != nullptr || installPathLength_ > installPathBound_) {
    TellAndStop(offset, root.size(), pieceOfLonger);
  }
}

void RuntimeRootReader::TellAndStop(std::size_t offset, std::size_t length, bool pieceOfLonger) {
  if (observer_ != nullptr) {
    observer_->Root(offset, length, pieceOfLonger);
  }
  if (installPathLength_ > installPathBound_) {
    stopped_ = true;
    if (observer_ != nullptr) {
      observer_->Stopped(offset + length);
    }
  }
}

std::size_t RuntimeRootReader::Read(const char* data, std::size_t size, bool atEnd) {
  std::size_t position = 0;
  if (!headerRead_ && !ReadHeader(data, size, atEnd, position)) {
    return 0;
  }
  // After the header CR LF needs no translation: CR and LF both end a root,
  // and the empty token between them gives nothing, as the single LF of text
  // mode. Every other byte, 0x1A and 0xFF among them, is an ordinary character.
  DelimiterFinder delimiters(data, size, position);
  while (position < size) {
    if (observer_ == nullptr && !inLongToken_) {
      position = ReadPlainRoots(data, size, position, delimiters);
      if (stopped_ || position == size) {
        return position;
      }
    }
    const std::size_t end = delimiters.Next(position);
    if (end == size && !atEnd) {
      // The token goes on in the next piece.
      return ReadToken(data, position, end, false);
    }
    // The last root counts also without a line end.
    if (end - position - 1 < kRootLimit && !inLongToken_) {  // 1 to 1023 bytes: one root
      AddRoot(base_ + position, std::string_view(data + position, end - position), false);
    } else if (end > position) {
      ReadToken(data, position, end, true);
    } else if (observer_ != nullptr && !IsLineFeedOfCrLf(data, end)) {
      observer_->EmptyToken(base_ + end);
    }
    if (stopped_ || end == size) {
      return end;
    }
    // The delimiters that follow end empty tokens. An empty token would give
    // "\" + platform name, which names the top of the current drive: it is not
    // a root and gives nothing. Unless an observer is to be told of each, a
    // run of them is passed at once.
    position = end + 1;
    if (observer_ == nullptr && position < size && IsDelimiter(data[position])) {
      position = SkipDelimiters(data, position, size);
    }
  }
  return position;
}

std::size_t RuntimeRootReader::ReadPlainRoots(const char* data, std::size_t size, std::size_t position,
                                              DelimiterFinder& delimiters) {
  // The usual token, ended in these bytes and no longer than its entry can be
  // without a cut, is added here, with the loop's state held in locals: each
  // copy into the list may write any byte as far as the compiler knows, and
  // the reader's own fields would be read again after every one. The line
  // feed is looked for only as far as the nearest of the other delimiters,
  // which ends the token when it comes first.
  const std::string_view suffix = suffix_;
  const std::size_t longestPlain = suffix.size() < kRootLimit ? kRootLimit - suffix.size() : 0;
  const std::size_t bound = installPathBound_;
  std::size_t installPath = installPathLength_;
  std::size_t other = delimiters.NearestOther(position);
  while (position < size) {
    const void* lineFeed = std::memchr(data + position, '\n', other - position);
    const std::size_t end =
        lineFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - data) : other;
    const std::size_t length = end - position;
    if (end == size || length - 1 >= longestPlain) {
      break;  // an empty or a long token, or one that may go on: the general loop's
    }
    roots_.push_back(std::string_view(data + position, length), suffix);
    installPath += length + suffix.size() + 1;  // as AddRoot counts
    if (installPath > bound) {
      stopped_ = true;
      position = end;
      break;
    }
    position = end + 1;
    if (position < size && IsDelimiter(data[position])) {
      position = SkipDelimiters(data, position, size);
    }
    if (other < position) {
      other = delimiters.NearestOther(position);
    }
  }
  installPathLength_ = installPath;
  return position;
}

bool RuntimeRootReader::ReadHeader(const char* data, std::size_t size, bool atEnd, std::size_t& position) {
  // The header is judged once its line feed is there (the characters before
  // it are then whole), or else once enough bytes are there to see where it is
  // cut. Until then nothing is read, and bytes searched once are not searched
  // again: they are kept, from the file's start.
  const bool judged = atEnd || size >= kHeaderWindow;
  if (!judged && std::memchr(data + headerSearched_, '\n', size - headerSearched_) == nullptr) {
    headerSearched_ = size;
    return false;
  }
  const HeaderEnd header = FindHeaderEnd(std::string_view(data, size), encoding_);
  if (!judged && !header.atLineFeed) {
    headerSearched_ = size;
    return false;
  }
  headerRead_ = true;
  position = header.length;
  if (observer_ != nullptr) {
    observer_->Header(header.length);
  }
  return true;
}

std::size_t RuntimeRootReader::ReadToken(const char* data, std::size_t start, std::size_t end, bool complete) {
  // A token longer than a root holds is cut into roots that fill it; the next
  // one starts with the next character, so nothing of the file is lost. Before
  // the token's end is there, a root is taken once the bytes that decide where
  // it is cut are. Every root of such a token is marked as a piece, the last
  // one too.
  std::string_view rest(data + start, end - start);
  while (!rest.empty() && (complete || rest.size() >= kRootWindow) && !stopped_) {
    const std::string_view root = rest.substr(0, WholeCharacterPrefix(encoding_, rest, kRootLimit));
    const bool pieceOfLonger = inLongToken_ || root.size() < rest.size();
    rest.remove_prefix(root.size());
    inLongToken_ = !rest.empty();
    AddRoot(base_ + start, root, pieceOfLonger);
    start += root.size();
  }
  return start;
}

std::size_t RuntimeRootReader::SkipDelimiters(const char* data, std::size_t position, std::size_t size) {
  // A CR LF, a ";;": a few bytes, passed one by one.
  for (const std::size_t few = std::min(size, position + 8); position < few; ++position) {
    if (!IsDelimiter(data[position])) {
      return position;
    }
  }
  // A longer run (a file of blank lines, of NUL bytes) is passed by strspn,
  // which needs a terminator that the bytes need not have: they are looked at
  // in blocks copied into a buffer that has one. strspn stops at a NUL, which
  // is a delimiter too, and at the end of the block.
  char block[kSkipBlockSize + 1];
  while (position < size) {
    const std::size_t count = std::min(size - position, kSkipBlockSize);
    std::memcpy(block, data + position, count);
    block[count] = '\0';
    std::size_t skipped = 0;
    while ((skipped += std::strspn(block + skipped, kDelimitersBeforeNul)) < count && block[skipped] == '\0') {
      ++skipped;
    }
    position += skipped;
    if (skipped < count) {
      break;
    }
  }
  return position;
}

bool RuntimeRootReader::IsLineFeedOfCrLf(const char* data, std::size_t position) const {
  return data[position] == '\n' && (position > 0 ? data[position - 1] : before_) == '\r';
}

RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding, const ReadBounds& bounds,
                                 RootObserver* observer) {
  RuntimeRootReader reader(platformName, encoding, bounds, observer);
  reader.Feed(fileBytes);
  return reader.Finish();
}

}  // namespace tov
