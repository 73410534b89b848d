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
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tov::platform {

/// The most a variable's value can hold, terminator included (Windows'
/// documented maximum). msvcrt's _putenv does not refuse a longer value: under
/// Wine it crashes the process inside SetEnvironmentVariableA. So a longer
/// value is refused before the environment sees it, on both platforms.
inline constexpr std::size_t kEnvironmentValueBufferSize = 32767;

/// True when the value of "NAME=value" is longer than the environment holds.
inline bool ExceedsEnvironmentValueLimit(const char* text) {
  const char* equals = std::strchr(text, '=');
  return equals != nullptr && std::strlen(equals + 1) >= kEnvironmentValueBufferSize;
}

/// The library search writes at most this many wide characters, terminator
/// included; a longer path is reported by size only (kTooLong).
inline constexpr std::size_t kSearchBufferSize = 1024;

/// The process environment, narrow names and values. Not deleted through this
/// interface, so that the process-wide instance needs no destructor: it is
/// constant-initialised and leaves nothing to run or free at unload.
class Environment {
 public:
  /// The current value of `name`, or nothing when it is undefined.
  virtual std::optional<std::string> Lookup(const char* name) const = 0;

  /// Assigns "NAME=value" with _putenv's rules: the environment keeps its own
  /// copy, an empty value removes the variable (removing an undefined one is
  /// accepted). Returns true when the environment accepted the text.
  virtual bool Assign(const char* text) = 0;

  bool IsDefined(const char* name) const { return Lookup(name).has_value(); }

  /// The value of a variable that names a path, in an exact narrow form (see
  /// LookupPathExact); the plain value where the environment is narrow only.
  virtual std::optional<std::string> LookupPath(const char* name) const { return Lookup(name); }

 protected:
  constexpr Environment() = default;
  ~Environment() = default;
  Environment(const Environment&) = default;
  Environment& operator=(const Environment&) = default;
};

/// The environment of this process, as the other modules of the process see
/// it: LookupEnvironment and PutEnvironment.
Environment& ProcessEnvironment();

/// The current value of `name`, or nothing when it is undefined. On Windows
/// this reads the Win32 environment block, the one view that every C
/// runtime's _putenv and every SetEnvironmentVariable update.
std::optional<std::string> LookupEnvironment(const char* name);

/// _putenv's semantics: 0 when accepted, non-zero when refused (a value longer
/// than the environment holds among others). On Windows the text goes to the
/// _putenv of every C runtime loaded in the process, so that each runtime's
/// own table holds it as well as the Win32 block. Exposed so that tests and
/// the host tool change the environment the way the library does.
int PutEnvironment(const char* text);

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

#if defined(_WIN32)
/// How WideCharToMultiByte must be called for a code page: its flags, and
/// whether it may report through lpUsedDefaultChar that a character had no
/// equivalent. Exposed for the tests: the rules differ per code page class.
struct ConversionContract {
  unsigned long flags;
  bool reportsDefaultUse;
};
ConversionContract ConversionContractFor(unsigned codePage);
#endif

/// The short (8.3) form of an existing path, which names the same file or
/// folder in ASCII where the volume keeps short names; nothing otherwise.
std::optional<std::wstring> ShortPathForm(const std::wstring& path);

/// The value of a variable that names a path, in an exact narrow form: the
/// value itself when the narrow character set holds it, else its short form
/// when that exists and is held; nothing when the variable is undefined or
/// neither form is exact. Windows reads the wide value, as the narrow one
/// would already hold "?" for what the ANSI code page lacks.
std::optional<std::string> LookupPathExact(const char* name);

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

/// One place the library search looked at, in order, for tools that explain
/// to a person where a library was found or why not.
struct SearchStep {
  enum class Place {
    kExecutableDirectory,  ///< the folder of the process's executable (Windows)
    kSystemDirectory,      ///< the system folder (Windows)
    kWindowsDirectory,     ///< the Windows folder (Windows)
    kPathEntry,            ///< an entry of "PATH"
  };
  enum class Outcome {
    kFound,          ///< the file is there; the search ends with it
    kAbsent,         ///< no file of that name there
    kDirectory,      ///< a directory of that name, which is no library: passed over
    kEmptyEntry,     ///< an empty "PATH" entry: skipped (it would mean the current directory)
    kRelativeEntry,  ///< a relative "PATH" entry: skipped (it names a place relative to the current directory)
  };
  Place place;
  std::size_t entry;      ///< for kPathEntry, its position in "PATH", from 1
  std::string directory;  ///< as the process's narrow text (a character it lacks shows as "?")
  Outcome outcome;
};
using SearchTrace = std::function<void(const SearchStep&)>;

/// Searches the library search path for a bare file name. The current
/// directory is never searched: a file dropped into the working directory must
/// not be able to choose where the runtime loads its libraries from. When a
/// trace is given, it is told of every place looked at, skipped places among
/// them, in order.
SearchResult SearchLibrary(const char* fileName, const SearchTrace& trace = {});

/// Reads a file in binary mode, piece by piece, handing each piece to `take`
/// until the file ends or `take` returns false. False when the file cannot be
/// opened or a read fails (a directory among others).
bool ReadFileInPieces(const std::string& path, const std::function<bool(std::string_view)>& take);

/// The form of a library path that the C runtime's fopen takes here.
std::string NativeFilePath(const std::string& path);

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
