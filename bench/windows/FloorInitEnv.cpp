// FloorInitEnv.dll: the floor of the load-cycle benchmark. Where
// TrivialInitEnv.dll makes every call TOVInitEnv.dll makes, this DLL makes only
// the calls that any DLL doing the job must make, on the benchmark's
// installation, so that its cycle bounds the library's from below:
// - no C runtime start-up and no C++ runtime: its entry point starts the
//   memory manager twice at load and stops it twice at unload, and nothing
//   else runs then (no constructors, no exit list, no TLS directory);
// - each search one GetFileAttributesW per place (the executable's folder,
//   the system and Windows folders, then PATH), the places found once per
//   call;
// - the configuration opened once and read by one ReadFile, its lines split
//   with memchr, each value built once with memcpy into a buffer on the stack;
// - the loaded C runtimes found once per call and each assignment given to
//   the _putenv of each of them;
// - the locale asked once and the system layer started.
//
// It holds for what the benchmark's installation needs (the marker present,
// canonical PATH entries, roots and values that fit its buffers, ANSI text,
// no legacy locale switch) and returns 0 on anything else, which the
// benchmark reports as an error; the benchmark compares the variables it
// leaves and the language it gives with TOVInitEnv.dll's.
#include <windows.h>
// After windows.h: K32EnumProcessModules, which KERNEL32.dll exports.
#include <psapi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "../FloorPathVariables.h"
#include "QUBSystem.h"
#include "mmgr.h"

namespace {

constexpr DWORD kPathSize = 1024;
constexpr std::size_t kTextSize = 8192;
constexpr std::size_t kMostRoots = 64;

using PutEnvFunction = int(__cdecl*)(const char*);

// The C runtimes whose tables the process may read, as the library knows them.
constexpr const wchar_t* kCRuntimes[] = {
    L"msvcr70.dll",  L"msvcr70d.dll",  L"msvcr71.dll",   L"msvcr71d.dll",  L"msvcr80.dll",
    L"msvcr80d.dll", L"msvcr90.dll",   L"msvcr90d.dll",  L"msvcr100.dll",  L"msvcr100d.dll",
    L"msvcr110.dll", L"msvcr110d.dll", L"msvcr120.dll",  L"msvcr120d.dll", L"msvcr120_app.dll",
    L"msvcrtd.dll",  L"msvcrt.dll",    L"ucrtbased.dll", L"ucrtbase.dll",
};

// The _putenv of each C runtime loaded, found once per call: the modules
// listed, each one's name compared. (GetModuleHandleW of a name that is not
// loaded makes Wine look for the file on its search path, which costs about
// 0.5 ms a name.)
struct Runtimes {
  PutEnvFunction put[sizeof kCRuntimes / sizeof kCRuntimes[0]];
  std::size_t count = 0;
};

bool FindRuntimes(Runtimes& runtimes) {
  HMODULE modules[128];
  DWORD needed = 0;
  if (K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed) == 0 || needed > sizeof modules) {
    return false;
  }
  for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
    wchar_t path[kPathSize];
    const DWORD length = GetModuleFileNameW(modules[i], path, kPathSize);
    const wchar_t* name = path;
    for (DWORD c = 0; c < length; ++c) {
      name = path[c] == L'\\' ? path + c + 1 : name;
    }
    for (const wchar_t* runtime : kCRuntimes) {
      if (CompareStringOrdinal(name, -1, runtime, -1, TRUE) == CSTR_EQUAL) {
        const FARPROC put = GetProcAddress(modules[i], "_putenv");
        if (put != nullptr) {
          runtimes.put[runtimes.count++] = reinterpret_cast<PutEnvFunction>(reinterpret_cast<void*>(put));
        }
      }
    }
  }
  return runtimes.count > 0;
}

bool Put(const Runtimes& runtimes, const char* text) {
  bool accepted = true;
  for (std::size_t i = 0; i < runtimes.count; ++i) {
    accepted = runtimes.put[i](text) == 0 && accepted;
  }
  return accepted;
}

// name=value, built on the stack.
bool Put(const Runtimes& runtimes, const char* name, const char* value) {
  char text[kTextSize];
  const std::size_t nameLength = std::strlen(name);
  const std::size_t valueLength = std::strlen(value);
  if (nameLength + valueLength + 2 > sizeof text) {
    return false;
  }
  std::memcpy(text, name, nameLength);
  text[nameLength] = '=';
  std::memcpy(text + nameLength + 1, value, valueLength + 1);
  return Put(runtimes, text);
}

// The places of the library search, found once per call: the executable's
// folder, the system and Windows folders, and PATH.
struct Places {
  wchar_t folders[3][kPathSize];
  DWORD lengths[3];
  wchar_t path[kTextSize];
};

