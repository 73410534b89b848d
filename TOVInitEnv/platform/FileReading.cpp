// Reading a file in pieces with the C runtime; the same on every platform.
#include <array>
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
bool ReadFileInPieces(const std::string& path, const std::function<bool(std::string_view)>& take) {
  const FileHandle file(std::fopen(NativeFilePath(path).c_str(), "rb"));
  if (!file) {
    return false;
  }
  std::array<char, 65536> piece;
  for (;;) {
    const std::size_t count = std::fread(piece.data(), 1, piece.size(), file.get());
    // A read error (POSIX opens a directory, then fails to read it) counts as
    // a file that cannot be read at all, not as a shorter file.
    if (std::ferror(file.get())) {
      return false;
    }
    if (count > 0 && !take({piece.data(), count})) {
      return true;
    }
    if (count < piece.size()) {
      return true;
    }
  }
}

}  // namespace tov::platform
