// TrivialInitEnv.dll: the floor of the load-cycle benchmark. Built by the same
// toolchain, stripped the same way and importing the same functions as
// TOVInitEnv.dll, it makes, in its TOVCompInit, the Win32 and C runtime calls
// that TOVInitEnv.dll's makes on the benchmark's installation, in the same
// order and with the same arguments, by the simplest means: fixed buffers on
// the stack, no C++ library, no allocation. At load and unload it does what
// the library does: the memory manager started twice and stopped twice, and
// the linked C++ runtime's exception pool freed last.
//
// It handles what the benchmark's installation needs (an ANSI code page that
// takes conversion flags and holds the paths, values that fit its buffers, no
// legacy locale switch) and returns 0 on anything else, which the benchmark
// reports as an error.
#include <windows.h>
// After windows.h: K32EnumProcessModules, which KERNEL32.dll exports.
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "../FloorPathVariables.h"
#include "QUBSystem.h"
#include "mmgr.h"

namespace {

constexpr DWORD kPathSize = MAX_PATH;
constexpr std::size_t kTextSize = 4096;

// Wide text of at most kTextSize characters.
struct Wide {
  wchar_t text[kTextSize];
  DWORD length;
};

// Narrow text of at most kTextSize bytes.
struct Narrow {
  char text[kTextSize];
  std::size_t length;
};

bool Append(Narrow& out, const char* text, std::size_t length) {
  if (out.length + length + 1 > kTextSize) {
    return false;
  }
  std::memcpy(out.text + out.length, text, length);
  out.length += length;
  out.text[out.length] = '\0';
  return true;
}

bool Append(Narrow& out, const char* text) { return Append(out, text, std::strlen(text)); }

// GetEnvironmentVariableW with a first buffer of 256 characters, then one of
// the size it asks for, as the library reads a variable.
bool LookupWide(const wchar_t* name, Wide& value) {
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(name, value.text, 256);
  if (length == 0) {
    value.length = 0;
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }
  if (length >= 256) {
    if (length > kTextSize) {
      return false;
    }
    length = GetEnvironmentVariableW(name, value.text, length);
  }
  value.length = length;
  return true;
}

// The narrow value, converted to the ANSI code page: the size, then the text.
bool Lookup(const wchar_t* name, Narrow& value) {
  Wide wide;
  value.length = 0;
  value.text[0] = '\0';
  if (!LookupWide(name, wide)) {
    return false;
  }
  if (wide.length == 0) {
    return true;
  }
  const int length = static_cast<int>(wide.length);
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0 || static_cast<std::size_t>(size) >= kTextSize) {
    return false;
  }
  WideCharToMultiByte(CP_ACP, 0, wide.text, length, value.text, size, nullptr, nullptr);
  value.length = static_cast<std::size_t>(size);
  value.text[size] = '\0';
  return true;
}

// The exact conversion to the ANSI code page, with the flags that its class of
// code page takes: the size, then the text.
bool ToAnsi(const wchar_t* wide, DWORD length, Narrow& out) {
  out.length = 0;
  out.text[0] = '\0';
  const UINT codePage = GetACP();
  if (length == 0) {
    return true;
  }
  const bool utf = codePage == CP_UTF8 || codePage == 54936;
  const DWORD flags = utf ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* const report = utf ? nullptr : &usedDefault;
  const int wideLength = static_cast<int>(length);
  const int size = WideCharToMultiByte(codePage, flags, wide, wideLength, nullptr, 0, nullptr, report);
  if (size <= 0 || usedDefault || static_cast<std::size_t>(size) >= kTextSize) {
    return false;
  }
  WideCharToMultiByte(codePage, flags, wide, wideLength, out.text, size, nullptr, report);
  out.length = static_cast<std::size_t>(size);
  out.text[size] = '\0';
  return !usedDefault;
}

// How the ANSI code page makes characters of bytes: asked as the library asks.
void AnsiEncoding() {
  if (GetACP() == CP_UTF8) {
    return;
  }
  CPINFO info;
  GetCPInfo(CP_ACP, &info);
}

bool IsAbsolute(const wchar_t* entry, std::size_t length) {
  const bool drive = length >= 3 && entry[1] == L':' && (entry[2] == L'\\' || entry[2] == L'/');
  const bool unc = length >= 2 && (entry[0] == L'\\' || entry[0] == L'/') && (entry[1] == L'\\' || entry[1] == L'/');
  return drive || unc;
}

