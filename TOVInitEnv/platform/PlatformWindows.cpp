// Only Win32 and C runtime code here: the platform layer of the Windows DLL.
#if defined(_WIN32)

#include <windows.h>
// After windows.h: K32EnumProcessModules, which KERNEL32.dll exports.
#include <psapi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "CRuntimes.h"
#include "Platform.h"
#include "SearchTrace.h"
#include "core/Environment.h"
#include "core/Limits.h"
#include "core/PathText.h"

namespace tov::platform {

namespace {

// How WideCharToMultiByte must be called for the ANSI code page: UTF-8 (and
// GB 18030) take only WC_ERR_INVALID_CHARS and no default-character pointer
// (the call fails otherwise); every other code page that can be the ANSI code
// page takes WC_NO_BEST_FIT_CHARS and reports through lpUsedDefaultChar
// whether a character had no equivalent. The code pages that take no flags at
// all (ISO-2022, ISCII, UTF-7, Symbol) are never the ANSI code page; were one
// given, the call would fail, which reads as "no exact form".
struct ConversionContract {
  DWORD flags;
  bool reportsDefaultUse;
};

ConversionContract ConversionContractFor(UINT codePage) {
  if (codePage == CP_UTF8 || codePage == 54936) {
    return {WC_ERR_INVALID_CHARS, false};
  }
  return {WC_NO_BEST_FIT_CHARS, true};
}

// Converts to the code page and reports whether the result names the same
// characters. No best-fit mapping: it could turn a character outside the code
// page into "\" or "." and so change which directory a path names. Each call
// keeps to what WideCharToMultiByte accepts for the code page. One call, into
// a string that holds the most the text can take: no code page that can be
// the ANSI code page gives more than four bytes for one UTF-16 unit (GB 18030
// at most four for a character of the BMP, UTF-8 three, and four for a
// surrogate pair of two units).
std::optional<std::string> WideToCodePageExact(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) {
    return std::string();
  }
  constexpr std::size_t kMostPerUnit = 4;
  const ConversionContract contract = ConversionContractFor(codePage);
  BOOL usedDefault = FALSE;
  BOOL* const usedDefaultPointer = contract.reportsDefaultUse ? &usedDefault : nullptr;
  std::string narrow(wide.size() * kMostPerUnit, '\0');
  const int written = WideCharToMultiByte(codePage, contract.flags, wide.data(), static_cast<int>(wide.size()),
                                          narrow.data(), static_cast<int>(narrow.size()), nullptr, usedDefaultPointer);
  if (written <= 0 || usedDefault) {
    return std::nullopt;
  }
  narrow.resize(static_cast<std::size_t>(written));
  return narrow;
}

// Calls a Win32 "fill this buffer" function that returns the length without
// the terminator when the text fits and the size it needs otherwise.
template <typename Fill>
std::wstring GrowAndFill(Fill fill) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fill(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) {
      return std::wstring();
    }
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(static_cast<std::size_t>(length) + 1);
  }
}

