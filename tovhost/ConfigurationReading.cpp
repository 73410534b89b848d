#include "ConfigurationReading.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace tovhost {
namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Turns what the reader tells into the items, in the order it tells them,
// which is the file's; the bytes up to each place told are already read. The
// roots' entries are taken from the list once reading is over.
class ItemRecorder final : public tov::RootObserver {
 public:
  explicit ItemRecorder(ConfigurationReading& reading) : reading_(reading), places_(reading.bytes) {}

  void Header(std::size_t length) override { headerLength = length; }
  void Root(std::size_t offset, std::size_t length, bool pieceOfLonger) override {
    // Every root, however many: each is checked.
    ++reading_.rootCount;
    ConfigurationItem item;
    item.place = places_.At(offset);
    item.offset = offset;
    item.root = reading_.bytes.substr(offset, length);
    item.pieceOfLonger = pieceOfLonger;
    reading_.items.push_back(std::move(item));
  }
  void EmptyToken(std::size_t offset) override {
    if (reading_.emptyTokenCount++ < kDetailLimit) {
      ConfigurationItem item;
      item.isRoot = false;
      item.place = places_.At(offset);
      item.offset = offset;
      item.blankLine = IsLineEnd(reading_.bytes[offset]) && item.place.column == 1;
      reading_.items.push_back(std::move(item));
    }
  }
  void Stopped(std::size_t offset) override { reading_.stoppedAt = places_.At(offset); }
  void ByteBoundReached(std::size_t offset) override { reading_.truncatedAt = places_.At(offset); }

  std::size_t headerLength = 0;

 private:
  ConfigurationReading& reading_;
  PlaceCounter places_;
};

// The bytes of the UTF-8 sequence that starts at `position`, or 0 when none
// does there (an ASCII byte, a stray continuation byte, a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t position) {
  const auto lead = static_cast<unsigned char>(bytes[position]);
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || bytes.size() - position < length) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(bytes[position + k]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// The bytes looked at for UTF-16 without a byte-order mark: enough for a few
// lines, as an editor saves the whole file in one encoding.
constexpr std::size_t kUtf16Sample = 4096;

}  // namespace

Words WordsOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kAnsi:
      break;
    case TextEncoding::kUtf8ByteOrderMark:
      return {"utf8ByteOrderMark", "UTF-8 with a byte-order mark"};
    case TextEncoding::kUtf16LittleEndian:
      return {"utf16LittleEndian", "UTF-16, little-endian"};
    case TextEncoding::kUtf16BigEndian:
      return {"utf16BigEndian", "UTF-16, big-endian"};
    case TextEncoding::kUtf8:
      return {"utf8", "UTF-8"};
  }
  return {"ansi", "ANSI"};
}

Words WordsOf(ConfigurationReading::Status status) {
  switch (status) {
    case ConfigurationReading::Status::kRead:
      return {"read", "read"};
    case ConfigurationReading::Status::kMissing:
      return {"missing", "missing"};
    case ConfigurationReading::Status::kDirectory:
      return {"directory", "a directory"};
    case ConfigurationReading::Status::kUnreadable:
      break;
  }
  return {"unreadable", "unreadable"};
}

std::optional<std::size_t> FirstUtf8Sequence(std::string_view bytes) {
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      return std::nullopt;
    }
    if (!first) {
      first = i;
    }
    i += length;
  }
  return first;
}

