// What a host pays, under Wine, for one cycle of LoadLibraryW(TOVInitEnv.dll),
// GetProcAddress of TOVCompInit, the call and FreeLibrary, against the same
// cycle on TrivialInitEnv.dll: a DLL built by the same toolchain with the same
// imports, which makes the same Win32 and C runtime calls directly. Both run on
// an installation in a temporary folder (the anchor first on PATH, the marker
// beside it, a configuration of two roots), so that every variable is
// assigned in every cycle. The stand-ins of the system layer and the memory
// manager stay loaded by this program: what is measured is the DLL itself.
//
// The same cycle also runs on FloorInitEnv.dll, which makes only the calls any
// DLL doing the job must make (no C runtime start-up, one GetFileAttributesW
// per search place, one _putenv per assignment and loaded C runtime): the
// ratio to it is what the library's own way of working costs, the ratio to
// the trivial DLL what its code costs. The floor DLL's cycle must cost no
// more than the library's ("floor DLL <= library DLL"), or it bounds nothing.
//
// Before timing, both DLLs must be built alike (file layout, stripped, TLS
// directory) and import the same functions, and one cycle of each must leave
// the same environment and give the system layer the same preferred language,
// the memory manager started and stopped twice; after each FreeLibrary the
// DLL must have left the process. Any difference ends the program with an
// error. The floor DLL is checked likewise, but for its imports, which are
// only what it calls, and its TLS directory, which it has none of.
//
//   tov_load_bench.exe [--rounds N] [--cycles N] [--warmup N]
//   tov_load_bench.exe --once library|trivial|floor    one cycle, untimed (for traces)
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kCompInit[] = "?TOVCompInit@@YAHXZ";

// The variables one TOVCompInit writes on a complete installation, in order.
// ZELDefaultEnvironment is removed; every other one is assigned.
constexpr const wchar_t* kVariables[] = {
    L"ZELDefaultEnvironment",
    L"ZELInstallPath",
    L"ZELDllPath",
    L"ZELReffilesPath",
    L"ZELICPath",
    L"ZELDictionaryPath",
    L"ZELMsgCatalogPath",
    L"ZELFontPath",
    L"ZELFeatureCatalogPath",
    L"ZELCommandPath",
    L"ZELGraphicPath",
    L"ZELDefaultCollectionStandard",
    L"ZELReferenceSettingPath",
    L"ZELUserSettingPath",
    L"ZELTemp",
    L"QUBSysIRManagementActivation",
    L"KREN_USE_DEFAULT_LCID",
    L"QUBDebugBreakOff",
    L"ZELForceNotCertifiedGraphics",
    L"ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP",
    L"ZELVisNoGraphicalAPI",
    L"ICM_DO_NOT_CREATE_PROTOCOL",
};

[[noreturn]] void Fail(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("tov_load_bench: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputs("\n", stderr);
  va_end(arguments);
  std::exit(1);
}

std::string Narrow(const std::wstring& wide) {
  const int size =
      WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::optional<std::wstring> Variable(const wchar_t* name) {
  std::wstring value(32767, L'\0');
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    return std::nullopt;
  }
  value.resize(length);
  return value;
}

void SetVariable(const wchar_t* name, const std::wstring& value) {
  if (SetEnvironmentVariableW(name, value.c_str()) == 0) {
    Fail("cannot set %ls", name);
  }
}

// Removes the library's variables from the C runtime's table and the Win32
// block, so that a cycle assigns each of them afresh.
void ClearLibraryVariables() {
  for (const wchar_t* name : kVariables) {
    _putenv((Narrow(name) + "=").c_str());
    SetEnvironmentVariableW(name, nullptr);
  }
}

std::wstring ExecutableDirectory() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\'));
}

std::int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    return -1;
  }
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void WriteFile(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Fail("cannot create %ls", path.c_str());
  }
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (ok == 0 || written != bytes.size()) {
    Fail("cannot write %ls", path.c_str());
  }
}