bool FindPlaces(Places& places) {
  DWORD length = GetModuleFileNameW(nullptr, places.folders[0], kPathSize);
  while (length > 0 && places.folders[0][length - 1] != L'\\') {
    --length;
  }
  places.lengths[0] = length > 0 ? length - 1 : 0;
  places.lengths[1] = GetSystemDirectoryW(places.folders[1], kPathSize);
  places.lengths[2] = GetWindowsDirectoryW(places.folders[2], kPathSize);
  const DWORD path = GetEnvironmentVariableW(L"PATH", places.path, kTextSize);
  return places.lengths[0] > 0 && places.lengths[1] > 0 && places.lengths[1] < kPathSize && places.lengths[2] > 0 &&
         places.lengths[2] < kPathSize && path > 0 && path < kTextSize;
}

bool IsAbsolute(const wchar_t* entry, std::size_t length) {
  const bool drive = length >= 3 && entry[1] == L':' && entry[2] == L'\\';
  const bool unc = length >= 2 && entry[0] == L'\\' && entry[1] == L'\\';
  return drive || unc;
}

// Whether `folder` holds a file (not a folder) called `name`: the path made
// in `found`, and one GetFileAttributesW.
bool HoldsFile(const wchar_t* folder, std::size_t length, const wchar_t* name, std::size_t nameLength, wchar_t* found) {
  if (length + 1 + nameLength >= kPathSize) {
    return false;
  }
  std::wmemcpy(found, folder, length);
  found[length] = L'\\';
  std::wmemcpy(found + length + 1, name, nameLength + 1);
  const DWORD attributes = GetFileAttributesW(found);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The first place holding the file: its path in `found`, the folder's length
// returned (0 when none).
template <std::size_t kNameSize>
std::size_t Search(const Places& places, const wchar_t (&name)[kNameSize], wchar_t* found) {
  constexpr std::size_t kNameLength = kNameSize - 1;
  for (int i = 0; i < 3; ++i) {
    if (HoldsFile(places.folders[i], places.lengths[i], name, kNameLength, found)) {
      return places.lengths[i];
    }
  }
  for (const wchar_t* entry = places.path;;) {
    const wchar_t* end = std::wcschr(entry, L';');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - entry) : std::wcslen(entry);
    if (IsAbsolute(entry, length) && HoldsFile(entry, length, name, kNameLength, found)) {
      return length;
    }
    if (end == nullptr) {
      return 0;
    }
    entry = end + 1;
  }
}

using floor_table::kPathVariables;
using floor_table::PathVariable;

// The anchor's installation: the platform name two levels above its folder,
// the configuration beside the platform folder read once, its lines split
// with memchr, and each path variable built once.
bool AssignPathVariables(const Runtimes& runtimes, const Places& places) {
  wchar_t anchor[kPathSize + 16];
  const std::size_t folder = Search(places, L"KRENBrio.dll", anchor);
  if (folder == 0) {
    return false;
  }
  // ...\<platform>\code\bin: the backslashes before bin, code and the platform.
  std::size_t slashes[3] = {};
  std::size_t seen = 0;
  for (std::size_t c = folder; c > 0 && seen < 3; --c) {
    if (anchor[c - 1] == L'\\') {
      slashes[seen++] = c - 1;
    }
  }
  if (seen < 3) {
    return false;
  }
  const std::size_t platformStart = slashes[2] + 1;
  const std::size_t platformLength = slashes[1] - platformStart;
  char platform[256];
  if (platformLength >= sizeof platform) {
    return false;
  }
  for (std::size_t i = 0; i < platformLength; ++i) {
    platform[i] = static_cast<char>(anchor[platformStart + i]);  // ASCII here
  }
  // ...\<platform>\... becomes ...\Install_config_<platform>.
  constexpr wchar_t kPrefix[] = L"Install_config_";
  constexpr std::size_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1;
  std::wmemmove(anchor + platformStart + kPrefixLength, anchor + platformStart, platformLength);
  std::wmemcpy(anchor + platformStart, kPrefix, kPrefixLength);
  anchor[platformStart + kPrefixLength + platformLength] = L'\0';
  const HANDLE file =
      CreateFileW(anchor, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  char bytes[kTextSize];
  DWORD size = 0;
  const BOOL read = ReadFile(file, bytes, sizeof bytes, &size, nullptr);
  CloseHandle(file);
  // A regular file gives less than asked only at its end.
  if (read == 0 || size == sizeof bytes) {
    return false;
  }
  const char* roots[kMostRoots];
  std::size_t lengths[kMostRoots];
  std::size_t count = 0;
  std::size_t total = 0;
  const char* const end = bytes + size;
  const char* line = static_cast<const char*>(std::memchr(bytes, '\n', size));
  while (line != nullptr && ++line < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    lineEnd = lineEnd != nullptr ? lineEnd : end;
    if (lineEnd > line) {
      if (count == kMostRoots) {
        return false;
      }
      roots[count] = line;
      lengths[count] = static_cast<std::size_t>(lineEnd - line);
      total += lengths[count++];
    }
    line = lineEnd < end ? lineEnd : nullptr;
  }
  char text[kTextSize];
  for (const PathVariable& variable : kPathVariables) {
    const std::size_t nameLength = std::strlen(variable.name);
    const std::size_t suffixLength = std::strlen(variable.suffix);
    const std::size_t tail = 1 + platformLength + suffixLength;
    if (nameLength + 1 + total + count * (tail + 1) + 1 > sizeof text) {
      return false;
    }
    char* out = text;
    std::memcpy(out, variable.name, nameLength);
    out += nameLength;
    *out++ = '=';
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) {
        *out++ = ';';
      }
      std::memcpy(out, roots[i], lengths[i]);
      out += lengths[i];
      *out++ = '\\';
      std::memcpy(out, platform, platformLength);
      out += platformLength;
      std::memcpy(out, variable.suffix, suffixLength);
      out += suffixLength;
    }
    *out = '\0';
    if (!Put(runtimes, text)) {
      return false;
    }
  }
  return true;
}

