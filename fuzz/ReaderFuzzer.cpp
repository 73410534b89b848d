// The install configuration reader and the path variables built from its
// roots, against a reference reading written separately from the reader.
//
// Input: two bytes giving the length of the platform directory name (up to
// 599, beyond the 255 that the layout keeps; the high bit of the second byte
// chooses a double-byte code page in place of a single-byte one), that many
// bytes of the name, then the bytes of the configuration file.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "environment/ConfigurationReader.h"
#include "environment/PathVariables.h"
#include "environment/RuntimeLayout.h"

namespace {

constexpr std::size_t kLimit = 1023;

// The double-byte code page of this fuzzer: 0x81..0x9F and 0xE0..0xFC lead,
// and take the next byte when it is 0x40 or above.
bool IsLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

tov::platform::NarrowEncoding DoubleByteEncoding() {
  tov::platform::NarrowEncoding encoding;
  encoding.kind = tov::platform::NarrowEncoding::Kind::kDoubleByte;
  for (unsigned byte = 0; byte < 256; ++byte) {
    encoding.leadByte[byte] = IsLead(static_cast<unsigned char>(byte));
  }
  return encoding;
}

// The text as a list of its characters.
std::vector<std::string> Characters(std::string_view text, bool doubleByte) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool pair = doubleByte && IsLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                      static_cast<unsigned char>(text[i + 1]) >= 0x40;
    characters.emplace_back(text.substr(i, pair ? 2 : 1));
    i += pair ? 1 : 0;
  }
  return characters;
}

// The whole characters of `text` that fit in `limit` bytes.
std::string Cut(std::string_view text, std::size_t limit, bool doubleByte) {
  std::string cut;
  for (const std::string& character : Characters(text, doubleByte)) {
    if (cut.size() + character.size() > limit) {
      break;
    }
    cut += character;
  }
  return cut;
}

// Text mode, then the header line as fgets into 1024 characters reads it
// (whole characters only), then every run of non-delimiters cut into pieces of
// at most 1023 bytes of whole characters.
tov::RuntimeRootList ReferenceRoots(std::string_view bytes, const std::string& platformName, bool doubleByte) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else {
      text += bytes[i];
    }
  }
  std::size_t position = 0;
  for (const std::string& character : Characters(text, doubleByte)) {
    if (character == "\n") {
      ++position;
      break;
    }
    if (position + character.size() > kLimit) {
      break;
    }
    position += character.size();
  }

  tov::RuntimeRootList roots;
  static const std::string kDelimiters("\n\r;\0", 4);
  while (position <= text.size()) {
    std::size_t end = text.find_first_of(kDelimiters, position);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string segment = text.substr(position, end - position);
    while (!segment.empty()) {
      const std::string piece = Cut(segment, kLimit, doubleByte);
      segment.erase(0, piece.size());
      roots.push_back(Cut(piece + "\\" + platformName, kLimit, doubleByte));
    }
    position = end + 1;
  }
  return roots;
}

// Every event the reader tells, in order.
struct Event {
  char kind;  // 'H'eader, 'R'oot, 'E'mpty token, 'S'topped, 'B'ound on bytes reached
  std::size_t offset;
  std::size_t length;
  bool pieceOfLonger;
  bool operator==(const Event& other) const {
    return kind == other.kind && offset == other.offset && length == other.length &&
           pieceOfLonger == other.pieceOfLonger;
  }
};

class Recorder final : public tov::RootObserver {
 public:
  void Header(std::size_t length) override { events.push_back({'H', 0, length, false}); }
  void Root(std::size_t offset, std::size_t length, bool pieceOfLonger) override {
    events.push_back({'R', offset, length, pieceOfLonger});
  }
  void EmptyToken(std::size_t offset) override { events.push_back({'E', offset, 0, false}); }
  void Stopped(std::size_t offset) override { events.push_back({'S', offset, 0, false}); }
  void ByteBoundReached(std::size_t offset) override { events.push_back({'B', offset, 0, false}); }

  std::vector<Event> events;
};

bool IsDelimiter(char c) { return c == '\n' || c == '\r' || c == ';' || c == '\0'; }

