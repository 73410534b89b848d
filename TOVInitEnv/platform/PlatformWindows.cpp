// Only Win32 and C runtime code here: the platform layer of the Windows DLL.
#if defined(_WIN32)

#include <windows.h>
// After windows.h: K32EnumProcessModules, which KERNEL32.dll exports.
#include <psapi.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace tov::platform {

// WideCharToMultiByte's contract per code page: UTF-8 and GB 18030 take only
// WC_ERR_INVALID_CHARS and no default-character pointers (the call fails
// otherwise); the ISO-2022 family, the ISCII pages, UTF-7 and Symbol take no
// flags at all; every other code page takes WC_NO_BEST_FIT_CHARS and reports
// through lpUsedDefaultChar whether a character had no equivalent.
ConversionContract ConversionContractFor(unsigned codePage) {
  if (codePage == CP_UTF8 || codePage == 54936) {
    return {WC_ERR_INVALID_CHARS, false};
  }
  const bool flagsMustBeZero = codePage == 42 || (codePage >= 50220 && codePage <= 50229) ||
                               (codePage >= 57002 && codePage <= 57011) || codePage == CP_UTF7;
  if (flagsMustBeZero) {
    return {0, false};
  }
  return {WC_NO_BEST_FIT_CHARS, true};
}

namespace {

bool RoundTrips(UINT codePage, std::wstring_view wide, const std::string& narrow) {
  const int length =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
  if (length <= 0) {
    return false;
  }
  std::wstring back(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()), back.data(),
                      length);
  return back == wide;
}

// Converts to the code page and reports whether the result names the same
// characters. No best-fit mapping: it could turn a character outside the code
// page into "\" or "." and so change which directory a path names. Each call
// keeps to what WideCharToMultiByte accepts for the code page.
std::optional<std::string> WideToCodePageExact(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) {
    return std::string();
  }
  const ConversionContract contract = ConversionContractFor(codePage);
  const int wideLength = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  BOOL* const usedDefaultPointer = contract.reportsDefaultUse ? &usedDefault : nullptr;
  const int size =
      WideCharToMultiByte(codePage, contract.flags, wide.data(), wideLength, nullptr, 0, nullptr, usedDefaultPointer);
  if (size <= 0 || usedDefault) {
    return std::nullopt;
  }
  std::string narrow(static_cast<std::size_t>(size), '\0');
  const int written = WideCharToMultiByte(codePage, contract.flags, wide.data(), wideLength, narrow.data(), size,
                                          nullptr, usedDefaultPointer);
  if (written != size || usedDefault) {
    return std::nullopt;
  }
  // Where the code page lets no flag or default-character report through,
  // exact means that converting back gives the same text.
  if (!contract.reportsDefaultUse && contract.flags == 0 && !RoundTrips(codePage, wide, narrow)) {
    return std::nullopt;
  }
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

bool IsAbsoluteDirectory(std::wstring_view entry) {
  const bool driveRooted = entry.size() >= 3 && entry[1] == L':' && (entry[2] == L'\\' || entry[2] == L'/') &&
                           ((entry[0] >= L'A' && entry[0] <= L'Z') || (entry[0] >= L'a' && entry[0] <= L'z'));
  const bool unc =
      entry.size() >= 2 && (entry[0] == L'\\' || entry[0] == L'/') && (entry[1] == L'\\' || entry[1] == L'/');
  return driveRooted || unc;
}

// One place of the search order, with what it was taken from.
struct SearchPlace {
  SearchStep::Place place;
  std::size_t entry;
  std::wstring directory;
  SearchStep::Outcome skipped;  ///< kFound when the place is searched
};

