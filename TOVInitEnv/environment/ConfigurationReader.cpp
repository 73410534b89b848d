#include "ConfigurationReader.h"

#include <algorithm>
#include <cstring>

#include "Limits.h"

namespace tov {
namespace {

constexpr std::size_t kRootLimit = kValueLimit - 1;
// The bytes that decide where the header, or a root of a longer token, ends:
// 1023, and the one after them, which tells whether the token goes on. A
// character that would straddle the cut starts within them, and a cut never
// needs to know more of it than that.
constexpr std::size_t kTokenWindow = kRootLimit + 1;
// The bytes that end a root: '\n', '\r', ';' and NUL. The first three as a C
// string for strspn, which stops at a NUL anyway.
constexpr char kDelimitersBeforeNul[] = "\n\r;";
// A run of delimiters is passed this many bytes at a time.
constexpr std::size_t kSkipBlockSize = 4096;

inline bool IsDelimiter(char c) { return c == '\n' || c == '\r' || c == ';' || c == '\0'; }

// Does nothing, and has no state: one for the whole process, constant-
// initialised, with nothing to run or free at unload.
class Unobserved final : public RootObserver {
 public:
  constexpr Unobserved() = default;
  // Not even the walk over a run of delimiters that the default makes.
  void EmptyTokens(std::size_t /*offset*/, std::string_view /*run*/, char /*before*/) override {}
};
Unobserved unobserved;

}  // namespace

RootObserver& NoRootObserver() { return unobserved; }

void RootObserver::EmptyTokens(std::size_t offset, std::string_view run, char before) {
  for (const char c : run) {
    if (c != '\n' || before != '\r') {
      EmptyToken(offset);
    }
    before = c;
    ++offset;
  }
}

// The nearest of the delimiters other than the line feed ahead of the
// reading. Each of the three is looked for with memchr ahead of the reading,
// as far as it may look, and again only once the reading has passed the place
// found (or the place where the search ended): each byte is searched at most
// once for each, and a delimiter that the bytes do not hold costs one search
// for each stretch looked at. Past where the searches went, a token's end is
// looked for byte by byte (TokenPastSearch): the bytes of a root or two near
// where the reading stops. Byte by byte alone, a set-up of 10 000 roots takes
// 346 000 instructions instead of 138 000.
class RuntimeRootReader::OtherDelimiters {
 public:
  OtherDelimiters(const RuntimeRootReader& reader, std::string_view bytes)
      : reader_(reader), data_(bytes.data()), size_(bytes.size()) {}

  /// The place of the nearest of the three at or after `from`, or a place
  /// before which none of them lies (at most the bytes' end).
  /// `left` is what the entries may still take of the install path.
  std::size_t Nearest(std::size_t from, std::size_t left) {
    if (nearest_ <= from) {
      Find(from, left);
    }
    return nearest_;
  }

 private:
  static constexpr char kOthers[] = {'\r', ';', '\0'};

  // Each of the three that the reading has passed is looked for again, from
  // `from` as far as the reading may look: its place, or the end of the
  // search when it is not there (the bytes between a place passed and `from`
  // held no delimiter: the reading went through them byte by byte). Each
  // place the lookahead is worked out from gives a bound that holds from then
  // on; it is worked out again only when the bound falls short of a token's
  // window.
  void Find(std::size_t from, std::size_t left) {
    if (horizon_ < from + kTokenWindow) {
      horizon_ = std::max(horizon_, from + std::min(reader_.Lookahead(left), size_ - from));
    }
    const std::size_t reach = std::max(horizon_, from);
    nearest_ = SIZE_MAX;
    for (std::size_t k = 0; k < sizeof kOthers; ++k) {
      if (places_[k] <= from) {
        const void* found = std::memchr(data_ + from, kOthers[k], reach - from);
        places_[k] = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data_) : reach;
      }
      nearest_ = std::min(nearest_, places_[k]);
    }
  }

  const RuntimeRootReader& reader_;
  const char* data_;
  std::size_t size_;
  std::size_t horizon_ = 0;                  ///< the bytes before it may be searched ahead of the reading
  std::size_t places_[sizeof kOthers] = {};  ///< each one's next place, or where its search ended
  std::size_t nearest_ = 0;
};

