// FloorInitEnv.dll: the floor of the load-cycle benchmark. Where
// TrivialInitEnv.dll makes every call TOVInitEnv.dll makes, this DLL makes only
// the calls that any DLL doing the job must make, on the benchmark's
// installation: one SearchPathW per search, one read of the configuration,
// the loaded C runtimes found once and each assignment given to the _putenv
// of each of them, the locale asked once, the system layer started; at load
// and unload the memory manager started and stopped twice. Its texts are
// built with memcpy into buffers on the stack.
//
// It holds for what the benchmark's installation needs (the marker present,
// roots and values that fit its buffers, ANSI text) and returns 0 on anything
// else, which the benchmark reports as an error; the benchmark compares the
// variables it leaves and the language it gives with TOVInitEnv.dll's.
#include <windows.h>
// After windows.h: K32EnumProcessModules, which KERNEL32.dll exports.
#include <psapi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The _putenv of each C runtime loaded, found once per call.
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
      name = path[c] == L'\\' || path[c] == L'/' ? path + c + 1 : name;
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

// name=value into `text`, which holds kTextSize bytes.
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

bool Search(const wchar_t* name, wchar_t* found, DWORD& length) {
  length = SearchPathW(nullptr, name, nullptr, kPathSize, found, nullptr);
  return length > 0 && length < kPathSize;
}

using floor_table::kPathVariables;
using floor_table::PathVariable;

// The anchor's installation: the platform name two levels above its
// directory, the configuration beside the platform directory read once, its
// lines split with memchr, and each path variable built once.
bool AssignPathVariables(const Runtimes& runtimes) {
  wchar_t anchor[kPathSize + 32];
  DWORD length = 0;
  if (!Search(L"KRENBrio.dll", anchor, length)) {
    return false;
  }
  DWORD slashes[4] = {};
  int seen = 0;
  for (DWORD c = length; c > 0 && seen < 4; --c) {
    if (anchor[c - 1] == L'\\') {
      slashes[seen++] = c - 1;
    }
  }
  if (seen < 4) {
    return false;
  }
  char platform[256];
  const int platformLength =
      WideCharToMultiByte(CP_ACP, 0, anchor + slashes[3] + 1, static_cast<int>(slashes[2] - slashes[3] - 1), platform,
                          static_cast<int>(sizeof platform), nullptr, nullptr);
  if (platformLength <= 0) {
    return false;
  }
  wchar_t* const name = anchor + slashes[3] + 1;
  std::memcpy(name, L"Install_config_", 15 * sizeof(wchar_t));
  for (int i = 0; i < platformLength; ++i) {
    name[15 + i] = static_cast<unsigned char>(platform[i]);  // the platform name is ASCII here
  }
  name[15 + platformLength] = L'\0';
  const HANDLE file =
      CreateFileW(anchor, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  char bytes[kTextSize];
  DWORD size = 0;
  const BOOL read = ReadFile(file, bytes, sizeof bytes, &size, nullptr);
  CloseHandle(file);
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
    const std::size_t tail = 1 + static_cast<std::size_t>(platformLength) + suffixLength;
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
      std::memcpy(out, platform, static_cast<std::size_t>(platformLength));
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

bool StartMemoryManagerUntilUnload() {
  initialize_mmgr_system();
  static_cast<void>(std::atexit(terminate_mmgr_system));
  return true;
}

[[maybe_unused]] const bool firstStart = StartMemoryManagerUntilUnload();
[[maybe_unused]] const bool secondStart = StartMemoryManagerUntilUnload();

}  // namespace

std::int32_t TOVCompInit() {
  Runtimes runtimes;
  wchar_t found[kPathSize];
  DWORD length = 0;
  if (std::getenv("TEMP") == nullptr || !FindRuntimes(runtimes) || !Search(L"VorlanBrioInstall.dll", found, length) ||
      !Put(runtimes, "ZELDefaultEnvironment=") || !AssignPathVariables(runtimes)) {
    return 0;
  }
  const char* temp = std::getenv("TEMP");
  if (temp == nullptr || !Put(runtimes, "ZELTemp", temp) || std::getenv("QUBSysNLSCoreLegacy") != nullptr) {
    return 0;
  }
  if (!Put(runtimes, "QUBSysIRManagementActivation=NO") || !Put(runtimes, "KREN_USE_DEFAULT_LCID=TRUE") ||
      !Put(runtimes, "QUBDebugBreakOff=YES") || !Put(runtimes, "ZELForceNotCertifiedGraphics=YES") ||
      !Put(runtimes, "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP=TRUE") ||
      !Search(L"VorlanBrioInstall.dll", found, length) || !Put(runtimes, "ZELVisNoGraphicalAPI=1") ||
      !Put(runtimes, "ICM_DO_NOT_CREATE_PROTOCOL=TRUE")) {
    return 0;
  }
  const char* useDefault = std::getenv("KREN_USE_DEFAULT_LCID");
  if (useDefault == nullptr || std::strcmp(useDefault, "TRUE") != 0) {
    return 0;
  }
  char languageName[85] = {};
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SENGLANGUAGE, languageName, sizeof languageName) == 0) {
    return 1;
  }
  QUBSysHashMapString settings;
  settings.Put("sys.nls.core.preferredlang", PreferredLanguage(languageName));
  QUBSystemInit(settings);
  return 1;
}