// The default library search order without the current directory: the host
// executable's directory, the system directory, the Windows directory, then
// the absolute entries of "PATH". Relative and empty entries are skipped, as
// they name places relative to the working directory.
std::vector<SearchPlace> LibrarySearchPlaces() {
  using Place = SearchStep::Place;
  using Outcome = SearchStep::Outcome;
  std::vector<SearchPlace> places;
  const auto add = [&places](Place place, std::wstring directory) {
    if (!directory.empty()) {
      places.push_back({place, 0, std::move(directory), Outcome::kFound});
    }
  };
  add(Place::kExecutableDirectory, ExecutableDirectory());
  add(Place::kSystemDirectory,
      GrowAndFill([](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); }));
  add(Place::kWindowsDirectory,
      GrowAndFill([](wchar_t* buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); }));

  const std::wstring path =
      GrowAndFill([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"PATH", buffer, size); });
  std::size_t start = 0;
  for (std::size_t index = 1; start <= path.size(); ++index) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) {
      end = path.size();
    }
    std::wstring entry = path.substr(start, end - start);
    start = end + 1;
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (IsAbsoluteDirectory(entry)) {
      // Windows takes "/" as a separator too; the layout rules count "\".
      for (wchar_t& c : entry) {
        if (c == L'/') {
          c = L'\\';
        }
      }
    }
    const Outcome skipped = entry.empty()                 ? Outcome::kEmptyEntry
                            : !IsAbsoluteDirectory(entry) ? Outcome::kRelativeEntry
                                                          : Outcome::kFound;
    places.push_back({Place::kPathEntry, index, std::move(entry), skipped});
  }
  return places;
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
std::string DisplayText(const std::wstring& wide) {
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

// The base names of the modules in the process. Asking the loader for a module
// by name is slow when it is absent (about 0.25 ms under Wine, for each of the
// runtimes listed above and each assignment), while listing what is loaded is
// cheap; the list only says which runtimes to ask for.
std::vector<std::wstring> LoadedModuleNames() {
  std::vector<HMODULE> modules(64);
  for (;;) {
    DWORD needed = 0;
    const DWORD size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (K32EnumProcessModules(GetCurrentProcess(), modules.data(), size, &needed) == 0) {
      return {};
    }
    if (needed <= size) {
      modules.resize(needed / sizeof(HMODULE));
      break;
    }
    modules.resize(needed / sizeof(HMODULE) + 16);
  }
  std::vector<std::wstring> names;
  names.reserve(modules.size());
  for (HMODULE module : modules) {
    const std::wstring path = ModuleFileName(module);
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

// The text goes to the _putenv of every C runtime loaded in the process, so
// that a module reading with its runtime's getenv finds it, whichever runtime
// that is; a runtime loaded later starts from the block and finds it too. No
// runtime is loaded for this: each is taken only when the process has it, and
// held for the length of its call, so that another thread cannot unload it
// meanwhile. The result is the UCRT's when it is loaded, else msvcrt's.
int PutEnvironment(const char* text) {
  if (ExceedsEnvironmentValueLimit(text)) {
    return -1;
  }
  const std::vector<std::wstring> loaded = LoadedModuleNames();
  std::optional<int> ucrtResult;
  std::optional<int> msvcrtResult;
  std::optional<int> firstResult;
  for (const wchar_t* runtime : kCRuntimes) {
    HMODULE module = nullptr;
    if (!Contains(loaded, runtime) || GetModuleHandleExW(0, runtime, &module) == 0) {
      continue;
    }
    const auto put = reinterpret_cast<PutEnvFunction>(reinterpret_cast<void*>(GetProcAddress(module, "_putenv")));
    if (put != nullptr) {
      const int status = put(text);
      const std::wstring_view name(runtime);
      if (name == L"ucrtbase.dll") {
        ucrtResult = status;
      } else if (name == L"msvcrt.dll") {
        msvcrtResult = status;
      }
      if (!firstResult) {
        firstResult = status;
      }
    }
    FreeLibrary(module);
  }
  if (ucrtResult) {
    return *ucrtResult;
  }
  if (msvcrtResult) {
    return *msvcrtResult;
  }
  // A library built with a runtime linked in has only its own table to give.
  return firstResult ? *firstResult : _putenv(text);
}

SearchResult SearchLibrary(const char* fileName, const SearchTrace& trace) {
  const std::wstring wideName = Widen(fileName);
  SearchResult result;
  const auto tell = [&trace](const SearchPlace& place, SearchStep::Outcome outcome) {
    if (trace) {
      trace(SearchStep{place.place, place.entry, DisplayText(place.directory), outcome});
    }
  };
  for (const SearchPlace& place : LibrarySearchPlaces()) {
    if (place.skipped != SearchStep::Outcome::kFound) {
      tell(place, place.skipped);
      continue;
    }
    // One directory at a time: SearchPathW also reports a directory of that
    // name, which is no library and must not hide one further down the list.
    // SearchPathW returns the length without the terminator when the path
    // fits, and the size it needs with the terminator when it does not. The
    // whole path is taken whatever its length, so that a directory is
    // recognised as one before the length is judged.
    const std::wstring found = GrowAndFill([&place, &wideName](wchar_t* buffer, DWORD size) {
      return SearchPathW(place.directory.c_str(), wideName.c_str(), nullptr, size, buffer, nullptr);
    });
    if (found.empty()) {
      tell(place, SearchStep::Outcome::kAbsent);
      continue;
    }
    const DWORD attributes = GetFileAttributesW(found.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      tell(place, SearchStep::Outcome::kDirectory);
      continue;
    }
    tell(place, SearchStep::Outcome::kFound);
    if (found.size() >= kSearchBufferSize) {
      result.status = SearchStatus::kTooLong;
      return result;
    }
    result.status = SearchStatus::kFound;
    result.path = found;
    return result;
  }
  return result;
}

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