// GetModuleFileNameW truncates silently and returns the buffer size when the
// path does not fit, so the buffer grows until the result is shorter than it.
std::wstring ModuleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return std::wstring();
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ExecutableDirectory() {
  const std::wstring path = ModuleFileName(nullptr);
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring Widen(const char* ascii) {
  std::wstring wide;
  for (const char* c = ascii; *c != '\0'; ++c) {
    wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  }
  return wide;
}

// A path for a person to read, in the ANSI code page; a character the code
// page lacks shows as "?".
std::string DisplayText(std::wstring_view wide) {
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

// The C runtimes a module of the process may use, oldest first, the UCRT last.
// Each keeps a table of its own, copied from the Win32 block when it starts
// and changed only by its own _putenv; each _putenv also updates the block.
// Debug runtimes are listed beside their release forms.
constexpr const wchar_t* kCRuntimes[] = {
    L"msvcr70.dll",  L"msvcr70d.dll",  L"msvcr71.dll",   L"msvcr71d.dll",  L"msvcr80.dll",
    L"msvcr80d.dll", L"msvcr90.dll",   L"msvcr90d.dll",  L"msvcr100.dll",  L"msvcr100d.dll",
    L"msvcr110.dll", L"msvcr110d.dll", L"msvcr120.dll",  L"msvcr120d.dll", L"msvcr120_app.dll",
    L"msvcrtd.dll",  L"msvcrt.dll",    L"ucrtbased.dll", L"ucrtbase.dll",
};

using PutEnvFunction = int(__cdecl*)(const char*);

// The modules of the process. Asking the loader for a module by name is slow
// when it is absent (about 0.25 ms under Wine, for each of the runtimes listed
// above), while listing what is loaded is cheap; the list only says which
// runtimes to ask for.
bool ListProcessModules(std::vector<void*>& list) {
  std::vector<HMODULE> modules(64);
  for (;;) {
    DWORD needed = 0;
    const DWORD size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (K32EnumProcessModules(GetCurrentProcess(), modules.data(), size, &needed) == 0) {
      return false;
    }
    if (needed <= size) {
      modules.resize(needed / sizeof(HMODULE));
      break;
    }
    modules.resize(needed / sizeof(HMODULE) + 16);
  }
  list.assign(modules.begin(), modules.end());
  return true;
}

std::vector<std::wstring> BaseNames(const std::vector<void*>& modules) {
  std::vector<std::wstring> names;
  names.reserve(modules.size());
  for (void* module : modules) {
    const std::wstring path = ModuleFileName(static_cast<HMODULE>(module));
    const std::size_t slash = path.find_last_of(L"\\/");
    names.push_back(slash == std::wstring::npos ? path : path.substr(slash + 1));
  }
  return names;
}

// GetEnvironmentVariableW follows the same rules as its narrow form below.
std::optional<std::wstring> LookupEnvironmentWide(const char* name) {
  const std::wstring wideName = Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

bool Contains(const std::vector<std::wstring>& names, const wchar_t* name) {
  for (const std::wstring& candidate : names) {
    if (CompareStringOrdinal(candidate.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Asked with no buffer, GetEnvironmentVariableW gives the size a value needs
// (its terminator included, so never 0 for a variable that is defined), or 0
// with ERROR_ENVVAR_NOT_FOUND; any other failure counts as defined, as
// LookupEnvironmentWide then gives an empty value.
bool IsEnvironmentVariableDefined(const char* name) {
  const std::wstring wideName = Widen(name);
  SetLastError(ERROR_SUCCESS);
  return GetEnvironmentVariableW(wideName.c_str(), nullptr, 0) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

// Answered by the lookups by name that follow.
bool MayBeEnvironmentVariableNamedFrom(std::string_view /*start*/) { return true; }

// The narrow value as the C runtimes' own tables hold it: the wide value in
// the ANSI code page, a character it lacks given as its default character.
// GetEnvironmentVariableA would do the same conversion, but under Wine with a
// double-byte code page it cuts the value one byte short for each double-byte
// character (measured with code page 932), so the conversion is made here.
std::optional<std::string> LookupEnvironment(const char* name) {
  const std::optional<std::wstring> wide = LookupEnvironmentWide(name);
  if (!wide || wide->empty()) {
    return wide ? std::optional<std::string>(std::string()) : std::nullopt;
  }
  const int wideLength = static_cast<int>(wide->size());
  const int size = WideCharToMultiByte(CP_ACP, 0, wide->data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string narrow(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, wide->data(), wideLength, narrow.data(), size, nullptr, nullptr);
  }
  return narrow;
}

// Each runtime is taken only when the process has it: none is loaded for
// this. Without the module list every known runtime is asked for by name,
// which is slower but misses none of them.
void CRuntimes::Find() {
  found_ = true;
  count_ = 0;
  decider_ = 0;
  std::vector<void*> modules;
  const bool listed = (lister_ != nullptr ? lister_ : ListProcessModules)(modules);
  const std::vector<std::wstring> loaded = listed ? BaseNames(modules) : std::vector<std::wstring>();
  std::optional<std::size_t> ucrt;
  std::optional<std::size_t> msvcrt;
  for (const wchar_t* runtime : kCRuntimes) {
    HMODULE module = nullptr;
    if ((listed && !Contains(loaded, runtime)) || GetModuleHandleExW(0, runtime, &module) == 0) {
      continue;
    }
    const auto put = reinterpret_cast<PutEnvFunction>(reinterpret_cast<void*>(GetProcAddress(module, "_putenv")));
    if (put == nullptr || count_ == runtimes_.size()) {
      FreeLibrary(module);
      continue;
    }
    const std::wstring_view name(runtime);
    if (name == L"ucrtbase.dll") {
      ucrt = count_;
    } else if (name == L"msvcrt.dll") {
      msvcrt = count_;
    }
    runtimes_[count_++] = {module, put};
  }
  decider_ = ucrt.value_or(msvcrt.value_or(0));
}

void CRuntimes::Release() {
  for (std::size_t i = 0; i < count_; ++i) {
    FreeLibrary(static_cast<HMODULE>(runtimes_[i].module));
  }
  count_ = 0;
  found_ = false;
}

int CRuntimes::PutThroughEach(const char* text, bool& refused) const {
  refused = false;
  int result = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const int status = runtimes_[i].put(text);
    refused = refused || status != 0;
    if (i == decider_) {
      result = status;
    }
  }
  return result;
}

int CRuntimes::Put(const char* text) {
  if (!found_) {
    Find();
  }
  if (count_ == 0) {
    // A library built with a runtime linked in has only its own table to give.
    return _putenv(text);
  }
  bool refused = false;
  const int result = PutThroughEach(text, refused);
  if (!refused) {
    return result;
  }
  // The runtimes are held, so none has gone; but the process may have
  // changed its runtimes since they were found. Once more with what it has now.
  Release();
  Find();
  return count_ == 0 ? _putenv(text) : PutThroughEach(text, refused);
}

// The text goes to the _putenv of every C runtime loaded in the process, so
// that a module reading with its runtime's getenv finds it, whichever runtime
// that is; a runtime loaded later starts from the block and finds it too. The
// runtimes are found for this one call and held for its length, so that
// another thread cannot unload one meanwhile.
int PutEnvironment(const char* text) {
  const std::string_view assignment(text);
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos || !IsAssignable(assignment.substr(0, equals), assignment.substr(equals + 1))) {
    return -1;
  }
  CRuntimes runtimes;
  return runtimes.Put(text);
}

// The same, through the runtimes found once for the whole set-up, with the
// text "NAME=value" made in the set-up's one buffer.
bool SetupEnvironment::Assign(const char* name, TerminatedText value) {
  if (!IsAssignable(name, value.View())) {
    return false;
  }
  text_.assign(name).append(1, '=').append(value.View());
  return runtimes_.Put(text_.c_str()) == 0;
}

namespace {

// The text a Win32 "fill this buffer" call gives, on the stack when it fits
// kStack characters (MAX_PATH: as nearly every folder does); on the heap
// otherwise, by GrowAndFill.
template <std::size_t kStack = MAX_PATH>
class FilledText {
 public:
  template <typename Fill>
  explicit FilledText(Fill fill) {
    const DWORD length = fill(stack_.data(), static_cast<DWORD>(stack_.size()));
    if (length < stack_.size()) {
      text_ = std::wstring_view(stack_.data(), length);  // 0: a failure, which gives no text
      return;
    }
    heap_ = GrowAndFill(fill);
    text_ = heap_;
  }
  FilledText(const FilledText&) = delete;
  FilledText& operator=(const FilledText&) = delete;

  std::wstring_view View() const { return text_; }

 private:
  std::array<wchar_t, kStack> stack_;
  std::wstring heap_;
  std::wstring_view text_;
};

}  // namespace

// The default library search order without the current directory: the host
// executable's directory, the system directory, the Windows directory, then
// the entries of "PATH". The 16-bit system directory ("System" in the Windows
// directory) is left out: it holds no 64-bit library, and asking it would cost
// every search a question more. Each place is made only when the search gets
// to it, and "PATH" is split one entry at a time into one buffer.
SearchPlaces::SearchPlaces(const std::optional<NativePathText>& executableDirectory, std::string_view fileName)
    : fileName_(fileName), executableDirectory_(executableDirectory) {}

bool SearchPlaces::Next(SearchPlace& place) {
  using Place = SearchStep::Place;
  // A fixed folder that the system cannot name is no place to search.
  const auto tellFolder = [this, &place](Place which) {
    place = {which, 0, folder_, true};
    return !folder_.empty();
  };
  for (;;) {
    switch (stage_) {
      case Stage::kExecutableDirectory:
        stage_ = Stage::kSystemDirectory;
        if (executableDirectory_) {
          // Windows takes "/" as a separator too; the layout rules count "\".
          folder_ = *executableDirectory_;
          std::replace(folder_.begin(), folder_.end(), L'/', L'\\');
          place = {Place::kExecutableDirectory, 0, folder_, true};
          return true;
        }
        folder_ = ExecutableDirectory();
        if (tellFolder(Place::kExecutableDirectory)) {
          return true;
        }
        break;
      case Stage::kSystemDirectory:
      case Stage::kWindowsDirectory: {
        const bool system = stage_ == Stage::kSystemDirectory;
        stage_ = system ? Stage::kWindowsDirectory : Stage::kPathStart;
        folder_.assign(FilledText<>([system](wchar_t* buffer, DWORD size) {
                         return system ? GetSystemDirectoryW(buffer, size) : GetWindowsDirectoryW(buffer, size);
                       }).View());
        if (tellFolder(system ? Place::kSystemDirectory : Place::kWindowsDirectory)) {
          return true;
        }
        break;
      }
      case Stage::kPathStart:
        // An undefined "PATH" reads as an empty one: one empty entry.
        stage_ = Stage::kPath;
        path_ = GrowAndFill([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"PATH", buffer, size); });
        entry_.reserve(MAX_PATH);
        break;
      case Stage::kPath: {
        if (next_ > path_.size()) {
          return false;
        }
        const PathListEntry<std::wstring_view> entry = WindowsPathEntryAt(path_, next_, entry_);
        place = {Place::kPathEntry, ++index_, entry.directory, entry.absolute};
        return true;
      }
    }
  }
}

namespace {

// The file's full path, made from the text alone as SearchPathW makes it ("/"
// read as "\", "." and ".." steps resolved): GetFullPathNameW asks no file
// system and follows the "fill this buffer" rule of GrowAndFill. On the stack
// when the path fits the search buffer, as every path the search gives does.
class FullPath {
 public:
  FullPath(std::wstring_view directory, std::string_view fileName) {
    const std::size_t slash = !directory.empty() && directory.back() != L'\\' ? 1 : 0;
    const std::size_t length = directory.size() + slash + fileName.size();
    wchar_t* candidate = stackCandidate_.data();
    if (length >= stackCandidate_.size()) {
      heapCandidate_.resize(length + 1);
      candidate = heapCandidate_.data();
    }
    std::copy(directory.begin(), directory.end(), candidate);
    candidate[directory.size()] = L'\\';
    std::transform(fileName.begin(), fileName.end(), candidate + directory.size() + slash,
                   [](char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); });
    candidate[length] = L'\0';
    full_.emplace(
        [candidate](wchar_t* buffer, DWORD size) { return GetFullPathNameW(candidate, size, buffer, nullptr); });
  }
  FullPath(const FullPath&) = delete;
  FullPath& operator=(const FullPath&) = delete;

  /// Terminated; empty when the system cannot make it.
  std::wstring_view View() const { return full_->View(); }

 private:
  std::array<wchar_t, kSearchPathLimit> stackCandidate_;
  std::wstring heapCandidate_;
  std::optional<FilledText<kSearchPathLimit>> full_;
};

}  // namespace

// One GetFileAttributesW of the full path tells whether something of that
// name is there and whether it is a directory. The whole path is taken
// whatever its length, so that a directory is recognised as one before the
// length is judged. The search's own form is wide and "\"-separated already.
PlaceProbe SearchPlaces::Probe(const SearchPlace& place) {
  const NativePathView directory = place.directory;
  const FullPath full(directory, fileName_);
  const std::wstring_view path = full.View();
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.data());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return {};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {PathKind::kDirectory, std::nullopt};
  }
  return {PathKind::kFile, std::wstring(path)};
}

std::string DisplayPath(NativePathView directory) { return DisplayText(directory); }

// The path is in the ANSI code page and is opened in its wide form, as fopen
// opens it: CreateFileA refuses a path longer than MAX_PATH. The file is read
// in binary: msvcrt's text mode would stop at byte 0x1A, while only the end of
// the file may end an install configuration (the reader turns CR LF into LF
// itself). Only a file on disk is read: under Wine a FIFO or a device such as
// /dev/zero opens too, and a device may never end. A directory does not open:
// CreateFileW opens one only when FILE_FLAG_BACKUP_SEMANTICS is given, so it
// needs no question of its own. (GetFileInformationByHandle would also tell
// it, but it asks for the volume's serial number too, which Wine gets from its
// mount manager in another process: a few hundred microseconds per call.)
FileHandle OpenRegularFile(const std::string& path, FileRead& why, std::uint64_t& fileSize) {
  const int length = static_cast<int>(path.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, path.data(), length, nullptr, 0);
  if (size <= 0) {
    why.problem = FileRead::Problem::kMissing;  // no file has an empty name
    return kNoFile;
  }
  std::wstring widePath(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), length, widePath.data(), size);
  const HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A directory, opened without FILE_FLAG_BACKUP_SEMANTICS, is refused
    // with ERROR_ACCESS_DENIED too: its attributes tell it apart.
    why.systemError = GetLastError();
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    why.problem = attributes == INVALID_FILE_ATTRIBUTES &&
                          (why.systemError == ERROR_FILE_NOT_FOUND || why.systemError == ERROR_PATH_NOT_FOUND)
                      ? FileRead::Problem::kMissing
                  : attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                      ? FileRead::Problem::kNotRegular
                      : FileRead::Problem::kUnreadable;
    return kNoFile;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    why.problem = FileRead::Problem::kNotRegular;
    CloseHandle(file);
    return kNoFile;
  }
  // Without its size the file is read in whole pieces.
  LARGE_INTEGER bytes{};
  fileSize = GetFileSizeEx(file, &bytes) != 0 ? static_cast<std::uint64_t>(bytes.QuadPart) : UINT64_MAX;
  return reinterpret_cast<FileHandle>(file);
}