// One directory of the search, as the library asks it: the full path made
// from the text (GetFullPathNameW, no file-system access), then one
// GetFileAttributesW for whether a file, not a directory, is there.
bool SearchIn(const wchar_t* directory, const wchar_t* name, Wide& found) {
  wchar_t candidate[kPathSize];
  std::size_t length = std::wcslen(directory);
  const std::size_t nameLength = std::wcslen(name);
  if (length + 1 + nameLength >= kPathSize) {
    return false;
  }
  std::memcpy(candidate, directory, length * sizeof(wchar_t));
  if (length == 0 || candidate[length - 1] != L'\\') {
    candidate[length++] = L'\\';
  }
  std::memcpy(candidate + length, name, (nameLength + 1) * sizeof(wchar_t));
  found.length = GetFullPathNameW(candidate, kPathSize, found.text, nullptr);
  if (found.length == 0 || found.length >= kPathSize) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(found.text);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The library search: the executable's directory, the system and Windows
// directories, then each absolute entry of PATH, until the file is found.
bool Search(const wchar_t* name, Wide& found) {
  wchar_t executable[kPathSize];
  DWORD length = GetModuleFileNameW(nullptr, executable, kPathSize);
  while (length > 0 && executable[length - 1] != L'\\' && executable[length - 1] != L'/') {
    --length;
  }
  executable[length > 0 ? length - 1 : 0] = L'\0';
  wchar_t system[kPathSize];
  GetSystemDirectoryW(system, kPathSize);
  wchar_t windows[kPathSize];
  GetWindowsDirectoryW(windows, kPathSize);
  Wide path;
  path.length = GetEnvironmentVariableW(L"PATH", path.text, kPathSize);
  if (path.length >= kPathSize) {
    if (path.length >= kTextSize) {
      return false;
    }
    path.length = GetEnvironmentVariableW(L"PATH", path.text, path.length + 1);
  }
  if (SearchIn(executable, name, found) || SearchIn(system, name, found) || SearchIn(windows, name, found)) {
    return true;
  }
  wchar_t* entry = path.text;
  for (;;) {
    wchar_t* end = entry;
    while (*end != L'\0' && *end != L';') {
      ++end;
    }
    const bool last = *end == L'\0';
    *end = L'\0';
    const std::size_t entryLength = static_cast<std::size_t>(end - entry);
    if (IsAbsolute(entry, entryLength)) {
      for (wchar_t* c = entry; *c != L'\0'; ++c) {
        *c = *c == L'/' ? L'\\' : *c;
      }
      if (SearchIn(entry, name, found)) {
        return true;
      }
    }
    if (last) {
      return false;
    }
    entry = end + 1;
  }
}

// The C runtimes that the library gives each assignment to, in its order.
constexpr const wchar_t* kCRuntimes[] = {
    L"msvcr70.dll",  L"msvcr70d.dll",  L"msvcr71.dll",   L"msvcr71d.dll",  L"msvcr80.dll",
    L"msvcr80d.dll", L"msvcr90.dll",   L"msvcr90d.dll",  L"msvcr100.dll",  L"msvcr100d.dll",
    L"msvcr110.dll", L"msvcr110d.dll", L"msvcr120.dll",  L"msvcr120d.dll", L"msvcr120_app.dll",
    L"msvcrtd.dll",  L"msvcrt.dll",    L"ucrtbased.dll", L"ucrtbase.dll",
};

constexpr DWORD kModuleCapacity = 64;

// One assignment: the modules of the process listed and named, and the text
// given to the _putenv of each C runtime among them, held meanwhile.
bool Put(const char* text) {
  HMODULE modules[kModuleCapacity];
  DWORD needed = 0;
  if (K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed) == 0 || needed > sizeof modules) {
    return false;
  }
  const DWORD count = needed / sizeof(HMODULE);
  wchar_t names[kModuleCapacity][kPathSize];
  const wchar_t* baseNames[kModuleCapacity];
  for (DWORD i = 0; i < count; ++i) {
    const DWORD length = GetModuleFileNameW(modules[i], names[i], kPathSize);
    if (length >= kPathSize) {
      return false;
    }
    baseNames[i] = names[i];
    for (DWORD c = 0; c < length; ++c) {
      if (names[i][c] == L'\\' || names[i][c] == L'/') {
        baseNames[i] = names[i] + c + 1;
      }
    }
  }
  int status = -1;
  for (const wchar_t* runtime : kCRuntimes) {
    bool loaded = false;
    for (DWORD i = 0; i < count && !loaded; ++i) {
      loaded = CompareStringOrdinal(baseNames[i], -1, runtime, -1, TRUE) == CSTR_EQUAL;
    }
    HMODULE module = nullptr;
    if (!loaded || GetModuleHandleExW(0, runtime, &module) == 0) {
      continue;
    }
    const FARPROC put = GetProcAddress(module, "_putenv");
    if (put != nullptr) {
      status = reinterpret_cast<int(__cdecl*)(const char*)>(reinterpret_cast<void*>(put))(text);
    }
    FreeLibrary(module);
  }
  return status == 0;
}