// The events of a whole reading account for every byte after the header: each
// root's bytes and the suffix make its entry before the cut, the roots lie in
// order, and what lies between
// them are delimiters; a delimiter that follows the header or another
// delimiter ends an empty token, unless it is the LF of a CR LF. A root is
// marked as a piece exactly when its token goes on before or after it.
void CheckEvents(const std::vector<Event>& events, std::string_view file, const tov::RuntimeRootList& roots,
                 const std::string& platformName) {
  FUZZ_CHECK(!events.empty() && events[0].kind == 'H' && events[0].length <= file.size());
  const std::size_t header = events[0].length;
  const auto startsToken = [&](std::size_t offset) { return offset == header || IsDelimiter(file[offset - 1]); };
  std::size_t position = header;  // bytes before it are accounted for
  std::size_t entry = 0;
  std::size_t next = 1;
  while (position < file.size()) {
    const Event* event = next < events.size() ? &events[next] : nullptr;
    if (event != nullptr && event->kind == 'R' && event->offset == position) {
      FUZZ_CHECK(entry < roots.size() && event->length > 0);
      const std::string formatted = std::string(file.substr(position, event->length)) + "\\" + platformName;
      FUZZ_CHECK(formatted.compare(0, roots[entry].size(), roots[entry]) == 0);
      const std::size_t end = position + event->length;
      const bool tokenGoesOn = !startsToken(position) || (end < file.size() && !IsDelimiter(file[end]));
      FUZZ_CHECK(event->pieceOfLonger == tokenGoesOn);
      position = end;
      ++entry;
      ++next;
      continue;
    }
    FUZZ_CHECK(IsDelimiter(file[position]));
    const bool lineFeedOfCrLf = file[position] == '\n' && position > 0 && file[position - 1] == '\r';
    const bool empty = startsToken(position) && !lineFeedOfCrLf;
    FUZZ_CHECK(empty == (event != nullptr && event->kind == 'E' && event->offset == position));
    next += empty ? 1 : 0;
    ++position;
  }
  FUZZ_CHECK(entry == roots.size() && next == events.size());
}

std::string ReferenceVariable(std::string_view name, const tov::RuntimeRootList& roots, std::string_view suffix) {
  std::string text = std::string(name) + "=";
  for (std::size_t i = 0; i < roots.size(); ++i) {
    text += (i == 0 ? "" : ";") + (std::string(roots[i]) + std::string(suffix)).substr(0, kLimit);
  }
  return text;
}