std::optional<std::size_t> ReadFromFile(FileHandle file, char* buffer, std::size_t size) {
  DWORD count = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &count, nullptr) == 0) {
    return std::nullopt;
  }
  return count;
}

void CloseFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

// The byte locked while a line is appended: at 2^62, where no trace reaches.
constexpr DWORD kTraceLockOffsetHigh = 0x40000000;

TraceOutput::~TraceOutput() {
  if (file_ != reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
    CloseHandle(reinterpret_cast<HANDLE>(file_));
  }
}

// FILE_APPEND_DATA alone (no FILE_WRITE_DATA) makes every WriteFile go at the
// file's end as one step, so that whole lines of two processes follow one
// another; the file stays open to readers and to other writers meanwhile. A
// directory or a path in a missing folder does not open.
bool TraceOutput::OpenFileNamedBy(const char* name) {
  const std::optional<std::wstring> path = LookupEnvironmentWide(name);
  const HANDLE file = !path || path->empty()
                          ? INVALID_HANDLE_VALUE
                          : CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  kind_ = file == INVALID_HANDLE_VALUE ? Kind::kNone : Kind::kFile;
  file_ = reinterpret_cast<std::intptr_t>(file);
  return kind_ == Kind::kFile;
}

bool TraceOutput::WriteWhole(std::string_view line) {
  const int length = static_cast<int>(line.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, line.data(), length, nullptr, 0);
  std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_ACP, 0, line.data(), length, wide.data(), size);
  }
  if (kind_ == Kind::kDebugger) {
    wide += L'\n';
    OutputDebugStringW(wide.c_str());
    return true;
  }
  wide += L"\r\n";
  const int wideLength = static_cast<int>(wide.size());
  const int utf8Size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string utf8(utf8Size > 0 ? static_cast<std::size_t>(utf8Size) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Size, nullptr, nullptr);
  // Wine appends by asking the file's size and then writing there, so two
  // processes may both write at the same end; a lock on one byte far beyond
  // any trace's end makes the two steps one. Windows itself appends in one
  // step, and the lock costs it little.
  const HANDLE file = reinterpret_cast<HANDLE>(file_);
  OVERLAPPED lockPlace{};
  lockPlace.OffsetHigh = kTraceLockOffsetHigh;
  const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockPlace) != 0;
  DWORD written = 0;
  const bool whole =
      WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) != 0 && written == utf8.size();
  if (locked) {
    UnlockFileEx(file, 0, 1, 0, &lockPlace);
  }
  return whole;
}

