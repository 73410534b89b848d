// Reading a whole file with the C runtime; the same on every platform.
#include <cstdio>
#include <memory>

#include "Platform.h"

namespace tov::platform {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Binary mode on purpose: msvcrt's text mode stops reading at byte 0x1A, while
// only the end of the file may end an install configuration. The reader turns
// CR LF into LF itself.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  const FileHandle file(std::fopen(NativeFilePath(path).c_str(), "rb"));
  if (!file) {
    return std::nullopt;
  }
  std::string bytes;
  char chunk[16384];
  for (;;) {
    const std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, count);
    if (count < sizeof chunk) {
      break;
    }
  }
  // A read error (POSIX opens a directory, then fails to read it) counts as a
  // file that cannot be read at all, not as a shorter file.
  if (std::ferror(file.get())) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace tov::platform
