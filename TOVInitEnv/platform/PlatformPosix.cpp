// Only POSIX code here: the stand-in of the platform layer for the native
// build. It reproduces what the library relies on from Windows, not Windows.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Platform.h"
#include "SearchTrace.h"

#if defined(__GLIBC__)
#include <langinfo.h>
#endif

namespace tov::platform {
namespace {

// The stand-in's narrow character set is UTF-8, and its wide characters are
// code points. Decoding refuses what is not well-formed UTF-8: such a name has
// no wide form.
std::optional<std::wstring> DecodeUtf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      return std::nullopt;
    }
    std::uint32_t code = length == 1 ? byte : byte & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next >> 6) != 0x2) {
        return std::nullopt;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;  // over-long forms, beyond Unicode, surrogates
    }
    wide += static_cast<wchar_t>(code);
    i += static_cast<std::size_t>(length);
  }
  return wide;
}

// The path as the library sees it, with Windows separators; nothing for a
// name that itself holds "\\", which would be split where the file system
// does not split it, or that is not well-formed UTF-8. A path in ASCII, the
// usual one, is widened byte by byte without decoding.
std::optional<std::wstring> WindowsForm(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  // One pass over an ASCII path: each byte widened, "/" turned into "\".
  std::wstring wide(path.size(), L'\0');
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte >= 0x80) {
      std::optional<std::wstring> decoded = DecodeUtf8(path);
      if (decoded) {
        std::replace(decoded->begin(), decoded->end(), L'/', L'\\');
      }
      return decoded;
    }
    wide[i] = byte == '/' ? L'\\' : static_cast<wchar_t>(byte);
  }
  return wide;
}

// A byte's kind for the scan of a path's components: 1 for "/", 2 for "\".
constexpr std::array<unsigned char, 256> kSeparatorKind = [] {
  std::array<unsigned char, 256> kinds{};
  kinds['/'] = 1;
  kinds['\\'] = 2;
  return kinds;
}();

// "a//b", "a/./b" and "a/x/../b" become "a/b" by their text alone, as Windows
// reads a path: ".." takes away the component before it, a symbolic link as
// much as a directory, where the file system would go to the link's target's
// parent. ".." stays at the root of an absolute path and at the start of a
// relative one. With `backslashSeparates`, "\" separates components as "/"
// does (a path as the library writes it); the result has "/" alone.
// Written into `begin`, which holds path.size() + 1 bytes; returns the length.
std::size_t LexicalPathInto(std::string_view path, bool backslashSeparates, char* const begin) {
  const unsigned char separatorKinds = backslashSeparates ? 3 : 1;
  const bool absolute = !path.empty() && (path.front() == '/' || (backslashSeparates && path.front() == '\\'));
  // "/" or nothing, then the components kept, joined by "/": never longer than
  // the path, and ".." takes the last component away.
  char* out = begin;
  if (absolute) {
    *out++ = '/';
  }
  char* const base = out;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && (kSeparatorKind[static_cast<unsigned char>(path[end])] & separatorKinds) == 0) {
      ++end;
    }
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") {
      continue;
    }
    if (component == "..") {
      if (out > base) {
        char* last = out;  // the start of the last component kept
        while (last > base && last[-1] != '/') {
          --last;
        }
        if (std::string_view(last, static_cast<std::size_t>(out - last)) != "..") {
          out = last > base ? last - 1 : base;
          continue;
        }
      }
      if (absolute) {
        continue;
      }
    }
    if (out > base) {
      *out++ = '/';
    }
    std::memcpy(out, component.data(), component.size());
    out += component.size();
  }
  if (out == begin && !path.empty()) {
    *out++ = '.';
  }
  return static_cast<std::size_t>(out - begin);
}

std::string LexicalPath(std::string_view path, bool backslashSeparates = false) {
  std::string lexical(path.size() + 1, '\0');
  lexical.resize(LexicalPathInto(path, backslashSeparates, lexical.data()));
  return lexical;
}