// <temp>\tov-load-bench-<pid>: Inst\P\code\bin holds the anchor and the
// marker, Inst\Install_config_P lists the roots Inst and Ext. The folder is
// put first on PATH and everything is removed again at the end.
class Installation {
 public:
  Installation() {
    std::wstring temp(MAX_PATH + 1, L'\0');
    temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
    if (temp.empty()) {
      Fail("no temporary folder");
    }
    root_ = temp + L"tov-load-bench-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring inst = root_ + L"\\Inst";
    bin_ = inst + L"\\P\\code\\bin";
    for (const std::wstring& directory : {root_, inst, inst + L"\\P", inst + L"\\P\\code", bin_}) {
      if (CreateDirectoryW(directory.c_str(), nullptr) == 0) {
        Fail("cannot create %ls", directory.c_str());
      }
    }
    files_ = {bin_ + L"\\KRENBrio.dll", bin_ + L"\\VorlanBrioInstall.dll", inst + L"\\Install_config_P"};
    WriteFile(files_[0], "");
    WriteFile(files_[1], "");
    WriteFile(files_[2], "TOVInitEnv roots\n" + Narrow(inst) + "\n" + Narrow(root_ + L"\\Ext") + "\n");
    savedPath_ = Variable(L"PATH");
    SetVariable(L"PATH", bin_ + (savedPath_ ? L";" + *savedPath_ : std::wstring()));
    if (!Variable(L"TEMP")) {
      SetVariable(L"TEMP", temp.substr(0, temp.size() - 1));
    }
  }
  ~Installation() {
    if (savedPath_) {
      SetVariable(L"PATH", *savedPath_);
    }
    for (const std::wstring& file : files_) {
      DeleteFileW(file.c_str());
    }
    const std::wstring inst = root_ + L"\\Inst";
    for (const std::wstring& directory : {bin_, inst + L"\\P\\code", inst + L"\\P", inst, root_}) {
      RemoveDirectoryW(directory.c_str());
    }
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

 private:
  std::wstring root_;
  std::wstring bin_;
  std::vector<std::wstring> files_;
  std::optional<std::wstring> savedPath_;
};

// A module this program holds for its whole run, with the functions it reads.
class HeldModule {
 public:
  explicit HeldModule(const wchar_t* name) : module_(LoadLibraryW(name)), name_(name) {
    if (module_ == nullptr) {
      Fail("cannot load %ls (error %lu)", name, GetLastError());
    }
  }
  ~HeldModule() { FreeLibrary(module_); }
  HeldModule(const HeldModule&) = delete;
  HeldModule& operator=(const HeldModule&) = delete;

