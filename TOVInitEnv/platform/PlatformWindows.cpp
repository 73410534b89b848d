// Only Win32 and C runtime code here: the platform layer of the Windows DLL.
#if defined(_WIN32)

#include <windows.h>
// After windows.h: K32EnumProcessModules, which KERNEL32.dll exports.
#include <psapi.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace tov::platform {
namespace {

// Converts to the ANSI code page and reports whether the result names the same
// characters. No best-fit mapping: it could turn a character outside the code
// page into "\" or "." and so change which directory a path names.
std::optional<std::string> WideToAnsiCodePageExact(std::wstring_view wide) {
  if (wide.empty()) {
    return std::string();
  }
  const int wideLength = static_cast<int>(wide.size());
  BOOL usedDefault = FALSE;
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0, nullptr, &usedDefault);
  if (size <= 0 || usedDefault) {
    return std::nullopt;
  }
  std::string narrow(static_cast<std::size_t>(size), '\0');
  usedDefault = FALSE;
  const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, narrow.data(), size,
                                          nullptr, &usedDefault);
  if (written != size || usedDefault) {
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

// The default library search order without the current directory: the host
// executable's directory, the system directory, the Windows directory, then
// the absolute entries of "PATH". Relative and empty entries are skipped, as
// they name places relative to the working directory.
std::vector<std::wstring> LibrarySearchDirectories() {
  std::vector<std::wstring> directories;
  const auto add = [&directories](std::wstring directory) {
    if (!directory.empty()) {
      directories.push_back(std::move(directory));
    }
  };
  add(ExecutableDirectory());
  add(GrowAndFill([](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); }));
  add(GrowAndFill([](wchar_t* buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); }));

  const std::wstring path =
      GrowAndFill([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"PATH", buffer, size); });
  std::size_t start = 0;
  while (start <= path.size()) {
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
      add(std::move(entry));
    }
  }
  return directories;
}

std::wstring Widen(const char* ascii) {
  std::wstring wide;
  for (const char* c = ascii; *c != '\0'; ++c) {
    wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  }
  return wide;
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

enum class RuntimeKind { kOther, kMsvcrt, kUcrt };

RuntimeKind KindOf(std::wstring_view runtime) {
  if (runtime == L"ucrtbase.dll") {
    return RuntimeKind::kUcrt;
  }
  return runtime == L"msvcrt.dll" ? RuntimeKind::kMsvcrt : RuntimeKind::kOther;
}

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

bool Contains(const std::vector<std::wstring>& names, const wchar_t* name) {
  for (const std::wstring& candidate : names) {
    if (CompareStringOrdinal(candidate.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

}  // namespace

// GetEnvironmentVariableA returns the length without the terminator when the
// value fits, the size it needs with the terminator when it does not, and 0
// both for an undefined variable (ERROR_ENVVAR_NOT_FOUND) and for one defined
// empty (which SetEnvironmentVariable can make). The value may grow between
// two calls, so the size is asked again until it fits.
std::optional<std::string> LookupEnvironment(const char* name) {
  std::string value(256, '\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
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
  std::optional<int> result;
  bool resultIsUcrt = false;
  for (const wchar_t* runtime : kCRuntimes) {
    HMODULE module = nullptr;
    if (!Contains(loaded, runtime) || GetModuleHandleExW(0, runtime, &module) == 0) {
      continue;
    }
    const auto put = reinterpret_cast<PutEnvFunction>(reinterpret_cast<void*>(GetProcAddress(module, "_putenv")));
    if (put != nullptr) {
      const int status = put(text);
      const RuntimeKind kind = KindOf(runtime);
      // Older runtimes come first in the list: msvcrt's result replaces theirs,
      // the UCRT's replaces every other.
      if (!result || kind != RuntimeKind::kOther) {
        if (!resultIsUcrt) {
          result = status;
        }
        resultIsUcrt = resultIsUcrt || kind == RuntimeKind::kUcrt;
      }
    }
    FreeLibrary(module);
  }
  // A library built with a runtime linked in has only its own table to give.
  return result ? *result : _putenv(text);
}

SearchResult SearchLibrary(const char* fileName) {
  const std::wstring wideName = Widen(fileName);
  std::vector<wchar_t> buffer(kSearchBufferSize);
  SearchResult result;
  // One directory at a time: SearchPathW also reports a directory of that
  // name, which is no library and must not hide one further down the list.
  for (const std::wstring& directory : LibrarySearchDirectories()) {
    // SearchPathW returns the length without the terminator when the path
    // fits, and the size it needs with the terminator when it does not.
    const DWORD length = SearchPathW(directory.c_str(), wideName.c_str(), nullptr, static_cast<DWORD>(buffer.size()),
                                     buffer.data(), nullptr);
    if (length == 0) {
      continue;
    }
    if (length >= buffer.size()) {
      result.status = SearchStatus::kTooLong;
      return result;
    }
    const DWORD attributes = GetFileAttributesW(buffer.data());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    if (auto narrow = WideToAnsiCodePageExact({buffer.data(), length})) {
      result.status = SearchStatus::kFound;
      result.path = std::move(*narrow);
    } else {
      result.status = SearchStatus::kNotConvertible;
    }
    return result;
  }
  return result;
}

std::string NativeFilePath(const std::string& path) { return path; }

LocaleId ThreadLocale() { return GetThreadLocale(); }

LocaleId UserDefaultLocale() { return GetUserDefaultLCID(); }

int EnglishLanguageName(const LocaleId& locale, char* buffer, int size) {
  return GetLocaleInfoA(locale, LOCALE_SENGLANGUAGE, buffer, size);
}

}  // namespace tov::platform

#endif