bool Put(const char* name, const char* value) {
  Narrow text{};
  return Append(text, name) && Append(text, "=") && Append(text, value) && Put(text.text);
}

// The runtime roots of the configuration: each line after the header, with
// "\" and the platform directory's name after it.
struct Roots {
  Narrow entries[16];
  std::size_t count;
};

bool ReadRoots(const char* path, const Narrow& platform, Roots& roots) {
  // Opened and read as the library reads it: the wide path, a file on disk
  // only, its size asked, one ReadFile of a piece.
  wchar_t widePath[kPathSize];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, kPathSize) == 0) {
    return false;
  }
  const HANDLE file = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  char piece[65536];
  DWORD size = 0;
  LARGE_INTEGER fileSize{};
  const bool failed = GetFileType(file) != FILE_TYPE_DISK || GetFileSizeEx(file, &fileSize) == 0 ||
                      ReadFile(file, piece, sizeof piece, &size, nullptr) == 0 || size == sizeof piece;
  CloseHandle(file);
  if (failed) {
    return false;
  }
  roots.count = 0;
  const char* const end = piece + size;
  const char* line = static_cast<const char*>(std::memchr(piece, '\n', size));
  while (line != nullptr && ++line < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    lineEnd = lineEnd != nullptr ? lineEnd : end;
    if (roots.count == sizeof roots.entries / sizeof roots.entries[0]) {
      return false;
    }
    Narrow& entry = roots.entries[roots.count++];
    entry.length = 0;
    if (!Append(entry, line, static_cast<std::size_t>(lineEnd - line)) || !Append(entry, "\\") ||
        !Append(entry, platform.text, platform.length)) {
      return false;
    }
    line = lineEnd < end ? lineEnd : nullptr;
  }
  return true;
}

using floor_table::kPathVariables;
using floor_table::PathVariable;

