// An install configuration file read by the library's own reader, with where
// each root came from: for a person who has to find the line at fault.
#ifndef TOVHOST_CONFIGURATIONREADING_H
#define TOVHOST_CONFIGURATIONREADING_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/ConfigurationReader.h"
#include "platform/Platform.h"
#include "platform/SearchTrace.h"

namespace tovhost {

/// A place in the file: line and column count from 1, the column in bytes.
struct FilePlace {
  std::size_t line = 0;
  std::size_t column = 0;
};

/// One thing the reader made of the file: a root, or an empty token that
/// gave none.
struct ConfigurationItem {
  bool isRoot = true;
  FilePlace place;         ///< of a root's first byte, or of the delimiter that ended an empty token
  std::size_t offset = 0;  ///< the same, in bytes from the file's start
  // A root:
  std::string root;            ///< as read from the file
  std::string entry;           ///< the list's entry: root + "\" + platform name
  bool pieceOfLonger = false;  ///< its token was longer than 1023 characters and was cut
  bool entryCut = false;       ///< root + "\" + platform name was cut to 1023 characters
  // An empty token:
  bool blankLine = false;  ///< a line with nothing on it, rather than an empty root between ";"
};

/// How the file's text is encoded, as far as its bytes tell. The library
/// reads every file as bytes in the ANSI code page; anything else is what an
/// editor may have saved, and reads differently from what it shows.
enum class TextEncoding {
  kAnsi,               ///< nothing else recognised: read as written
  kUtf8ByteOrderMark,  ///< starts with EF BB BF
  kUtf16LittleEndian,  ///< starts with FF FE, or a NUL in each odd byte
  kUtf16BigEndian,     ///< starts with FE FF, or a NUL in each even byte
  kUtf8,               ///< UTF-8 sequences, under an ANSI code page that is not UTF-8
};

using tov::platform::Words;

Words WordsOf(TextEncoding encoding);

/// What the bytes at the start of a file tell of its encoding. `ansiIsUtf8`
/// when the ANSI code page is UTF-8, so that UTF-8 text is what it reads.
TextEncoding DetectEncoding(std::string_view bytes, bool ansiIsUtf8);

/// Where the first UTF-8 multi-byte sequence of the bytes begins, when every
/// byte above 0x7F is part of one; nothing otherwise.
std::optional<std::size_t> FirstUtf8Sequence(std::string_view bytes);

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

struct ConfigurationReading {
  enum class Status { kRead, kMissing, kDirectory, kUnreadable };
  std::string path;  ///< as the library names it
  Status status = Status::kMissing;
  std::uintmax_t size = 0;  ///< bytes read
  std::string header;       ///< the header line, without its line end (nor a UTF-8 byte-order mark)
  TextEncoding encoding = TextEncoding::kAnsi;
  tov::RuntimeRootList list;
  /// In the order of the file: every root, and the first kDetailLimit empty
  /// tokens (which give nothing); the counts hold them all.
  std::vector<ConfigurationItem> items;
  std::size_t rootCount = 0;
  std::size_t emptyTokenCount = 0;
  /// Where reading stopped because "ZELInstallPath" had passed the limit.
  std::optional<FilePlace> stoppedAt;
  /// Where reading stopped at the bound on the bytes read: the first byte
  /// that gave nothing.
  std::optional<FilePlace> truncatedAt;
  /// The file's bytes, as far as they were read.
  std::string bytes;
};

/// The empty tokens and odd bytes recorded, and the lines a text report
/// lists: the findings and the JSON cover every root all the same.
inline constexpr std::size_t kDetailLimit = 1000;

/// Reads the file as the library does: in pieces through the platform layer,
/// with the library's reader, stopping at the bounds given.
ConfigurationReading ReadConfiguration(const std::string& path, const std::string& platformName,
                                       const tov::platform::NarrowEncoding& encoding, const tov::ReadBounds& bounds);

/// The line and column of bytes of the file, asked in the order of the file
/// (each answer goes on from the last): lines end at LF, at CR LF and at a CR
/// alone.
class PlaceCounter {
 public:
  explicit PlaceCounter(const std::string& bytes) : bytes_(bytes) {}
  FilePlace At(std::size_t offset);

 private:
  const std::string& bytes_;
  std::size_t scanned_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
};

/// The file as std::filesystem names it, from a path as the library names it.
std::filesystem::path FileSystemPath(const std::string& libraryPath);

Words WordsOf(ConfigurationReading::Status status);

}  // namespace tovhost

#endif