// Whether LexicalPath could change the directory `path` names: it holds an
// empty, "." or ".." component (a false alarm such as "/.hidden" costs only
// the longer way). A trailing "/" changes nothing once a name is appended.
bool MayNeedLexicalPath(std::string_view path) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == '/' && (path[i + 1] == '/' || path[i + 1] == '.')) {
      return true;
    }
  }
  return false;
}

// Closes a file descriptor when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return descriptor_; }

 private:
  int descriptor_;
};

// The language of a POSIX locale name ("fr_FR.UTF-8@euro" gives "fr", and the
// territory "FR"), looked up in the names that the Windows locale service
// reports for the same languages.
const char* EnglishNameOf(std::string_view localeName) {
  if (localeName == "C" || localeName == "POSIX" || localeName.substr(0, 2) == "C.") {
    return "English";
  }
  const std::size_t end = localeName.find_first_of(".@");
  const std::string_view languageAndTerritory = localeName.substr(0, end);
  const std::size_t underscore = languageAndTerritory.find('_');
  const std::string_view language = languageAndTerritory.substr(0, underscore);
  const std::string_view territory =
      underscore == std::string_view::npos ? std::string_view() : languageAndTerritory.substr(underscore + 1);

  if (language == "zh") {
    const bool traditional = territory == "TW" || territory == "HK" || territory == "MO";
    return traditional ? "Chinese (Traditional)" : "Chinese (Simplified)";
  }
  struct Language {
    std::string_view code;
    const char* name;
  };
  static constexpr Language kLanguages[] = {
      {"ar", "Arabic"},
      {"cs", "Czech"},
      {"da", "Danish"},
      {"de", "German"},
      {"el", "Greek"},
      {"en", "English"},
      {"es", "Spanish"},
      {"fi", "Finnish"},
      {"fr", "French"},
      {"he", "Hebrew"},
      {"is", "Icelandic"},
      {"it", "Italian"},
      {"ja", "Japanese"},
      {"ko", "Korean"},
      {"nb", "Norwegian Bokm\xC3\xA5l"},
      {"nl", "Dutch"},
      {"nn", "Norwegian Nynorsk"},
      {"no", "Norwegian Bokm\xC3\xA5l"},
      {"pl", "Polish"},
      {"pt", "Portuguese"},
      {"ru", "Russian"},
      {"sv", "Swedish"},
      {"th", "Thai"},
  };
  for (const Language& entry : kLanguages) {
    if (entry.code == language) {
      return entry.name;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> LookupEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

bool IsEnvironmentVariableDefined(const char* name) { return std::getenv(name) != nullptr; }

bool MayBeEnvironmentVariableNamedFrom(std::string_view start) {
  if (start.empty()) {
    return true;
  }
  for (char* const* entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (**entry == start.front() && std::strncmp(*entry, start.data(), start.size()) == 0) {
      return true;
    }
  }
  return false;
}

int PutEnvironment(const char* text) { return PutEnvironment(text, std::strlen(text)); }

namespace {

// _putenv on top of setenv/unsetenv, for a name already terminated. setenv
// copies the value, so the caller's buffer may be reused at once;
// setenv(name, "") would define the variable empty, so an empty value removes
// it instead, as on Windows. Windows' limit on the length of a value holds here
// too, so both builds refuse the same.
int PutNamed(const char* name, const char* value, std::size_t valueLength) {
  if (valueLength >= kEnvironmentValueBufferSize) {
    return -1;  // a value longer than the environment holds
  }
  if (*value == '\0') {
    return ::unsetenv(name) == 0 ? 0 : -1;
  }
  return ::setenv(name, value, 1) == 0 ? 0 : -1;
}

}  // namespace

int PutEnvironment(const char* text, std::size_t length) {
  const std::string_view assignment(text, length);
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return -1;  // no name
  }
  // setenv takes the name terminated: a name of any usual length is copied
  // onto the stack, only a longer one onto the heap.
  std::array<char, 256> shortName;
  std::string longName;
  const char* name = shortName.data();
  if (equals < shortName.size()) {
    std::memcpy(shortName.data(), text, equals);
    shortName[equals] = '\0';
  } else {
    longName.assign(text, equals);
    name = longName.c_str();
  }
  return PutNamed(name, text + equals + 1, length - equals - 1);
}

bool SetUpEnvironment::Assign(const char* text, std::size_t length) { return PutEnvironment(text, length) == 0; }

// PutEnvironment with the name taken as given rather than copied out of the
// text to end it. A text whose "=" is not where the name ends (a name cut by
// the text's buffer) goes the general way, which judges it on its own.
bool SetUpEnvironment::AssignNamed(std::string_view name, const char* text, std::size_t length) {
  if (name.empty() || name.size() >= length || text[name.size()] != '=') {
    return Assign(text, length);
  }
  return PutNamed(name.data(), text + name.size() + 1, length - name.size() - 1) == 0;
}

#if !defined(TOVINITENV_TOOL_SEARCH)
SearchResult SearchLibraryForSetUp(const char* fileName, const SearchTrace& trace) {
  return SearchLibrary(fileName, trace);
}
#endif

namespace {

// One path for every place the search asks the file system about. A path
// that does not fit names no file: stat refuses one of PATH_MAX bytes or more.
using SearchText = char[PATH_MAX];

// The absolute directories of "PATH", in order; the first holding a regular
// file of exactly that name wins, and its path is left in `candidate`, its
// length returned (0 when none holds one). Relative entries (the empty one
// means the working directory) are skipped. One stat per place answers both
// whether a regular file is there and whether a directory is, for the trace.
std::size_t FindOnSearchPath(const char* fileName, const SearchTrace& trace, SearchText& candidate) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return 0;
  }
  const std::string_view entries(path);
  const std::size_t nameLength = std::strlen(fileName);
  std::string lexical;  // for the rare entry that LexicalPath changes
  std::size_t start = 0;
  for (std::size_t index = 1; start <= entries.size(); ++index) {
    std::size_t end = entries.find(':', start);
    if (end == std::string_view::npos) {
      end = entries.size();
    }
    const std::string_view entry = entries.substr(start, end - start);
    start = end + 1;
    const auto tell = [&trace, index, entry](SearchStep::Outcome outcome) {
      if (trace) {
        trace(SearchStep{SearchStep::Place::kPathEntry, index, std::string(entry), outcome});
      }
    };
    if (entry.empty() || entry.front() != '/') {
      tell(entry.empty() ? SearchStep::Outcome::kEmptyEntry : SearchStep::Outcome::kRelativeEntry);
      continue;
    }
    // The canonical path, as the Windows search returns it; most entries are
    // already.
    std::string_view directory = entry;
    if (MayNeedLexicalPath(entry)) {
      lexical = LexicalPath(entry);
      directory = lexical;
    }
    const std::size_t slash = directory.back() == '/' ? 0 : 1;
    const std::size_t length = directory.size() + slash + nameLength;
    struct stat info {};
    bool there = false;
    if (length < sizeof candidate) {
      std::memcpy(candidate, directory.data(), directory.size());
      candidate[directory.size()] = '/';
      std::memcpy(candidate + directory.size() + slash, fileName, nameLength + 1);
      there = ::stat(candidate, &info) == 0;
    }
    if (!there || !S_ISREG(info.st_mode)) {
      tell(there && S_ISDIR(info.st_mode) ? SearchStep::Outcome::kDirectory : SearchStep::Outcome::kAbsent);
      continue;
    }
    tell(SearchStep::Outcome::kFound);
    return length;
  }
  return 0;
}

// The answer for a file found at `found`. The library sees Windows
// separators. A name that itself holds "\" has no such form: it would be
// split where the file system does not split it.
SearchResult ResultFor(std::string_view found) {
  SearchResult result;
  std::optional<std::wstring> wide = WindowsForm(found);
  if (!wide) {
    result.status = SearchStatus::kNotConvertible;
  } else if (wide->size() >= kSearchBufferSize) {
    result.status = SearchStatus::kTooLong;
  } else {
    result.status = SearchStatus::kFound;
    result.path = std::move(*wide);
  }
  return result;
}

}  // namespace

