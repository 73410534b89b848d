// The seam between the library and the operating system. Everything the
// library asks of the OS goes through here; PlatformWindows.cpp implements it
// with Win32 and the C runtimes of the process, PlatformPosix.cpp with a POSIX
// stand-in used for development, sanitizers and fuzzing. The logic above this
// seam is the same on both. The seam depends on nothing above it.
//
// Paths handed to the library use "\" as separator on both platforms, so that
// the layout rules (which count backslashes) hold unchanged.
#ifndef TOVINITENV_PLATFORM_PLATFORM_H
#define TOVINITENV_PLATFORM_PLATFORM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/Environment.h"
#include "core/FunctionRef.h"

#if defined(_WIN32)
#include "CRuntimes.h"
#endif

namespace tov::platform {

/// The current value of `name`, or nothing when it is undefined. On Windows
/// this reads the Win32 environment block, the one view that every C
/// runtime's _putenv and every SetEnvironmentVariable update.
std::optional<std::string> LookupEnvironment(const char* name);

/// Whether LookupEnvironment would give a value, without making one.
bool IsEnvironmentVariableDefined(const char* name);

/// False only when no variable whose name starts with `start` is defined:
/// natively one pass over the environment, however many such names are
/// asked about next. The Win32 block is asked by name alone, and there the
/// answer is always true.
bool MayBeEnvironmentVariableNamedFrom(std::string_view start);

/// The value of a variable that names a path, in an exact narrow form: the
/// value itself when the narrow character set holds it, else its short form
/// when that exists and is held; nothing when the variable is undefined or
/// neither form is exact. Windows reads the wide value, as the narrow one
/// would already hold "?" for what the ANSI code page lacks.
std::optional<std::string> LookupPathExact(const char* name);

/// _putenv("NAME=value") on the process environment: 0 when accepted,
/// non-zero when refused (no name, or a value longer than the environment
/// holds). On Windows the text goes to the _putenv of every C runtime loaded
/// in the process, so that each runtime's own table holds it as well as the
/// Win32 block. Exposed so that tests and the host tool change the
/// environment the way the library does.
int PutEnvironment(const char* text);

/// The process environment for the length of one set-up. On Windows the C
/// runtimes of the process are found when it first assigns and are held, a
/// reference each, until it goes: one module list for every assignment of the
/// set-up, and no runtime unloaded by another thread half-way through it. The
/// references are released at its end, so that a runtime the host loaded
/// still unloads with the host's own FreeLibrary.
class SetupEnvironment final : public Environment {
 public:
  SetupEnvironment() = default;
  ~SetupEnvironment() = default;
  SetupEnvironment(const SetupEnvironment&) = delete;
  SetupEnvironment& operator=(const SetupEnvironment&) = delete;

  std::optional<std::string> Lookup(const char* name) const override { return LookupEnvironment(name); }
  std::optional<std::string> LookupPath(const char* name) const override { return LookupPathExact(name); }
  bool IsDefined(const char* name) const override { return IsEnvironmentVariableDefined(name); }
  bool Assign(const char* name, TerminatedText value) override;

