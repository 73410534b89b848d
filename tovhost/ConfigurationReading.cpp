#include "ConfigurationReading.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace tovhost {
namespace {

// Records where the reader found each root; the texts are taken from the
// list and the bytes once reading is over.
class OriginRecorder final : public tov::RootObserver {
 public:
  struct Root {
    std::size_t offset;
    std::size_t length;
    bool pieceOfLonger;
  };
  void Header(std::size_t length) override { headerLength = length; }
  void Root(std::size_t offset, std::size_t length, bool pieceOfLonger) override {
    if (roots.size() < kDetailLimit) {
      roots.push_back({offset, length, pieceOfLonger});
    }
    ++rootCount;
  }
  void EmptyToken(std::size_t offset) override {
    if (emptyTokens.size() < kDetailLimit) {
      emptyTokens.push_back(offset);
    }
    ++emptyTokenCount;
  }
  void Stopped(std::size_t offset) override { stoppedAt = offset; }

  std::size_t headerLength = 0;
  std::vector<struct Root> roots;
  std::vector<std::size_t> emptyTokens;
  std::size_t rootCount = 0;
  std::size_t emptyTokenCount = 0;
  std::optional<std::size_t> stoppedAt;
};

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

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
                                       const tov::platform::NarrowEncoding& encoding, std::size_t installPathLimit) {
  ConfigurationReading reading;
  reading.path = path;
  OriginRecorder recorder;
  tov::RuntimeRootReader reader(platformName, encoding, installPathLimit, &recorder);
  const bool read = tov::platform::ReadFileInPieces(path, [&](std::string_view piece) {
    reading.bytes.append(piece);
    return reader.Feed(piece);
  });
  if (!read) {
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

  // Places counted in one pass over the bytes, the offsets being in order.
  PlaceCounter places(reading.bytes);
  const auto placeOf = [&places](std::size_t offset) { return places.At(offset); };
  // Roots and empty tokens are recorded in the order of the file; merged by offset.
  std::size_t nextRoot = 0;
  std::size_t nextEmpty = 0;
  while (nextRoot < recorder.roots.size() || nextEmpty < recorder.emptyTokens.size()) {
    const bool rootFirst =
        nextEmpty == recorder.emptyTokens.size() ||
        (nextRoot < recorder.roots.size() && recorder.roots[nextRoot].offset < recorder.emptyTokens[nextEmpty]);
    if (rootFirst) {
      const auto& found = recorder.roots[nextRoot];
      RootOrigin origin;
      origin.entry = std::string(reading.list[nextRoot]);
      origin.root = reading.bytes.substr(found.offset, found.length);
      origin.place = placeOf(found.offset);
      origin.offset = found.offset;
      origin.pieceOfLonger = found.pieceOfLonger;
      origin.entryCut = origin.entry.size() < origin.root.size() + 1 + platformName.size();
      reading.roots.push_back(std::move(origin));
      ++nextRoot;
    } else {
      const std::size_t offset = recorder.emptyTokens[nextEmpty];
      const FilePlace place = placeOf(offset);
      const bool lineEnd = IsLineEnd(reading.bytes[offset]);
      const bool atLineStart = place.column == 1;
      reading.emptyTokens.push_back({place, lineEnd && atLineStart});
      ++nextEmpty;
    }
  }
  reading.rootCount = recorder.rootCount;
  reading.emptyTokenCount = recorder.emptyTokenCount;
  if (recorder.stoppedAt) {
    reading.stoppedAt = placeOf(*recorder.stoppedAt);
  }
  return reading;
}

}  // namespace tovhost