SearchResult SearchLibrary(const char* fileName, const SearchTrace& trace) {
  SearchText found;
  const std::size_t length = FindOnSearchPath(fileName, trace, found);
  return length == 0 ? SearchResult() : ResultFor({found, length});
}

#if defined(TOVINITENV_TOOL_SEARCH)
// The search for tools: the same places and answers as above, with a folder
// of another executable searched first when one is named, and, when every
// copy is asked for, every place told. Kept apart from the library's search,
// which stays as short as it is.
SearchResult SearchLibrary(const char* fileName, const SearchTrace& trace, const SearchScope& scope) {
  SearchResult result;
  bool hit = false;
  // Asks one absolute directory and tells what is there; false once the
  // search is over.
  const auto ask = [&](SearchStep::Place place, std::size_t index, const std::string& directory) {
    std::string candidate = MayNeedLexicalPath(directory) ? LexicalPath(directory) : directory;
    if (candidate.empty() || candidate.back() != '/') {
      candidate += '/';
    }
    candidate += fileName;
    struct stat info {};
    const bool there = ::stat(candidate.c_str(), &info) == 0;
    const bool found = there && S_ISREG(info.st_mode);
    const SearchResult here = found ? ResultFor(candidate) : SearchResult();
    if (trace) {
      trace(SearchStep{place, index, directory,
                       found                            ? SearchStep::Outcome::kFound
                       : there && S_ISDIR(info.st_mode) ? SearchStep::Outcome::kDirectory
                                                        : SearchStep::Outcome::kAbsent,
                       here.path});
    }
    if (found && !hit) {
      hit = true;
      result = here;
    }
    return !hit || scope.everyCopy;
  };
  if (scope.executableDirectory && !ask(SearchStep::Place::kExecutableDirectory, 0, *scope.executableDirectory)) {
    return result;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return result;
  }
  const std::string_view entries(path);
  std::size_t start = 0;
  for (std::size_t index = 1; start <= entries.size(); ++index) {
    std::size_t end = entries.find(':', start);
    if (end == std::string_view::npos) {
      end = entries.size();
    }
    const std::string entry(entries.substr(start, end - start));
    start = end + 1;
    if (entry.empty() || entry.front() != '/') {
      if (trace) {
        trace(SearchStep{SearchStep::Place::kPathEntry, index, entry,
                         entry.empty() ? SearchStep::Outcome::kEmptyEntry : SearchStep::Outcome::kRelativeEntry});
      }
      continue;
    }
    if (!ask(SearchStep::Place::kPathEntry, index, entry)) {
      return result;
    }
  }
  return result;
}
#endif