  template <typename Function>
  Function Find(const char* function) const {
    const FARPROC address = GetProcAddress(module_, function);
    if (address == nullptr) {
      Fail("%ls exports no %s", name_, function);
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
  }

 private:
  HMODULE module_;
  const wchar_t* name_;
};

struct StandIns {
  HeldModule system{L"ZELSysTS.dll"};
  HeldModule memoryManager{L"mmgr.dll"};
  std::int32_t (*systemInitCount)() = system.Find<std::int32_t (*)()>("ZELStandInSystemInitCount");
  const char* (*value)(std::int32_t,
                       std::int32_t) = system.Find<const char* (*)(std::int32_t, std::int32_t)>("ZELStandInValue");
  void (*resetSystem)() = system.Find<void (*)()>("ZELStandInReset");
  std::int64_t (*starts)() = memoryManager.Find<std::int64_t (*)()>("mmgr_standin_start_count");
  std::int64_t (*stops)() = memoryManager.Find<std::int64_t (*)()>("mmgr_standin_stop_count");
};

using Ticks = LONGLONG;

Ticks Now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

// The time each step of a cycle took.
struct Phases {
  Ticks load = 0;
  Ticks call = 0;
  Ticks free = 0;
  Ticks Total() const { return load + call + free; }
};

// One cycle on the DLL of that name, beside this program: load, with `call`
// also GetProcAddress and TOVCompInit, then free. The time covers those calls
// only; the checks that the call succeeded and that the DLL left the process
// come after it.
Phases Cycle(const wchar_t* dll, bool call) {
  const Ticks start = Now();
  const HMODULE module = LoadLibraryW(dll);
  const Ticks loaded = Now();
  if (module == nullptr) {
    Fail("cannot load %ls (error %lu)", dll, GetLastError());
  }
  std::int32_t result = 1;
  FARPROC compInit = nullptr;
  if (call) {
    compInit = GetProcAddress(module, kCompInit);
    if (compInit != nullptr) {
      result = reinterpret_cast<std::int32_t (*)()>(reinterpret_cast<void*>(compInit))();
    }
  }
  const Ticks called = Now();
  FreeLibrary(module);
  const Ticks freed = Now();
  if (call && compInit == nullptr) {
    Fail("%ls exports no %s", dll, kCompInit);
  }
  if (result != 1) {
    Fail("TOVCompInit of %ls returned %d", dll, result);
  }
  if (GetModuleHandleW(dll) != nullptr) {
    Fail("%ls is still loaded after FreeLibrary", dll);
  }
  return {loaded - start, called - loaded, freed - called};
}

// What one cycle left behind: the variables and the preferred language given
// to the system layer.
struct Outcome {
  std::vector<std::optional<std::wstring>> variables;
  std::string preferredLanguage;
};

Outcome CheckedCycle(const wchar_t* dll, const StandIns& standIns) {
  ClearLibraryVariables();
  standIns.resetSystem();
  const std::int64_t starts = standIns.starts();
  const std::int64_t stops = standIns.stops();
  Cycle(dll, true);
  if (standIns.starts() - starts != 2 || standIns.stops() - stops != 2) {
    Fail("%ls started the memory manager %lld times and stopped it %lld times (expected 2 and 2)", dll,
         static_cast<long long>(standIns.starts() - starts), static_cast<long long>(standIns.stops() - stops));
  }
  if (standIns.systemInitCount() != 1) {
    Fail("%ls started the system layer %d times (expected once)", dll, standIns.systemInitCount());
  }
  Outcome outcome;
  const char* language = standIns.value(0, 0);
  outcome.preferredLanguage = language != nullptr ? language : "";
  for (const wchar_t* name : kVariables) {
    outcome.variables.push_back(Variable(name));
    const bool removed = std::wcscmp(name, L"ZELDefaultEnvironment") == 0;
    if (outcome.variables.back().has_value() == removed) {
      Fail("%ls left %ls %s", dll, name, removed ? "defined" : "undefined");
    }
  }
  standIns.resetSystem();
  return outcome;
}

void CheckSameOutcome(const wchar_t* library, const wchar_t* trivial, const StandIns& standIns) {
  const Outcome expected = CheckedCycle(library, standIns);
  const Outcome actual = CheckedCycle(trivial, standIns);
  for (std::size_t i = 0; i < std::size(kVariables); ++i) {
    if (expected.variables[i] != actual.variables[i]) {
      Fail("%ls is \"%ls\" after %ls but \"%ls\" after %ls", kVariables[i], expected.variables[i].value_or(L"").c_str(),
           library, actual.variables[i].value_or(L"").c_str(), trivial);
    }
  }
  if (expected.preferredLanguage != actual.preferredLanguage) {
    Fail("preferred language \"%s\" from %ls but \"%s\" from %ls", expected.preferredLanguage.c_str(), library,
         actual.preferredLanguage.c_str(), trivial);
  }
}

// The functions a loaded module imports, as "DLL function", sorted.
std::vector<std::string> ImportedFunctions(HMODULE module) {
  const auto* const base = reinterpret_cast<const unsigned char*>(module);
  const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> functions;
  if (directory.VirtualAddress == 0) {
    return functions;
  }
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       library->Name != 0; ++library) {
    const std::string dll = reinterpret_cast<const char*>(base + library->Name);
    for (auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
         thunk->u1.AddressOfData != 0; ++thunk) {
      if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
        functions.push_back(dll + " #" + std::to_string(IMAGE_ORDINAL(thunk->u1.Ordinal)));
      } else {
        const auto* const byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
        functions.push_back(dll + " " + reinterpret_cast<const char*>(byName->Name));
      }
    }
  }
  std::sort(functions.begin(), functions.end());
  return functions;
}

