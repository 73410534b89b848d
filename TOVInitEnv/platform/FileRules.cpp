// How files are read and the trace is written, the same on every platform;
// opening, reading and writing are the parts that differ.
#include <cstdint>

#include "Platform.h"

namespace tov::platform {
namespace {

// Closes the file when it goes.
class ReadableFile {
 public:
  ReadableFile(const std::string& path, FileRead& why) : file_(OpenRegularFile(path, why, size_)) {}
  ~ReadableFile() {
    if (file_ != kNoFile) {
      CloseFile(file_);
    }
  }
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  FileHandle Get() const { return file_; }
  std::uint64_t SizeWhenOpened() const { return size_; }

 private:
  std::uint64_t size_ = 0;
  FileHandle file_;
};

}  // namespace

FileRead ReadFileInPieces(const std::string& path, FunctionRef<char*(std::size_t)> room,
                          FunctionRef<bool(std::string_view)> take) {
  FileRead outcome;
  const ReadableFile file(path, outcome);
  if (file.Get() == kNoFile) {
    return outcome;
  }
  // A piece sized to the whole file: a short file takes no more memory than
  // it needs (releasing a room of 64 KiB cost the heap 1 800 instructions of
  // a set-up of 2 roots).
  const std::uint64_t size = file.SizeWhenOpened();
  std::size_t asked = size < kFilePieceSize ? static_cast<std::size_t>(size) + 1 : kFilePieceSize;
  for (;; asked = kFilePieceSize) {
    char* const piece = room(asked);
    const std::optional<std::size_t> count = ReadFromFile(file.Get(), piece, asked);
    // A read error counts as a file that cannot be read at all, not as a
    // shorter file.
    if (!count) {
      outcome.problem = FileRead::Problem::kUnreadable;
      return outcome;
    }
    if (*count > 0 && !take({piece, *count})) {
      return outcome;
    }
    if (*count < asked) {
      return outcome;
    }
  }
}

void TraceOutput::Write(std::string_view line) {
  if (kind_ == Kind::kNone) {
    return;
  }
  // A line written in part is not finished by a second write, which another
  // process's line could precede.
  if (!WriteWhole(line)) {
    kind_ = Kind::kNone;
  }
}

}  // namespace tov::platform