// The anchor found, its directory and the platform directory's name (two
// levels above it) converted, the configuration read, and each path variable
// assigned from the roots.
bool AssignPathVariables() {
  Wide anchor;
  if (!Search(L"KRENBrio.dll", anchor)) {
    return false;
  }
  AnsiEncoding();
  DWORD directoryEnd = anchor.length;
  while (directoryEnd > 0 && anchor.text[directoryEnd - 1] != L'\\') {
    --directoryEnd;
  }
  const DWORD libraryDirectoryLength = directoryEnd - 1;
  DWORD above = libraryDirectoryLength;
  for (int level = 0; level < 2; ++level) {
    while (above > 0 && anchor.text[above - 1] != L'\\') {
      --above;
    }
    --above;
  }
  DWORD platformStart = above;
  while (platformStart > 0 && anchor.text[platformStart - 1] != L'\\') {
    --platformStart;
  }
  Narrow libraryDirectory;
  Narrow platform;
  if (!ToAnsi(anchor.text, libraryDirectoryLength, libraryDirectory) ||
      !ToAnsi(anchor.text + platformStart, above - platformStart, platform)) {
    return false;
  }
  Narrow configuration = libraryDirectory;
  Roots roots;
  if (!Append(configuration, "\\..\\..\\..\\Install_config_") || !Append(configuration, platform.text) ||
      !ReadRoots(configuration.text, platform, roots)) {
    return false;
  }
  for (const PathVariable& variable : kPathVariables) {
    Narrow text{};
    bool built = Append(text, variable.name) && Append(text, "=");
    for (std::size_t i = 0; i < roots.count && built; ++i) {
      built = (i == 0 || Append(text, ";")) && Append(text, roots.entries[i].text, roots.entries[i].length) &&
              Append(text, variable.suffix);
    }
    if (!built || !Put(text.text)) {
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

bool Contains(const char* text, const char* part) {
  const std::size_t length = std::strlen(part);
  for (; *text != '\0'; ++text) {
    if (std::strncmp(text, part, length) == 0) {
      return true;
    }
  }
  return false;
}

const char* PreferredLanguage(const char* name) {
  if (std::strcmp(name, "Chinese (Traditional)") == 0) {
    return "Traditional_Chinese";
  }
  if (std::strcmp(name, "Chinese (Simplified)") == 0) {
    return "Simplified_Chinese";
  }
  if (Contains(name, "Norwegian")) {
    return "Norwegian";
  }
  for (const char* language : kTranslatedLanguages) {
    if (Contains(name, language)) {
      return name;
    }
  }
  return "English";
}

}  // namespace

// The C++ runtime linked in is the library's, released and trimmed the same
// way: its exception pool freed as the last unload action, and a terminate
// handler that aborts without the demangler.
namespace __gnu_cxx {
void __freeres() noexcept;
[[noreturn]] void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace {

void FreeLinkedCppRuntime() { __gnu_cxx::__freeres(); }

[[maybe_unused]] const bool cppRuntimeRelease = std::atexit(FreeLinkedCppRuntime) == 0;

bool StartMemoryManagerUntilUnload() {
  initialize_mmgr_system();
  static_cast<void>(std::atexit(terminate_mmgr_system));
  return true;
}

[[maybe_unused]] const bool firstStart = StartMemoryManagerUntilUnload();
[[maybe_unused]] const bool secondStart = StartMemoryManagerUntilUnload();

}  // namespace

// Every function that TOVInitEnv.dll imports, named by its import address
// slot, so that the loader binds as many imports for this DLL as for the
// library: most of them this DLL's own code and start-up call anyway, the
// rest the library's linked C++ runtime calls. The table itself is never read.
// clang-format off
#define TOV_IMPORTS(X) \
  X(CloseHandle) X(CreateSemaphoreW) X(DeleteCriticalSection) X(EnterCriticalSection) X(GetCurrentThreadId) \
  X(GetLastError) X(GetModuleHandleA) X(GetModuleHandleW) X(GetShortPathNameW) X(GetTimeZoneInformation) \
  X(GetUserDefaultLCID) X(InitializeCriticalSection) \
  X(LeaveCriticalSection) X(LoadLibraryW) X(LockFileEx) X(MultiByteToWideChar) \
  X(OutputDebugStringW) X(RaiseException) X(ReleaseSemaphore) X(UnlockFileEx) X(WriteFile) \
  X(RtlCaptureContext) X(RtlLookupFunctionEntry) X(RtlUnwindEx) X(RtlVirtualUnwind) X(Sleep) X(TlsAlloc) \
  X(TlsFree) X(TlsGetValue) X(TlsSetValue) X(VirtualProtect) X(VirtualQuery) X(WaitForSingleObject) \
  X(__iob_func) X(_amsg_exit) X(_errno) X(_initterm) X(_lock) X(_putenv) X(_read) X(_unlock) X(_close) \
  X(abort) X(calloc) X(free) X(fwrite) X(malloc) X(memchr) X(memcmp) X(memcpy) X(memmove) X(memset) \
  X(realloc) X(strcmp) X(strspn) X(strstr) X(strlen) X(strncmp) X(vfprintf) X(wcslen)
// clang-format on

extern "C" {
#define TOV_DECLARE_SLOT(name) extern void* __imp_##name;
TOV_IMPORTS(TOV_DECLARE_SLOT)
#undef TOV_DECLARE_SLOT

extern void* const TrivialInitEnvImports[];
#define TOV_SLOT(name) &__imp_##name,
void* const TrivialInitEnvImports[] = {TOV_IMPORTS(TOV_SLOT)};
#undef TOV_SLOT
}
#undef TOV_IMPORTS

// Each step as TOVInitEnv.dll takes it on a complete installation: TEMP read,
// the marker searched, ZELDefaultEnvironment removed, the path variables, TEMP
// read again for ZELTemp, the legacy switch read, the five switches, the marker
// searched again, the last two assignments; then the locale and the system
// layer's start.
std::int32_t TOVCompInit() {
  // The trace's two switches, asked about and found undefined.
  const wchar_t* const traceSwitches[] = {L"TOVINITENV_TRACEFILE", L"TOVINITENV_TRACE"};
  for (const wchar_t* name : traceSwitches) {
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableW(name, nullptr, 0) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      return 0;
    }
  }
  Narrow temp;
  Wide found;
  if (!Lookup(L"TEMP", temp) || temp.length == 0 || !Search(L"VorlanBrioInstall.dll", found) ||
      !Put("ZELDefaultEnvironment=") || !AssignPathVariables()) {
    return 0;
  }
  Wide tempWide;
  Narrow tempExact;
  if (!LookupWide(L"TEMP", tempWide) || !ToAnsi(tempWide.text, tempWide.length, tempExact)) {
    return 0;
  }
  AnsiEncoding();
  Narrow legacy;
  if (!Put("ZELTemp", tempExact.text) || Lookup(L"QUBSysNLSCoreLegacy", legacy)) {
    return 0;
  }
  if (!Put("QUBSysIRManagementActivation=NO") || !Put("KREN_USE_DEFAULT_LCID=TRUE") || !Put("QUBDebugBreakOff=YES") ||
      !Put("ZELForceNotCertifiedGraphics=YES") || !Put("ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP=TRUE") ||
      !Search(L"VorlanBrioInstall.dll", found) || !Put("ZELVisNoGraphicalAPI=1") ||
      !Put("ICM_DO_NOT_CREATE_PROTOCOL=TRUE")) {
    return 0;
  }
  Narrow useDefault;
  if (!Lookup(L"KREN_USE_DEFAULT_LCID", useDefault) || std::strcmp(useDefault.text, "TRUE") != 0) {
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