void CheckSameImports(const wchar_t* library, const wchar_t* trivial, const std::vector<std::string>& expected,
                      const std::vector<std::string>& actual) {
  if (expected == actual) {
    return;
  }
  std::vector<std::string> missing;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::vector<std::string> extra;
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  for (const std::string& function : missing) {
    std::fprintf(stderr, "  imported by %ls only: %s\n", library, function.c_str());
  }
  for (const std::string& function : extra) {
    std::fprintf(stderr, "  imported by %ls only: %s\n", trivial, function.c_str());
  }
  Fail("%ls and %ls import different functions", library, trivial);
}

// What the loader reads from a DLL's headers: how its file is laid out,
// whether it was stripped, whether it has a TLS directory.
struct Layout {
  DWORD fileAlignment;
  DWORD sectionAlignment;
  WORD characteristics;
  WORD dllCharacteristics;
  DWORD symbols;
  bool tls;
  std::vector<std::string> imports;
};

Layout LayoutOf(const wchar_t* dll) {
  const HMODULE module = LoadLibraryW(dll);
  if (module == nullptr) {
    Fail("cannot load %ls (error %lu)", dll, GetLastError());
  }
  const auto* const base = reinterpret_cast<const unsigned char*>(module);
  const auto* const headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_OPTIONAL_HEADER& optional = headers->OptionalHeader;
  Layout layout{optional.FileAlignment,
                optional.SectionAlignment,
                headers->FileHeader.Characteristics,
                optional.DllCharacteristics,
                headers->FileHeader.NumberOfSymbols,
                optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress != 0,
                ImportedFunctions(module)};
  FreeLibrary(module);
  if (GetModuleHandleW(dll) != nullptr) {
    Fail("%ls is still loaded after FreeLibrary", dll);
  }
  return layout;
}

// Both DLLs are laid out alike (file layout, stripped) or the comparison is
// void; and, with `sameStartUp`, the loader binds the same imports for both
// and runs the same TLS start-up. The floor DLL has neither of the last two:
// it imports only what it calls and has no C runtime start-up.
void CheckBuiltAlike(const wchar_t* library, const wchar_t* trivial, bool sameStartUp) {
  const Layout expected = LayoutOf(library);
  const Layout actual = LayoutOf(trivial);
  const auto compare = [&](const char* what, unsigned long a, unsigned long b) {
    if (a != b) {
      Fail("%s: 0x%lx in %ls, 0x%lx in %ls", what, a, library, b, trivial);
    }
  };
  compare("file alignment", expected.fileAlignment, actual.fileAlignment);
  compare("section alignment", expected.sectionAlignment, actual.sectionAlignment);
  compare("image characteristics", expected.characteristics, actual.characteristics);
  compare("DLL characteristics", expected.dllCharacteristics, actual.dllCharacteristics);
  if (expected.symbols != 0 || actual.symbols != 0) {
    Fail("not stripped: %lu symbols in %ls, %lu in %ls", expected.symbols, library, actual.symbols, trivial);
  }
  if (sameStartUp) {
    compare("TLS directory", expected.tls, actual.tls);
    CheckSameImports(library, trivial, expected.imports, actual.imports);
  }
}

// Many short rounds, the two DLLs taking turns: a burst of load on the machine
// spoils a few rounds of both, which the median leaves out.
struct Settings {
  int rounds = 21;
  int cycles = 40;
  int warmup = 50;
};