NarrowEncoding AnsiEncoding() {
  NarrowEncoding encoding;
  encoding.kind = NarrowEncoding::Kind::kUtf8;
  return encoding;
}

std::optional<std::string> ToAnsiExact(std::wstring_view wide) {
  // The ASCII start, all of a usual path, a byte per character in one copy;
  // what follows it is encoded character by character.
  const auto isAscii = [](wchar_t character) { return character >= 0 && character < 0x80; };
  const auto asciiEnd = std::find_if_not(wide.begin(), wide.end(), isAscii);
  std::string narrow(wide.begin(), asciiEnd);
  for (const wchar_t character : wide.substr(static_cast<std::size_t>(asciiEnd - wide.begin()))) {
    const auto code = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(character));
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    if (code < 0x80) {
      narrow += static_cast<char>(code);
    } else if (code < 0x800) {
      narrow += static_cast<char>(0xC0 | (code >> 6));
      narrow += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      narrow += static_cast<char>(0xE0 | (code >> 12));
      narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      narrow += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      narrow += static_cast<char>(0xF0 | (code >> 18));
      narrow += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      narrow += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return narrow;
}

// POSIX file systems keep no short names.
std::optional<std::wstring> ShortPathForm(const std::wstring& /*path*/) { return std::nullopt; }

// The environment holds bytes here, and the narrow form is the value itself.
std::optional<std::string> LookupPathExact(const char* name) { return LookupEnvironment(name); }

std::string NativeFilePath(const std::string& path) { return LexicalPath(path, true); }

// O_NONBLOCK, or opening a FIFO would wait for a writer; it changes nothing
// for a regular file, whose reads never wait. Whatever is there is asked what
// it is before a byte is read.
bool ReadFileInPieces(const std::string& path, const std::function<bool(std::string_view)>& take) {
  // The path as the file system takes it, made on the stack when it fits.
  std::array<char, PATH_MAX> onStack;
  std::string onHeap;
  const char* native = onStack.data();
  if (path.size() < onStack.size()) {
    onStack[LexicalPathInto(path, true, onStack.data())] = '\0';
  } else {
    onHeap = NativeFilePath(path);
    native = onHeap.c_str();
  }
  const FileDescriptor file(::open(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  std::array<char, 65536> piece;
  for (;;) {
    const ssize_t count = ::read(file.Get(), piece.data(), piece.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    // A read error counts as a file that cannot be read at all, not as a
    // shorter file.
    if (count < 0) {
      return false;
    }
    const auto size = static_cast<std::size_t>(count);
    if (size > 0 && !take({piece.data(), size})) {
      return true;
    }
    if (size < piece.size()) {
      return true;
    }
  }
}

TraceOutput::~TraceOutput() {
  if (file_ >= 0) {
    ::close(static_cast<int>(file_));
  }
}

// O_APPEND makes each write go at the file's end as one step, so that whole
// lines of two processes follow one another.
bool TraceOutput::OpenFileNamedBy(const char* name) {
  const char* path = std::getenv(name);
  const int file = path == nullptr ? -1 : ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  kind_ = file < 0 ? Kind::kNone : Kind::kFile;
  file_ = file;
  return file >= 0;
}

void TraceOutput::Write(std::string_view line) {
  if (kind_ == Kind::kNone) {
    return;
  }
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  const int descriptor = kind_ == Kind::kFile ? static_cast<int>(file_) : STDERR_FILENO;
  ssize_t written = -1;
  do {
    written = ::write(descriptor, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  // A line written in part is not finished by a second write, which another
  // process's line could precede.
  if (written != static_cast<ssize_t>(text.size())) {
    kind_ = Kind::kNone;
  }
}

std::string LibraryModulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&LibraryModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  return info.dli_fname;
}

std::string ExecutablePath() {
  std::array<char, 4096> path;
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  return length > 0 && static_cast<std::size_t>(length) < path.size()
             ? std::string(path.data(), static_cast<std::size_t>(length))
             : std::string();
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

// The calling thread's messages locale.
LocaleId ThreadLocale() {
#if defined(__GLIBC__)
  const locale_t current = ::uselocale(static_cast<locale_t>(0));
  if (current != LC_GLOBAL_LOCALE) {
    const char* name = ::nl_langinfo_l(_NL_LOCALE_NAME(LC_MESSAGES), current);
    return name != nullptr ? name : "C";
  }
#endif
  const char* name = std::setlocale(LC_MESSAGES, nullptr);
  return name != nullptr ? name : "C";
}

// The user's default locale: the first of "LC_ALL", "LC_MESSAGES" and "LANG"
// that is set and not empty, as the C library resolves them.
LocaleId UserDefaultLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return "C";
}

int EnglishLanguageName(const LocaleId& locale, char* buffer, int size) {
  const char* name = EnglishNameOf(locale);
  if (name == nullptr || size <= 0) {
    return 0;
  }
  const std::size_t needed = std::strlen(name) + 1;
  if (needed > static_cast<std::size_t>(size)) {
    return 0;
  }
  std::memcpy(buffer, name, needed);
  return static_cast<int>(needed);
}

}  // namespace tov::platform

#endif