TextEncoding DetectEncoding(std::string_view bytes, bool ansiIsUtf8) {
  if (bytes.substr(0, 3) == kUtf8ByteOrderMark) {
    return TextEncoding::kUtf8ByteOrderMark;
  }
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    return TextEncoding::kUtf16LittleEndian;
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    return TextEncoding::kUtf16BigEndian;
  }
  // Without a mark: the NUL byte of each ASCII character falls on one side of
  // every pair of bytes, and never on the other. Half the pairs at least, as
  // a character outside Latin-1 has no NUL.
  const std::string_view sample = bytes.substr(0, kUtf16Sample);
  const std::size_t pairs = sample.size() / 2;
  std::size_t evenNuls = 0;
  std::size_t oddNuls = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    evenNuls += sample[2 * i] == '\0' ? 1 : 0;
    oddNuls += sample[2 * i + 1] == '\0' ? 1 : 0;
  }
  if (pairs >= 2 && evenNuls == 0 && 2 * oddNuls >= pairs) {
    return TextEncoding::kUtf16LittleEndian;
  }
  if (pairs >= 2 && oddNuls == 0 && 2 * evenNuls >= pairs) {
    return TextEncoding::kUtf16BigEndian;
  }
  if (!ansiIsUtf8 && FirstUtf8Sequence(bytes)) {
    return TextEncoding::kUtf8;
  }
  return TextEncoding::kAnsi;
}

fs::path FileSystemPath(const std::string& libraryPath) {
  const std::string native = tov::platform::NativeFilePath(libraryPath);
#if defined(_WIN32)
  const int length = static_cast<int>(native.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, native.data(), length, nullptr, 0);
  std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
  MultiByteToWideChar(CP_ACP, 0, native.data(), length, wide.data(), size);
  return fs::path(wide);
#else
  return fs::path(native);
#endif
}

FilePlace PlaceCounter::At(std::size_t offset) {
  for (; scanned_ < offset && scanned_ < bytes_.size(); ++scanned_) {
    const char c = bytes_[scanned_];
    const bool crLf = c == '\r' && scanned_ + 1 < bytes_.size() && bytes_[scanned_ + 1] == '\n';
    if (IsLineEnd(c) && !crLf) {
      ++line_;
      lineStart_ = scanned_ + 1;
    }
  }
  return FilePlace{line_, offset - lineStart_ + 1};
}

ConfigurationReading ReadConfiguration(const std::string& path, const std::string& platformName,
                                       const tov::platform::NarrowEncoding& encoding, const tov::ReadBounds& bounds) {
  ConfigurationReading reading;
  reading.path = path;
  ItemRecorder recorder(reading);
  tov::RuntimeRootReader reader(platformName, encoding, bounds, &recorder);
  // Each piece is read into the reader's room, as the set-up reads it, and
  // kept for the report.
  const bool read = static_cast<bool>(tov::platform::ReadFileInPieces(
      path, [&reader](std::size_t size) { return reader.Room(size); },
      [&](std::string_view piece) {
        reading.bytes.append(piece);
        return reader.FeedRoom(piece.size());
      }));
  if (!read) {
    reading = ConfigurationReading{};  // nothing of a file that could not be read is told
    reading.path = path;
    std::error_code error;
    const fs::file_status status = fs::status(FileSystemPath(path), error);
    reading.status = fs::is_directory(status) ? ConfigurationReading::Status::kDirectory
                     : !fs::exists(status)    ? ConfigurationReading::Status::kMissing
                                              : ConfigurationReading::Status::kUnreadable;
    return reading;
  }
  reading.status = ConfigurationReading::Status::kRead;
  reading.size = reading.bytes.size();
  reading.list = reader.Finish();
  reading.encoding = DetectEncoding(reading.bytes, encoding.kind == tov::platform::NarrowEncoding::Kind::kUtf8);
  // The mark is part of the header for the library, which skips it with the
  // line; for a person the header is what follows it.
  const std::size_t mark = reading.encoding == TextEncoding::kUtf8ByteOrderMark
                               ? std::min(kUtf8ByteOrderMark.size(), recorder.headerLength)
                               : 0;
  std::string header = reading.bytes.substr(mark, recorder.headerLength - mark);
  while (!header.empty() && IsLineEnd(header.back())) {
    header.pop_back();
  }
  reading.header = std::move(header);

  std::size_t root = 0;
  for (ConfigurationItem& item : reading.items) {
    if (item.isRoot) {
      item.entry = std::string(reading.list[root++]);
      item.entryCut = item.entry.size() < item.root.size() + 1 + platformName.size();
    }
  }
  return reading;
}

}  // namespace tovhost