RuntimeRootReader::RuntimeRootReader(std::string_view platformName, const platform::NarrowEncoding& encoding,
                                     const ReadBounds& bounds, RootObserver* observer)
    : encoding_(encoding),
      installPathBound_(bounds.installPath == SIZE_MAX ? SIZE_MAX : bounds.installPath + 1),
      byteLimit_(bounds.bytes),
      observer_(observer != nullptr ? *observer : NoRootObserver()),
      roots_("\\" + std::string(platformName)) {}

char* RuntimeRootReader::Room(std::size_t size) { return roots_.Room(size); }

bool RuntimeRootReader::FeedRoom(std::size_t size) {
  if (stopped_) {
    return false;
  }
  // Every byte given so far is read or held unread.
  const std::size_t fed = base_ + (roots_.Bytes().size() - read_);
  if (fed == 0) {
    // Sized by the first piece, which is the whole file when it is given
    // whole.
    roots_.ReservePlaces(RootsFor(std::min(size, byteLimit_)));
  }
  // Reading stops once the bound is reached, without a look at what follows:
  // the root that ends there may go on, and gives nothing.
  const bool pastBound = size >= byteLimit_ - fed;
  const std::size_t count = pastBound ? byteLimit_ - fed : size;
  roots_.Hold(count);
  if (count > 0) {
    read_ += Read<Keep::kPlaces>(roots_.Bytes().substr(read_), false);
  }
  if (stopped_) {
    return false;
  }
  if (roots_.empty()) {
    roots_.Drop(read_);  // no root lies in the bytes read so far
    read_ = 0;
  }
  if (pastBound) {
    stopped_ = true;
    observer_.ByteBoundReached(base_);
  }
  return !stopped_;
}

RuntimeRootList RuntimeRootReader::Finish() {
  // Once the header is read, nothing left unread means nothing more to read.
  if (!stopped_ && (read_ < roots_.Bytes().size() || !headerRead_)) {
    read_ += Read<Keep::kPlaces>(roots_.Bytes().substr(read_), true);
  }
  return std::move(roots_);
}

RuntimeRootList RuntimeRootReader::ReadWhole(std::string_view file) {
  // As a first piece that is the whole file, but read where it lies, each
  // root's entry copied out as it is found: the file's bytes are the
  // caller's, and every entry will be needed.
  const bool pastBound = file.size() >= byteLimit_;
  const std::string_view bytes = file.substr(0, pastBound ? byteLimit_ : file.size());
  const std::size_t roots = RootsFor(bytes.size());
  roots_.ReserveEntries(roots, bytes.size() + roots * roots_.Suffix().size());
  Read<Keep::kEntries>(bytes, !pastBound);
  if (!stopped_ && pastBound) {
    stopped_ = true;
    observer_.ByteBoundReached(base_);
  }
  return std::move(roots_);
}

std::size_t RuntimeRootReader::RootsFor(std::size_t bytes) const {
  // A root per 16 bytes, and no more than the bound lets through before
  // reading stops (each root adds at least 2 to the install path).
  const std::size_t roots = bytes / 16 + 1;
  return installPathBound_ == SIZE_MAX ? roots : std::min(roots, installPathBound_ / 2 + 1);
}

std::size_t RuntimeRootReader::CutEntryLength(std::string_view root, std::string_view suffix,
                                              const platform::NarrowEncoding& encoding) {
  // Cut to 1023 bytes on a whole character of root + "\" + platform name: a
  // lead byte that ends the root takes the "\" as its second byte there, and
  // a cut between the two would leave it to swallow the ";" after the entry.
  std::string entry;
  entry.reserve(root.size() + suffix.size());
  entry.append(root).append(suffix);
  return WholeCharacterPrefix(encoding, entry, kRootLimit);
}

