// Only POSIX code here: the stand-in of the platform layer for the native
// build. It reproduces what the library relies on from Windows, not Windows.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "Platform.h"
#include "SearchTrace.h"
#include "core/Environment.h"
#include "core/LanguageNames.h"
#include "core/Limits.h"
#include "core/PathText.h"
#include "core/Utf8.h"

#if defined(__GLIBC__)
#include <langinfo.h>
#endif

namespace tov::platform {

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

namespace {

// _putenv on top of setenv/unsetenv, which copy name and value, so that the
// caller's buffers may be reused at once. setenv(name, "") would define the
// variable empty, so an empty value removes it instead, as on Windows. The
// environment's rules are Windows': both calls refuse what IsAssignable
// refuses of a name (EINVAL), and the value's limit is Windows' too, so that
// both builds refuse the same.
int PutNamed(const char* name, const TerminatedText& value) {
  if (value.View().size() >= kEnvironmentValueLimit) {
    return -1;
  }
  if (value.View().empty()) {
    return ::unsetenv(name) == 0 ? 0 : -1;
  }
  return ::setenv(name, value.CStr(), 1) == 0 ? 0 : -1;
}

}  // namespace

int PutEnvironment(const char* text) {
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) {
    return -1;  // no value
  }
  return PutNamed(std::string(text, equals).c_str(), equals + 1);
}

bool SetupEnvironment::Assign(const char* name, TerminatedText value) { return PutNamed(name, value) == 0; }

// The stand-in searches no executable's folder of its own, only a folder a
// tool names, then "PATH". One look at the whole of "PATH" tells whether any
// entry may hold "..", rather than one look at each entry in each search.
SearchPlaces::SearchPlaces(const std::optional<NativePathText>& executableDirectory, std::string_view fileName)
    : fileName_(fileName),
      executableDirectory_(executableDirectory ? &*executableDirectory : nullptr),
      name_(fileName) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    next_ = 1;  // an undefined "PATH" has no entries
    return;
  }
  path_ = path;
  mayStepUp_ = path_.find("..") != std::string_view::npos;
}

bool SearchPlaces::Next(SearchPlace& place) {
  if (executableDirectory_ != nullptr) {
    place = {SearchStep::Place::kExecutableDirectory, 0, *executableDirectory_, true};
    executableDirectory_ = nullptr;
    return true;
  }
  if (next_ > path_.size()) {
    return false;
  }
  const PathListEntry<std::string_view> entry = PosixPathEntryAt(path_, next_);
  place.place = SearchStep::Place::kPathEntry;
  place.entry = ++index_;
  place.directory = entry.directory;
  place.absolute = entry.absolute;
  place.mayStepUp = mayStepUp_;
  return true;
}

namespace {

// `fileName` (its bytes at `nameBytes`) after the directory of `length` bytes
// at the start of `candidate`, which has room for PATH_MAX bytes and a short
// copy, with a "/" between them unless the directory ends with one. The
// path's length, or 0 when it does not fit, as a path of PATH_MAX bytes or
// more names no file: stat refuses it.
inline std::size_t WithFileName(std::size_t length, std::string_view fileName, const char* nameBytes, char* candidate) {
  const std::size_t slash = length > 0 && candidate[length - 1] == '/' ? 0 : 1;
  if (length + slash + fileName.size() >= PATH_MAX) {
    return 0;
  }
  candidate[length] = '/';
  length = static_cast<std::size_t>(CopyPiece(candidate + length + slash, nameBytes, fileName.size()) - candidate);
  candidate[length] = '\0';
  return length;
}

// The file's path in `directory` in its canonical form, as the Windows search
// makes it, written into `candidate` when it fits; its length, or 0.
std::size_t CanonicalCandidateInto(std::string_view directory, std::string_view fileName, const char* nameBytes,
                                   char* candidate) {
  if (directory.size() < PATH_MAX) {
    return WithFileName(LexicalPathInto(directory, false, candidate), fileName, nameBytes, candidate);
  }
  // Resolving may shorten it enough.
  const std::string lexical = LexicalPath(directory);
  if (lexical.size() >= PATH_MAX) {
    return 0;
  }
  std::memcpy(candidate, lexical.c_str(), lexical.size() + 1);
  return WithFileName(lexical.size(), fileName, nameBytes, candidate);
}

}  // namespace