// Microseconds per cycle, of each round, for the whole cycle and each step.
struct Rounds {
  std::vector<double> total;
  std::vector<double> load;
  std::vector<double> call;
  std::vector<double> free;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

double Slowest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// The ratio of each round's cycle times, library to the other DLL.
std::vector<double> RoundRatios(const std::vector<double>& library, const std::vector<double>& other) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < library.size() && i < other.size(); ++i) {
    ratios.push_back(library[i] / other[i]);
  }
  return ratios;
}

// Warm-up cycles of both DLLs, then rounds of `cycles` cycles each, the two
// DLLs taking turns to go first. The system stand-in's record of the call is
// cleared after each cycle, outside the time, so that every call finds it
// empty.
std::pair<Rounds, Rounds> Measure(const wchar_t* library, const wchar_t* trivial, bool call, const Settings& settings,
                                  const StandIns& standIns) {
  for (int i = 0; i < settings.warmup; ++i) {
    Cycle(library, call);
    Cycle(trivial, call);
    standIns.resetSystem();
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const double microsecondsPerCycle = 1e6 / static_cast<double>(frequency.QuadPart) / settings.cycles;
  const auto round = [&](const wchar_t* dll, Rounds& rounds) {
    Phases sum;
    for (int i = 0; i < settings.cycles; ++i) {
      const Phases phases = Cycle(dll, call);
      sum.load += phases.load;
      sum.call += phases.call;
      sum.free += phases.free;
      standIns.resetSystem();
    }
    rounds.total.push_back(static_cast<double>(sum.Total()) * microsecondsPerCycle);
    rounds.load.push_back(static_cast<double>(sum.load) * microsecondsPerCycle);
    rounds.call.push_back(static_cast<double>(sum.call) * microsecondsPerCycle);
    rounds.free.push_back(static_cast<double>(sum.free) * microsecondsPerCycle);
  };
  std::pair<Rounds, Rounds> result;
  for (int r = 0; r < settings.rounds; ++r) {
    if (r % 2 == 0) {
      round(library, result.first);
      round(trivial, result.second);
    } else {
      round(trivial, result.second);
      round(library, result.first);
    }
  }
  return result;
}

int PositiveArgument(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0 || value > 1000000) {
    Fail("not a count: %s", text);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const wchar_t* library = L"TOVInitEnv.dll";
  constexpr const wchar_t* trivial = L"TrivialInitEnv.dll";
  constexpr const wchar_t* floor = L"FloorInitEnv.dll";
  Settings settings;
  const char* once = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      Fail("usage: tov_load_bench [--rounds N] [--cycles N] [--warmup N] | --once library|trivial|floor");
    }
    const char* value = argv[++i];
    if (option == "--rounds") {
      settings.rounds = PositiveArgument(value);
    } else if (option == "--cycles") {
      settings.cycles = PositiveArgument(value);
    } else if (option == "--warmup") {
      settings.warmup = PositiveArgument(value);
    } else if (option == "--once") {
      once = value;
    } else {
      Fail("unknown option %s", option.c_str());
    }
  }

  // Static, so that the installation is removed also when Fail ends the program.
  static const Installation installation;
  static const StandIns standIns;
  if (once != nullptr) {
    const std::string which = once;
    if (which != "library" && which != "trivial" && which != "floor") {
      Fail("--once takes library, trivial or floor");
    }
    CheckedCycle(which == "library" ? library : which == "trivial" ? trivial : floor, standIns);
    return 0;
  }
  CheckBuiltAlike(library, trivial, true);
  CheckSameOutcome(library, trivial, standIns);
  CheckBuiltAlike(library, floor, false);
  CheckSameOutcome(library, floor, standIns);

  using WineVersion = const char*(__cdecl*)();
  const FARPROC wineVersion = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  std::printf(
      "%s%s, %lu processors\n", wineVersion != nullptr ? "Wine " : "",
      wineVersion != nullptr ? reinterpret_cast<WineVersion>(reinterpret_cast<void*>(wineVersion))() : "Windows",
      system.dwNumberOfProcessors);
  const std::wstring directory = ExecutableDirectory();
  std::printf("%ls: %lld bytes; %ls: %lld bytes; %ls: %lld bytes; stand-ins held loaded\n", library,
              static_cast<long long>(FileSize(directory + L"\\" + library)), trivial,
              static_cast<long long>(FileSize(directory + L"\\" + trivial)), floor,
              static_cast<long long>(FileSize(directory + L"\\" + floor)));
  std::printf("median of %d rounds of %d cycles each, after %d warm-up cycles\n", settings.rounds, settings.cycles,
              settings.warmup);

  const std::pair<Rounds, Rounds> whole = Measure(library, trivial, true, settings, standIns);
  const std::pair<Rounds, Rounds> loadOnly = Measure(library, trivial, false, settings, standIns);
  std::printf("\n%-44s %10s %10s %8s\n", "windows load cycle, under Wine", "library", "trivial", "ratio");
  const auto row = [](const char* label, double libraryTime, double trivialTime) {
    std::printf("  %-42s %8.1fus %8.1fus %8.2f\n", label, libraryTime, trivialTime, libraryTime / trivialTime);
  };
  row("load, TOVCompInit, free", Median(whole.first.total), Median(whole.second.total));
  row("  LoadLibraryW", Median(whole.first.load), Median(whole.second.load));
  row("  GetProcAddress and TOVCompInit", Median(whole.first.call), Median(whole.second.call));
  row("  FreeLibrary", Median(whole.first.free), Median(whole.second.free));
  row("load and free only", Median(loadOnly.first.total), Median(loadOnly.second.total));
  row("load, TOVCompInit, free (fastest round)", Fastest(whole.first.total), Fastest(whole.second.total));
  row("load and free only (fastest round)", Fastest(loadOnly.first.total), Fastest(loadOnly.second.total));

  const std::pair<Rounds, Rounds> againstFloor = Measure(library, floor, true, settings, standIns);
  const std::vector<double> ratios = RoundRatios(againstFloor.first.total, againstFloor.second.total);
  std::printf("\n%-44s %10s %10s   %s\n", "windows load cycle against the floor DLL", "library", "floor",
              "ratio min median max");
  const auto floorRow = [](const char* label, const std::vector<double>& libraryTimes,
                           const std::vector<double>& floorTimes) {
    const std::vector<double> stepRatios = RoundRatios(libraryTimes, floorTimes);
    std::printf("  %-42s %8.1fus %8.1fus   %.2f %.2f %.2f\n", label, Median(libraryTimes), Median(floorTimes),
                Fastest(stepRatios), Median(stepRatios), Slowest(stepRatios));
  };
  floorRow("load, TOVCompInit, free", againstFloor.first.total, againstFloor.second.total);
  floorRow("  LoadLibraryW", againstFloor.first.load, againstFloor.second.load);
  floorRow("  GetProcAddress and TOVCompInit", againstFloor.first.call, againstFloor.second.call);
  floorRow("  FreeLibrary", againstFloor.first.free, againstFloor.second.free);
  // Reported, not enforced: the library is made faster elsewhere, and the
  // times are noisy (see bench/README.md).
  const double ratio = Median(ratios);
  const double floorRatio = Median(RoundRatios(againstFloor.second.total, againstFloor.first.total));
  std::printf("\nTargets\n  %-58s %12.3f x  <= 1.05 x  %s\n", "windows load cycle / floor DLL's (median)", ratio,
              ratio <= 1.05 ? "met" : "not met");
  std::printf("  %-58s %12.3f x  <= 1.00 x  %s\n", "floor DLL <= library DLL: floor's cycle / library's (median)",
              floorRatio, floorRatio <= 1.0 ? "met" : "not met");
  return 0;
}