 private:
#if defined(_WIN32)
  /// "NAME=value", as _putenv takes it, made anew for each assignment in one
  /// buffer that the set-up's assignments share.
  std::string text_;
  CRuntimes runtimes_;
#endif
};

/// How the process's narrow character set (Windows: the ANSI code page) makes
/// characters of bytes, so that text is never cut inside a character.
struct NarrowEncoding {
  enum class Kind {
    kSingleByte,  ///< one byte, one character
    kDoubleByte,  ///< a lead byte takes the byte after it (932, 936, 949, 950)
    kUtf8,        ///< UTF-8 (Windows: code page 65001 as the ANSI code page)
  };
  Kind kind = Kind::kSingleByte;
  std::array<bool, 256> leadByte{};  ///< for kDoubleByte
};

/// The process's narrow character set.
NarrowEncoding AnsiEncoding();

/// Converts a wide path or value to the process's narrow character set, or
/// nothing when it has no exact narrow form (a character the code page cannot
/// hold would become "?", or another character by best fit).
std::optional<std::string> ToAnsiExact(std::wstring_view wide);

/// The short (8.3) form of an existing path, which names the same file or
/// folder in ASCII where the volume keeps short names; nothing otherwise.
std::optional<std::wstring> ShortPathForm(const std::wstring& path);

enum class SearchStatus {
  kFound,           ///< found, and `path` holds it
  kNotFound,        ///< not on the library search path
  kTooLong,         ///< found, but the path does not fit the search buffer
  kNotConvertible,  ///< found, but the path cannot be given in wide form (POSIX only)
};

struct SearchResult {
  SearchStatus status = SearchStatus::kNotFound;
  /// Wide, as the search returns it, "\"-separated; set only for kFound. The
  /// layout is derived from this form: in a double-byte code page the byte of
  /// "\" is also the second byte of many characters.
  std::wstring path;
};

// The platform's part of the library search (its places, one probe per
// place) is declared in SearchTrace.h; the search itself, the same on every
// platform, in environment/LibrarySearch.h.

/// Reads a regular file in binary mode, piece by piece, each piece into the
/// bytes that `room` gives for it (as many as it is asked for, so that a
/// reader that keeps what it reads need not copy it), and hands each to
/// `take` until the file ends or `take` returns false. False when the file
/// cannot be opened, is no regular file (a directory, a FIFO, a device: none
/// of them is a configuration, and some never end or block the opening) or a
/// read fails. The path is taken as written: natively ".." removes the
/// component before it, as Windows does, rather than following a symbolic
/// link back out of it. The same on every platform, over the three calls
/// below.
/// Converts to true when the file was read (to its end, or as far as `take`
/// wanted); otherwise says why not, with the system's own error number.
struct FileRead {
  enum class Problem { kNone, kMissing, kNotRegular, kUnreadable };
  Problem problem = Problem::kNone;
  unsigned long systemError = 0;  ///< errno, or GetLastError(); 0 when there is none
  explicit operator bool() const { return problem == Problem::kNone; }
};
/// The most bytes ReadFileInPieces reads at once. The first read asks for
/// one byte more than the file held when it was opened, when that is less:
/// a file that has not grown since then is read by one read, which gives
/// less than asked, and that is its end.
inline constexpr std::size_t kFilePieceSize = 65536;
FileRead ReadFileInPieces(const std::string& path, FunctionRef<char*(std::size_t)> room,
                          FunctionRef<bool(std::string_view)> take);

/// A file open for reading: a HANDLE on Windows, a descriptor natively.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;  // INVALID_HANDLE_VALUE, as a descriptor -1

/// Opens a regular file for reading in binary mode, as ReadFileInPieces
/// takes its path, and tells its size then in `size`; kNoFile when it cannot
/// be opened or is no regular file, and then why in `why`.
FileHandle OpenRegularFile(const std::string& path, FileRead& why, std::uint64_t& size);
/// Reads up to `size` bytes into `buffer`: the count (0 at the end), or
/// nothing when the read fails.
std::optional<std::size_t> ReadFromFile(FileHandle file, char* buffer, std::size_t size);
void CloseFile(FileHandle file);

/// The form of a library path that the file system takes here: natively "/"
/// separators and ".." and "." steps removed by their text, as Windows reads a
/// path.
std::string NativeFilePath(const std::string& path);

/// Where a trace of the set-up goes, one whole line at a time: the debugger
/// (OutputDebugStringW on Windows, standard error natively) unless a file is
/// opened. Lines come in the process's narrow character set and go out as
/// the output takes text: wide to the debugger, UTF-8 into a file.
class TraceOutput {
 public:
  TraceOutput() = default;
  ~TraceOutput();
  TraceOutput(const TraceOutput&) = delete;
  TraceOutput& operator=(const TraceOutput&) = delete;

  /// Appends from now on to the file that the variable `name` names (its wide
  /// value on Windows), created when missing and shared with readers and
  /// other writers. False when it cannot be opened: nothing is written then.
  bool OpenFileNamedBy(const char* name);

  /// Writes `line` and its line end with one write, so that the lines of two
  /// processes appending to one file never mix. After a failed write nothing
  /// more is written.
  void Write(std::string_view line);

 private:
  /// One write of `line` and its line end to the output; false unless all of
  /// it was written.
  bool WriteWhole(std::string_view line);

  enum class Kind { kDebugger, kFile, kNone };
  Kind kind_ = Kind::kDebugger;
  /// A HANDLE on Windows, a descriptor natively; closed at the end even after
  /// a failed write.
  std::intptr_t file_ = -1;
};

/// The file of the module that holds the library's code, and the process's
/// executable, for a person to read (a character the narrow character set
/// lacks shows as "?").
std::string LibraryModulePath();
std::string ExecutablePath();

/// The process's identifier, which tells apart the lines of two processes.
unsigned long CurrentProcessId();

#if defined(_WIN32)
using LocaleId = unsigned long;  // LCID
#else
using LocaleId = std::string;  // a POSIX locale name such as "fr_FR.UTF-8"
#endif

LocaleId ThreadLocale();
LocaleId UserDefaultLocale();

/// Writes the English name of the locale's language, terminated, into `buffer`
/// and returns the number of characters written with the terminator, or 0 when
/// the name is unknown or does not fit `size` characters.
int EnglishLanguageName(const LocaleId& locale, char* buffer, int size);

}  // namespace tov::platform

#endif
