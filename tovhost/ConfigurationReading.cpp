#include "ConfigurationReading.h"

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
    if (reading_.rootCount++ < kDetailLimit) {
      ConfigurationItem item;
      item.place = places_.At(offset);
      item.offset = offset;
      item.root = reading_.bytes.substr(offset, length);
      item.pieceOfLonger = pieceOfLonger;
      reading_.items.push_back(std::move(item));
    }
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

}  // namespace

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

const char* StatusText(ConfigurationReading::Status status) {
  switch (status) {
    case ConfigurationReading::Status::kRead:
      return "read";
    case ConfigurationReading::Status::kMissing:
      return "missing";
    case ConfigurationReading::Status::kDirectory:
      return "a directory";
    case ConfigurationReading::Status::kUnreadable:
      return "unreadable";
  }
  return "unreadable";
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
  const bool read = tov::platform::ReadFileInPieces(path, [&](std::string_view piece) {
    reading.bytes.append(piece);
    return reader.Feed(piece);
  });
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
  std::string header = reading.bytes.substr(0, recorder.headerLength);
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