// The bytes the reading may search ahead of itself: they all lie before the
// end of the root that takes the install path past its bound, so nothing
// after that root is looked at. With R left to the bound and a suffix of s
// bytes, a root of r bytes adds at most r + s + 1 to the install path and
// takes r + 1 bytes with the delimiter after it. Were the root that passes
// the bound to end, with its delimiter, within W - 1 bytes, then the roots
// up to it would add at most (W - 1)(s + 2) / 2 (a root per two bytes is the
// most): W up to 2R / (s + 2) + 1 leaves that at most R, so that root cannot
// end there. Unbounded, the reading may look as far as it likes.
std::size_t RuntimeRootReader::Lookahead(std::size_t left) const {
  if (installPathBound_ == SIZE_MAX) {
    return SIZE_MAX;
  }
  const std::size_t unit = roots_.Suffix().size() + 2;
  return left / unit * 2 + left % unit * 2 / unit + 1;  // 2R / (s + 2) + 1, without overflow
}

std::size_t RuntimeRootReader::PassDelimiters(std::string_view bytes, std::size_t position, std::size_t left) const {
  // A CR LF or a ";;" is a few bytes, passed one by one; a longer run (a file
  // of blank lines, of NUL bytes) is passed by strspn, which needs a
  // terminator that the bytes need not have: they are looked at in blocks
  // copied into a buffer that has one, each no further ahead than the reading
  // may look. strspn stops at a NUL, which is a delimiter too, and at the end
  // of the block. One by one alone, the set-up of a configuration of 100 MB
  // of blank lines (1 MiB read) takes 7.3 times as long as its floor instead
  // of 1.3 times.
  const std::size_t size = bytes.size();
  for (const std::size_t few = std::min(size, position + 8); position < few; ++position) {
    if (!IsDelimiter(bytes[position])) {
      return position;
    }
  }
  const std::size_t lookahead = Lookahead(left);  // the run adds no root: the same all along it
  char block[kSkipBlockSize + 1];
  while (position < size) {
    const std::size_t count = std::min({size - position, kSkipBlockSize, lookahead});
    std::memcpy(block, bytes.data() + position, count);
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

template <RuntimeRootReader::Keep keep>
std::size_t RuntimeRootReader::Read(std::string_view bytes, bool atEnd) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t position = 0;
  if (!headerRead_ && !ReadHeader(bytes, atEnd, position)) {
    return 0;
  }
  // After the header CR LF needs no translation: CR and LF both end a root,
  // and the empty token between them gives nothing, as the single LF of text
  // mode. Every other byte, 0x1A and 0xFF among them, is an ordinary character.
  OtherDelimiters others(*this, bytes);
  // The loop's state is held in locals: each call of the observer may write
  // any byte as far as the compiler knows, and the reader's own fields would
  // be read again after every one. "ZELInstallPath" holds each entry as it is,
  // joined by ";": the shortest of the thirteen. Once it passes the limit,
  // every one of them does. Counted here with a separator after every entry,
  // against the limit + 1: `left` is what the entries may still take.
  const std::size_t suffix = roots_.Suffix().size();
  const std::size_t inFile = base_;                     // where `bytes` begin in the file
  const std::size_t inList = roots_.Dropped() + read_;  // and for kPlaces among the bytes the list ever held
  std::size_t left = installPathBound_ - (roots_.TotalLength() + roots_.size());
  bool inLongToken = inLongToken_;
  while (position < size) {
    if (IsDelimiter(data[position])) {
      // Each delimiter where a token starts ends an empty token. An empty
      // token would give "\" + platform name, which names the top of the
      // current drive: it is not a root and gives nothing.
      const std::size_t end = PassDelimiters(bytes, position, left);
      observer_.EmptyTokens(inFile + position, std::string_view(data + position, end - position),
                            position > 0 ? data[position - 1] : before_);
      position = end;
      continue;
    }
    // The line feed, which ends most roots, is looked for from the token's
    // start no further than the nearest other delimiter, nor than the bytes
    // that decide the token: no search goes past the token's end.
    const std::size_t other = others.Nearest(position, left);
    const std::size_t searched = other - position < kTokenWindow ? other - position : kTokenWindow;
    const void* lineFeed = std::memchr(data + position, '\n', searched);
    // A line feed found ends a token of at most 1023 bytes; when its entry
    // needs no cut either, the root needs nothing more. Every other token
    // goes the general way, which would do for this one too: taken by every
    // token, a set-up of 10 000 roots takes 210 000 instructions instead of
    // 138 000.
    const bool piece = inLongToken;
    Token token;
    if (lineFeed != nullptr && static_cast<const char*>(lineFeed) - (data + position) + suffix <= kRootLimit) {
      token.length = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - (data + position));
      token.entry = token.length + suffix;
      token.next = position + token.length + 1;  // after the line feed
      token.longToken = false;
    } else {
      const std::size_t known = lineFeed != nullptr
                                    ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - data)
                                    : position + searched;
      token = TokenPastSearch(bytes, position, known, atEnd);
      if (token.goesOn) {
        break;  // the token may go on in the bytes to come
      }
    }
    const std::size_t length = token.length;
    const std::size_t entry = token.entry;
    const std::size_t next = token.next;
    inLongToken = token.longToken;
    if constexpr (keep == Keep::kPlaces) {
      roots_.AddRoot(inList + position, length, entry);
    } else {
      roots_.PushEntry(std::string_view(data + position, length), entry);
    }
    observer_.Root(inFile + position, length, piece || inLongToken);
    if (entry >= left) {
      stopped_ = true;
      observer_.Stopped(inFile + position + length);
      break;
    }
    left -= entry + 1;
    position = next;
  }
  inLongToken_ = inLongToken;
  if (position > 0) {
    before_ = data[position - 1];
    base_ += position;
  }
  return position;
}