std::string LibraryModulePath() {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&LibraryModulePath)), &module) == 0) {
    return std::string();
  }
  return DisplayText(ModuleFileName(module));
}

std::string ExecutablePath() { return DisplayText(ModuleFileName(nullptr)); }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

NarrowEncoding AnsiEncoding() {
  NarrowEncoding encoding;
  if (GetACP() == CP_UTF8) {
    encoding.kind = NarrowEncoding::Kind::kUtf8;
    return encoding;
  }
  CPINFO info{};
  if (GetCPInfo(CP_ACP, &info) != 0 && info.MaxCharSize == 2) {
    encoding.kind = NarrowEncoding::Kind::kDoubleByte;
    // LeadByte holds pairs of inclusive ranges, ended by a pair of zeros.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte) {
        encoding.leadByte[byte] = true;
      }
    }
  }
  return encoding;
}

std::optional<std::string> ToAnsiExact(std::wstring_view wide) { return WideToCodePageExact(GetACP(), wide); }

std::optional<std::wstring> ShortPathForm(const std::wstring& path) {
  // GetShortPathNameW follows the "fill this buffer" rule of GrowAndFill.
  std::wstring shortPath =
      GrowAndFill([&path](wchar_t* buffer, DWORD size) { return GetShortPathNameW(path.c_str(), buffer, size); });
  if (shortPath.empty()) {
    return std::nullopt;
  }
  return shortPath;
}

std::optional<std::string> LookupPathExact(const char* name) {
  const std::optional<std::wstring> wide = LookupEnvironmentWide(name);
  if (!wide) {
    return std::nullopt;
  }
  if (std::optional<std::string> exact = ToAnsiExact(*wide)) {
    return exact;
  }
  if (const std::optional<std::wstring> shortForm = ShortPathForm(*wide)) {
    return ToAnsiExact(*shortForm);
  }
  return std::nullopt;
}

std::string NativeFilePath(const std::string& path) { return path; }

LocaleId ThreadLocale() { return GetThreadLocale(); }

LocaleId UserDefaultLocale() { return GetUserDefaultLCID(); }

int EnglishLanguageName(const LocaleId& locale, char* buffer, int size) {
  return GetLocaleInfoA(locale, LOCALE_SENGLANGUAGE, buffer, size);
}

}  // namespace tov::platform

#endif