// One stat answers both whether a regular file is there and whether a
// directory is. The file system reads an empty or "." component as Windows
// does, so a directory is asked about as written, copied as it is, unless it
// may hold a ".." component: there Windows takes away the component before it
// by its text, where the file system would go to a symbolic link's target's
// parent. A directory too long as written is asked about in its canonical
// form, which may fit. Only the path of a file found is made canonical.
PlaceProbe SearchPlaces::Probe(const SearchPlace& place) {
  const NativePathView directory = place.directory;
  const char* const name = name_.BytesOf(fileName_);
  char* const candidate = candidate_.data();
  std::size_t length = 0;
  if ((!place.mayStepUp || directory.find("..") == std::string_view::npos) && directory.size() < PATH_MAX) {
    std::memcpy(candidate, directory.data(), directory.size());
    length = WithFileName(directory.size(), fileName_, name, candidate);
  }
  const bool canonical = length == 0;
  if (canonical) {
    length = CanonicalCandidateInto(directory, fileName_, name, candidate);
  }
  struct stat info;  // NOLINT(cppcoreguidelines-pro-type-member-init): stat fills it, and it is read only then
  if (length == 0 || ::stat(candidate, &info) != 0) {
    return {};
  }
  if (S_ISDIR(info.st_mode)) {
    return {PathKind::kDirectory, std::nullopt};
  }
  if (!S_ISREG(info.st_mode)) {
    return {};
  }
  if (!canonical && MayNeedLexicalPath(candidate)) {
    length = CanonicalCandidateInto(directory, fileName_, name, candidate);
  }
  return {PathKind::kFile, WindowsForm(std::string_view(candidate, length))};
}

std::string DisplayPath(NativePathView directory) { return std::string(directory); }

NarrowEncoding AnsiEncoding() {
  NarrowEncoding encoding;
  encoding.kind = NarrowEncoding::Kind::kUtf8;
  return encoding;
}

std::optional<std::string> ToAnsiExact(std::wstring_view wide) { return Utf8FromWide(wide); }

// POSIX file systems keep no short names.
std::optional<std::wstring> ShortPathForm(const std::wstring& /*path*/) { return std::nullopt; }

// The environment holds bytes here, and the narrow form is the value itself.
std::optional<std::string> LookupPathExact(const char* name) { return LookupEnvironment(name); }

std::string NativeFilePath(const std::string& path) { return LexicalPath(path, true); }

// O_NONBLOCK, or opening a FIFO would wait for a writer; it changes nothing
// for a regular file, whose reads never wait. Whatever is there is asked what
// it is before a byte is read.
FileHandle OpenRegularFile(const std::string& path, FileRead& why, std::uint64_t& size) {
  const std::string native = NativeFilePath(path);
  const int file = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    why.systemError = static_cast<unsigned long>(errno);
    why.problem = errno == ENOENT || errno == ENOTDIR ? FileRead::Problem::kMissing : FileRead::Problem::kUnreadable;
    return kNoFile;
  }
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    why.problem = FileRead::Problem::kNotRegular;
    ::close(file);
    return kNoFile;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

std::optional<std::size_t> ReadFromFile(FileHandle file, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(file), buffer, size);
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

void CloseFile(FileHandle file) { ::close(static_cast<int>(file)); }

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

bool TraceOutput::WriteWhole(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  const int descriptor = kind_ == Kind::kFile ? static_cast<int>(file_) : STDERR_FILENO;
  ssize_t written = -1;
  do {
    written = ::write(descriptor, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(text.size());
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
  const char* name = EnglishLanguageNameOf(locale);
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