RuntimeRootReader::Token RuntimeRootReader::TokenPastSearch(std::string_view bytes, std::size_t position,
                                                            std::size_t known, bool atEnd) const {
  // Past the search the token's end is looked for byte by byte (an other
  // delimiter's place, or the bytes near where the reading stops). A token of
  // up to 1023 bytes is one root, the last piece of a longer token when it
  // goes on one from before; the last root counts also without a line end. A
  // longer token is cut into roots that fill it; the next one starts with the
  // next character, so nothing of the file is lost. Every root of such a
  // token is marked as a piece, the last one too.
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  const std::size_t window = size - position < kTokenWindow ? size : position + kTokenWindow;
  std::size_t end = known;
  while (end < window && !IsDelimiter(data[end])) {
    ++end;
  }
  Token token;
  token.length = end - position;
  token.goesOn = end == size && token.length < kTokenWindow && !atEnd;
  token.longToken = token.length > kRootLimit;
  if (token.longToken) {
    token.length = WholeCharacterPrefix(encoding_, std::string_view(data + position, token.length), kRootLimit);
    token.next = position + token.length;
  } else {
    token.next = end < size ? end + 1 : size;  // past the delimiter, or at the file's end
  }
  const std::string_view suffix = roots_.Suffix();
  token.entry = token.length + suffix.size() <= kRootLimit
                    ? token.length + suffix.size()
                    : CutEntryLength(std::string_view(data + position, token.length), suffix, encoding_);
  return token;
}

bool RuntimeRootReader::ReadHeader(std::string_view bytes, bool atEnd, std::size_t& position) {
  // The header line is read as into a 1024-character line buffer in the C
  // runtime's text mode (CR LF reads as one LF): up to and including the first
  // line feed, or 1023 characters when it is longer, ending on a whole
  // character. No character takes a CR or LF as one of its later bytes, so the
  // line feed is looked for among the bytes.
  const std::string_view start = bytes.substr(0, kTokenWindow);
  const std::size_t lineFeed = start.find('\n');
  const std::size_t lineEnd =
      lineFeed != 0 && lineFeed != std::string_view::npos && start[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
  std::size_t length = 0;
  if (lineEnd < kRootLimit) {
    length = lineFeed + 1;
  } else if (atEnd || bytes.size() >= kTokenWindow) {
    length = WholeCharacterPrefix(encoding_, start, kRootLimit);
  } else {
    return false;  // until its line feed, or enough bytes to cut it, are there
  }
  headerRead_ = true;
  position = length;
  observer_.Header(length);
  return true;
}

RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding, const ReadBounds& bounds,
                                 RootObserver* observer) {
  RuntimeRootReader reader(platformName, encoding, bounds, observer);
  return reader.ReadWhole(fileBytes);
}

}  // namespace tov