// The languages whose names the runtime takes as they are.
constexpr const char* kTranslatedLanguages[] = {
    "Czech",    "Danish", "Dutch",  "English",    "Finnish", "French",  "German",  "Icelandic", "Italian",
    "Japanese", "Korean", "Polish", "Portuguese", "Russian", "Spanish", "Swedish", "Thai",
};

const char* PreferredLanguage(const char* name) {
  if (std::strcmp(name, "Chinese (Traditional)") == 0) {
    return "Traditional_Chinese";
  }
  if (std::strcmp(name, "Chinese (Simplified)") == 0) {
    return "Simplified_Chinese";
  }
  if (std::strstr(name, "Norwegian") != nullptr) {
    return "Norwegian";
  }
  for (const char* language : kTranslatedLanguages) {
    if (std::strstr(name, language) != nullptr) {
      return name;
    }
  }
  return "English";
}

}  // namespace

// The DLL's entry point, in place of the C runtime's (the link names it): the
// memory manager started twice at load and stopped twice at unload, as the
// library keeps it while it is loaded.
extern "C" BOOL WINAPI FloorInitEnvEntry(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    initialize_mmgr_system();
    initialize_mmgr_system();
  } else if (reason == DLL_PROCESS_DETACH) {
    terminate_mmgr_system();
    terminate_mmgr_system();
  }
  return TRUE;
}

std::int32_t TOVCompInit() {
  Runtimes runtimes;
  Places places;
  wchar_t found[kPathSize];
  if (std::getenv("TEMP") == nullptr || !FindRuntimes(runtimes) || !FindPlaces(places) ||
      Search(places, L"VorlanBrioInstall.dll", found) == 0 || !Put(runtimes, "ZELDefaultEnvironment=") ||
      !AssignPathVariables(runtimes, places)) {
    return 0;
  }
  const char* temp = std::getenv("TEMP");
  if (temp == nullptr || !Put(runtimes, "ZELTemp", temp) || std::getenv("QUBSysNLSCoreLegacy") != nullptr) {
    return 0;
  }
  // The rule asks a second search for ZELVisNoGraphicalAPI.
  if (!Put(runtimes, "QUBSysIRManagementActivation=NO") || !Put(runtimes, "KREN_USE_DEFAULT_LCID=TRUE") ||
      !Put(runtimes, "QUBDebugBreakOff=YES") || !Put(runtimes, "ZELForceNotCertifiedGraphics=YES") ||
      !Put(runtimes, "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP=TRUE") ||
      Search(places, L"VorlanBrioInstall.dll", found) == 0 || !Put(runtimes, "ZELVisNoGraphicalAPI=1") ||
      !Put(runtimes, "ICM_DO_NOT_CREATE_PROTOCOL=TRUE")) {
    return 0;
  }
  // KREN_USE_DEFAULT_LCID is TRUE, as just assigned: the language comes from
  // the locale.
  char languageName[85] = {};
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SENGLANGUAGE, languageName, sizeof languageName) == 0) {
    return 1;
  }
  QUBSysHashMapString settings;
  settings.Put("sys.nls.core.preferredlang", PreferredLanguage(languageName));
  QUBSystemInit(settings);
  return 1;
}