// The next piece of the file, read into the reader's room as the set-up
// reads a file; false once reading has stopped.
bool ReadIntoRoom(tov::RuntimeRootReader& reader, std::string_view piece) {
  std::copy(piece.begin(), piece.end(), reader.Room(piece.size()));
  return reader.FeedRoom(piece.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const bool doubleByte = (data[1] & 0x80) != 0;
  const std::size_t nameLength = std::min<std::size_t>((data[0] | ((data[1] & 0x7F) << 8)) % 600, size - 2);
  std::string name(reinterpret_cast<const char*>(data) + 2, nameLength);
  // A directory name holds no separator.
  std::replace(name.begin(), name.end(), '\\', '_');
  const std::string_view file(reinterpret_cast<const char*>(data) + 2 + nameLength, size - 2 - nameLength);

  // The name's bytes reach the layout as wide characters of the same values
  // and come back unchanged: the cuts are those of the encoding chosen.
  std::wstring anchor = L"D:\\Inst\\";
  for (const char c : name) {
    anchor += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  anchor += L"\\code\\bin\\KRENBrio.dll";
  const tov::platform::NarrowEncoding encoding = doubleByte ? DoubleByteEncoding() : tov::platform::NarrowEncoding{};
  const auto sameBytes = [](std::wstring_view wide) -> std::optional<std::string> {
    std::string narrow;
    for (const wchar_t c : wide) {
      narrow += static_cast<char>(c);
    }
    return narrow;
  };
  const auto layout = tov::DeriveRuntimeLayout(anchor, tov::NarrowConversion{+sameBytes, encoding});
  FUZZ_CHECK(layout.has_value());
  FUZZ_CHECK(layout->platformName == Cut(name, 255, doubleByte));

  Recorder whole;
  const tov::RuntimeRootList roots = tov::ReadRuntimeRoots(file, layout->platformName, encoding, {}, &whole);
  for (const std::string_view root : roots) {
    FUZZ_CHECK(!root.empty() && root.size() <= kLimit);
  }
  FUZZ_CHECK(roots == ReferenceRoots(file, layout->platformName, doubleByte));
  CheckEvents(whole.events, file, roots, layout->platformName);

  // The same file given in pieces of any size, read into the reader's room
  // as the set-up reads a file, reads the same, and the observer is told the
  // same.
  const std::size_t pieceSize = 1 + data[0] % 1500;
  Recorder inPieces;
  tov::RuntimeRootReader pieces(layout->platformName, encoding, {}, &inPieces);
  for (std::size_t start = 0; start < file.size(); start += pieceSize) {
    ReadIntoRoom(pieces, file.substr(start, pieceSize));
  }
  FUZZ_CHECK(pieces.Finish() == roots);
  FUZZ_CHECK(inPieces.events == whole.events);

  // With a bound on the entries joined by ";", the reading stops at the first
  // entry that takes them past it: the list is the start of the whole one.
  const std::size_t bound = (static_cast<std::size_t>(data[0]) << 4) + data[1] % 16;
  Recorder stopped;
  const tov::RuntimeRootList bounded = tov::ReadRuntimeRoots(file, layout->platformName, encoding, {bound}, &stopped);
  FUZZ_CHECK(bounded.size() <= roots.size());
  FUZZ_CHECK(std::equal(bounded.begin(), bounded.end(), roots.begin()));
  std::size_t joined = 0;
  for (std::size_t i = 0; i < bounded.size(); ++i) {
    joined += bounded[i].size() + (i > 0 ? 1 : 0);
    FUZZ_CHECK(joined <= bound || i + 1 == bounded.size());
  }
  FUZZ_CHECK(bounded.size() == roots.size() || joined > bound);
  // Told of the same events up to the last root, then of the stop after it.
  if (joined > bound) {
    FUZZ_CHECK(stopped.events.size() >= 2);
    const Event& last = stopped.events[stopped.events.size() - 2];
    FUZZ_CHECK(last.kind == 'R' && stopped.events.back() == (Event{'S', last.offset + last.length, 0, false}));
    FUZZ_CHECK(whole.events.size() >= stopped.events.size() - 1);
    FUZZ_CHECK(std::equal(stopped.events.begin(), stopped.events.end() - 1, whole.events.begin()));
    // Read into the reader's room as the set-up reads a file, with the bytes
    // after that root's delimiter (after the 1024 from its start that decide
    // a piece cut from a longer token) marked as not to be read: the reading
    // looks at none of them.
    const std::size_t end = last.offset + last.length;
    const bool cutShort = end < file.size() && !IsDelimiter(file[end]);
    const std::size_t readable = std::min(file.size(), cutShort ? last.offset + kLimit + 1 : end + 1);
    Recorder roomed;
    tov::RuntimeRootReader reader(layout->platformName, encoding, {bound}, &roomed);
    char* const room = reader.Room(file.size());
    std::copy(file.begin(), file.end(), room);
    ASAN_POISON_MEMORY_REGION(room + readable, file.size() - readable);
    reader.FeedRoom(file.size());                       // true when the root that passes ends the file: Finish reads it
    const tov::RuntimeRootList read = reader.Finish();  // holds the room
    ASAN_UNPOISON_MEMORY_REGION(room + readable, file.size() - readable);
    FUZZ_CHECK(read == bounded && roomed.events == stopped.events);
  } else {
    FUZZ_CHECK(stopped.events == whole.events);
  }

  // With a bound on the bytes read that the file reaches, the list is the
  // start of the whole one: it holds the roots of every token that a
  // delimiter before the bound ends (once the header is read), and no more
  // than the bytes before the bound give. The observer is told what a whole
  // reading tells, up to the stop. An empty file is never given to the reader.
  const std::size_t byteBound = ((static_cast<std::size_t>(data[1]) << 8 | data[0]) * 7) % (file.size() + 2);
  Recorder truncated;
  tov::RuntimeRootReader truncating(layout->platformName, encoding, {SIZE_MAX, byteBound}, &truncated);
  for (std::size_t start = 0; start < file.size() && ReadIntoRoom(truncating, file.substr(start, pieceSize));) {
    start += pieceSize;
  }
  const tov::RuntimeRootList cut = truncating.Finish();
  FUZZ_CHECK(cut.size() <= roots.size() && std::equal(cut.begin(), cut.end(), roots.begin()));
  if (file.size() < byteBound || file.empty()) {
    FUZZ_CHECK(cut == roots && truncated.events == whole.events);
  } else {
    FUZZ_CHECK(!truncated.events.empty() && truncated.events.back().kind == 'B');
    FUZZ_CHECK(truncated.events.size() - 1 <= whole.events.size());
    FUZZ_CHECK(std::equal(truncated.events.begin(), truncated.events.end() - 1, whole.events.begin()));
    const std::string_view read = file.substr(0, byteBound);
    FUZZ_CHECK(cut.size() <= ReferenceRoots(read, layout->platformName, doubleByte).size());
    const std::size_t lastDelimiter = read.find_last_of(std::string_view("\n\r;\0", 4));
    if (truncated.events.front().kind == 'H' && lastDelimiter != std::string_view::npos) {
      const std::string_view ended = read.substr(0, lastDelimiter + 1);
      FUZZ_CHECK(cut.size() >= ReferenceRoots(ended, layout->platformName, doubleByte).size());
    }
  }

  // Every row is composed by the same code: the row without a suffix and the
  // row with the longest one cover it.
  const bool nameHasSeparator = layout->platformName.find(';') != std::string::npos;
  for (const tov::PathVariable& variable : {tov::kPathVariables[0], tov::kPathVariables[7]}) {
    const std::string text = tov::ComposePathVariable(variable.name, roots, variable.suffix);
    FUZZ_CHECK(text == ReferenceVariable(variable.name, roots, variable.suffix));
    if (!nameHasSeparator) {
      // Roots never hold ";", so the elements are what lies between them.
      std::size_t start = text.find('=') + 1;
      while (start < text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        FUZZ_CHECK(end - start <= kLimit);
        start = end + 1;
      }
    }
  }
  return 0;
}
