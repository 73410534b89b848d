/*
 * Gives tests the means to change, read and restore the process environment, to build throwaway
 * installation folders, to count the bytes the process reads, and to call the library through its
 * exported names. Variables are written by SetEnv and read back one at a time, through each view,
 * or as a whole snapshot. EnvironmentGuard compares two snapshots to undo a test's changes, so it
 * has to be constructed before the first change. Temporary directories get unique names, by
 * default below a root fixed at program start. TOVInitEnvLibrary resolves its four functions while
 * it is constructed, so a missing export ends the program before a test can call it.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
extern char** environ;
#endif

namespace tovtest {

// Written out here rather than taken from the library's table: a wrong name or
// suffix there must fail the tests, not become their expectation.
const std::vector<std::pair<std::string, std::string>> kPathVariableSuffixes = {
    {"ZELInstallPath", ""},
    {"ZELDllPath", "\\code\\bin"},
    {"ZELReffilesPath", "\\reffiles"},
    {"ZELICPath", "\\code\\productIC"},
    {"ZELDictionaryPath", "\\code\\dictionary"},
    {"ZELMsgCatalogPath", "\\resources\\msgcatalog"},
    {"ZELFontPath", "\\resources\\fonts"},
    {"ZELFeatureCatalogPath", "\\resources\\featurecatalog"},
    {"ZELCommandPath", "\\code\\command"},
    {"ZELGraphicPath", "\\resources\\graphic"},
    {"ZELDefaultCollectionStandard", "\\resources\\standard"},
    {"ZELReferenceSettingPath", "\\startup\\Settings"},
    {"ZELUserSettingPath", "\\startup\\UserSettings"},
};

// Built from the table above, which must stay defined before it: within one source file, globals
// are initialised in the order of their definitions.
const std::vector<std::string> kLibraryVariables = [] {
  std::vector<std::string> names;
  for (const auto& row : kPathVariableSuffixes) {
    names.push_back(row.first);
  }
  for (const char* name :
       {"ZELDefaultEnvironment", "ZELTemp", "QUBSysIRManagementActivation", "KREN_USE_DEFAULT_LCID", "QUBDebugBreakOff",
        "ZELForceNotCertifiedGraphics", "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", "ZELVisNoGraphicalAPI",
        "ICM_DO_NOT_CREATE_PROTOCOL"}) {
    names.push_back(name);
  }
  return names;
}();

// The environment as the library reads it: on Windows the Win32 block, which
// every C runtime's _putenv updates.
std::optional<std::string> GetEnv(const std::string& name) { return tov::platform::LookupEnvironment(name.c_str()); }

// No value means that the variable is removed. A failed ASSERT leaves only this function, so the
// calling test goes on with the old value unless it checks for fatal failures itself.
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // Through every C runtime of the process, as the library assigns; an empty
  // value removes the variable.
  const std::string text = name + "=" + value.value_or("");
  ASSERT_EQ(tov::platform::PutEnvironment(text.c_str()), 0) << text;
#else
  if (value) {
    ASSERT_EQ(::setenv(name.c_str(), value->c_str(), 1), 0) << name;
  } else {
    ASSERT_EQ(::unsetenv(name.c_str()), 0) << name;
  }
#endif
}

// Needed beside SetEnv because "NAME=" removes a variable on Windows, so an empty but defined one
// has to be made another way.
void DefineEmpty(const std::string& name) {
#if defined(_WIN32)
  // This writes the Win32 block only; the copies that the C runtimes keep for getenv are not
  // updated by it.
  ASSERT_TRUE(SetEnvironmentVariableA(name.c_str(), "")) << name;
#else
  ASSERT_EQ(::setenv(name.c_str(), "", 1), 0) << name;
#endif
}

namespace {

#if defined(_WIN32)
using GetEnvFunction = char*(__cdecl*)(const char*);

// The module handle is never released, so the returned pointer stays valid for as long as the
// process keeps it.
GetEnvFunction RuntimeGetEnv(const wchar_t* module) {
  HMODULE handle = LoadLibraryW(module);
  if (handle == nullptr) {
    ADD_FAILURE() << "cannot load the C runtime";
    std::abort();
  }
  return reinterpret_cast<GetEnvFunction>(reinterpret_cast<void*>(GetProcAddress(handle, "getenv")));
}

std::optional<std::string> ReadThrough(GetEnvFunction getenvOfRuntime, const std::string& name) {
  const char* value = getenvOfRuntime(name.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}
#endif

}  // namespace

// On Windows each C runtime keeps its own copy of the environment, so one variable can read
// differently through each view. The runtimes are loaded once, at the first call, and the lambdas
// can name the function pointers without capturing them because these are static.
const std::vector<EnvironmentView>& EnvironmentViews() {
#if defined(_WIN32)
  static const GetEnvFunction msvcrt = RuntimeGetEnv(L"msvcrt.dll");
  static const GetEnvFunction ucrt = RuntimeGetEnv(L"ucrtbase.dll");
  static const std::vector<EnvironmentView> views = {
      {"the Win32 block", [](const std::string& name) { return GetEnv(name); }},
      {"msvcrt's getenv", [](const std::string& name) { return ReadThrough(msvcrt, name); }},
      {"the UCRT's getenv", [](const std::string& name) { return ReadThrough(ucrt, name); }},
  };
#else
  static const std::vector<EnvironmentView> views = {
      {"getenv",
       [](const std::string& name) {
         const char* value = std::getenv(name.c_str());
         return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
       }},
  };
#endif
  return views;
}

namespace {

// Takes the number after "rchar: ", whose 7 characters are skipped; stoull stops at the line's
// end. "rchar: 4096" followed by a line "wchar: 12" gives 4096. Text without the field, such as
// the empty text of an unreadable file, gives no value.
std::optional<std::uint64_t> ReadCharacterCount(const std::string& io) {
  const std::size_t field = io.find("rchar: ");
  if (field == std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(io.substr(field + 7));
}

#if defined(_WIN32)
std::string ReadWholeFile(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::string();
  }
  std::string text;
  std::string piece(65536, '\0');
  DWORD read = 0;
  // Reads until a read brings nothing rather than asking for the size first, since files under
  // /proc report a size of 0. Only the bytes of the last read are appended, as the buffer keeps
  // older ones behind them.
  while (ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &read, nullptr) && read > 0) {
    text.append(piece.data(), read);
  }
  CloseHandle(file);
  return text;
}

// Under Wine the process is a Unix process, whose reads Linux counts in
// /proc/<pid>/io; but Z:\proc\self names the Wine server, which opens files
// for its clients, and the Windows process id is not the Unix one. The
// process maps a file of a unique name and looks for the Unix process that
// has it in its /proc/<pid>/maps. Empty when there is no such file system.
std::wstring UnixProcessDirectory() {
  const std::wstring name = L"tov-self-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::wstring path = TemporaryRoot().wstring() + L"\\" + name;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::wstring();
  }
  // The file needs one byte, because Windows refuses to map an empty file.
  DWORD written = 0;
  ::WriteFile(file, "x", 1, &written, nullptr);
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 1, nullptr);
  void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1) : nullptr;
  std::wstring found;
  WIN32_FIND_DATAW entry;
  const HANDLE search = view != nullptr ? FindFirstFileW(L"Z:\\proc\\*", &entry) : INVALID_HANDLE_VALUE;
  if (search != INVALID_HANDLE_VALUE) {
    // The name is made of ASCII letters, digits and hyphens, so narrowing it character by
    // character loses nothing.
    const std::string needle(name.begin(), name.end());
    do {
      const std::wstring directory = std::wstring(L"Z:\\proc\\") + entry.cFileName;
      // Only names that start with a digit are processes; this passes over "self" and the other
      // entries. A process whose maps cannot be opened reads as empty text and so does not match.
      if (entry.cFileName[0] >= L'0' && entry.cFileName[0] <= L'9' &&
          ReadWholeFile(directory + L"\\maps").find(needle) != std::string::npos) {
        found = directory;
      }
    } while (found.empty() && FindNextFileW(search, &entry));
    FindClose(search);
  }
  // The view has to last until the search is over, since it is what puts the file's name into this
  // process's maps. Closing the file's handle at the end also deletes the file.
  if (view != nullptr) {
    UnmapViewOfFile(view);
  }
  if (mapping != nullptr) {
    CloseHandle(mapping);
  }
  CloseHandle(file);
  return found;
}
#endif

}  // namespace

std::optional<std::uint64_t> BytesReadByProcess() {
#if defined(_WIN32)
  // Windows counts what ReadFile transferred; Wine reports 0 there.
  IO_COUNTERS counters{};
  if (GetProcessIoCounters(GetCurrentProcess(), &counters) && counters.ReadTransferCount > 0) {
    return counters.ReadTransferCount;
  }
  // Searched for once and then kept. The search reads many files itself, but it ends before the
  // first count is taken, so it does not show up in the difference between two calls.
  static const std::wstring directory = UnixProcessDirectory();
  if (directory.empty()) {
    return std::nullopt;
  }
  return ReadCharacterCount(ReadWholeFile(directory + L"\\io"));
#else
  std::ifstream in("/proc/self/io");
  return ReadCharacterCount(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
#endif
}

namespace {

// The search for '=' starts at the second character, so "=C:=C:\work" is split into "=C:" and
// "C:\work", and a name is never empty. Text without a further '=' is dropped, and of two entries
// with the same name the first is kept.
void AddEntry(std::map<std::string, std::string>& snapshot, const std::string& text) {
  const std::size_t equals = text.find('=', 1);  // Windows has "=C:=C:\..." entries
  if (equals != std::string::npos) {
    snapshot.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
}

}  // namespace

std::map<std::string, std::string> EnvironmentSnapshot() {
  std::map<std::string, std::string> snapshot;
#if defined(_WIN32)
  // The Win32 block, "NAME=value" entries each ended by a NUL, the list by a second.
  char* block = GetEnvironmentStringsA();
  for (const char* entry = block; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1) {
    AddEntry(snapshot, entry);
  }
  if (block != nullptr) {
    FreeEnvironmentStringsA(block);
  }
#else
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    AddEntry(snapshot, *entry);
  }
#endif
  return snapshot;
}

EnvironmentGuard::EnvironmentGuard() : saved_(EnvironmentSnapshot()) {}

// Variables that were added are removed first, then those changed or removed get their saved value
// back. Both loops walk over copies, so changing the environment meanwhile does not disturb them.
// Names that begin with '=' are the system's own entries and are left alone.
EnvironmentGuard::~EnvironmentGuard() {
  for (const auto& [name, value] : EnvironmentSnapshot()) {
    if (saved_.count(name) == 0 && name.front() != '=') {
      SetEnv(name, std::nullopt);
    }
  }
  for (const auto& [name, value] : saved_) {
    const std::optional<std::string> now = GetEnv(name);
    if (name.front() != '=' && (!now || *now != value)) {
      SetEnv(name, value);
    }
  }
}

namespace {

// The process id keeps test programs running side by side apart, and the counter keeps apart two
// names made within the same clock tick. A name looks like "tov-4321-123456789-0". Nothing is
// created here.
fs::path UniqueChild(const fs::path& parent) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
#if defined(_WIN32)
  const unsigned long process = GetCurrentProcessId();
#else
  const long process = static_cast<long>(::getpid());
#endif
  return parent / ("tov-" + std::to_string(process) + "-" + std::to_string(stamp % 1000000007) + "-" +
                   std::to_string(counter++));
}

}  // namespace

namespace {
// Determined during start-up, so a test that later sets TEMP does not move the directories made
// after it.
const fs::path kTemporaryRoot = fs::temp_directory_path();
}  // namespace

const fs::path& TemporaryRoot() { return kTemporaryRoot; }

TemporaryDirectory::TemporaryDirectory() : TemporaryDirectory(kTemporaryRoot) {}

TemporaryDirectory::TemporaryDirectory(const fs::path& parent) : path_(UniqueChild(parent)) {
  fs::create_directories(path_);
}

TemporaryDirectory::~TemporaryDirectory() {
  // The overload with an error code does not throw on a file that cannot be removed, for instance
  // one still open; an exception leaving a destructor would end the program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string CorePath(const fs::path& path) { return tovhost::BackslashPath(path); }

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

std::string Repeat(std::string_view text, std::size_t count) {
  std::string repeated;
  for (std::size_t i = 0; i < count; ++i) {
    repeated += text;
  }
  return repeated;
}

// Extends base with folders of 'x' until the folder, a separator and a tail of the given length
// make up the wanted length. For a base of 20, wanted 260 and tail 10, left is 229, then 128, then
// 27: folders of 100, 100 and 26 characters give 249, and 249 + 1 + 10 = 260.
fs::path FolderForPathLength(const fs::path& base, std::size_t wanted, std::size_t tail) {
  fs::path folder = base;
  // A further folder costs a separator and at least one character, so a remainder of 1 cannot be
  // filled. If base is already too long the unsigned subtraction wraps to a huge number, which
  // left < wanted catches.
  for (std::size_t left; (left = wanted - (CorePath(folder).size() + 1 + tail)) > 1 && left < wanted;) {
    // Cutting 100 only above 120 leaves at least 20 for the next pass, so a long remainder never
    // shrinks to the 1 that cannot be filled.
    folder /= std::string(left > 120 ? 100 : left - 1, 'x');
  }
  fs::create_directories(folder);
  return folder;
}

// Accepts both line endings: "a\r\nb\n" gives "a" and "b". Blank lines inside the text are kept as
// empty strings, but a final newline adds none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps Windows from turning "\n" into "\r\n", so the file holds exactly the bytes
  // given.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << CorePath(path);
}

void Touch(const fs::path& path) { WriteFile(path, ""); }

// No configuration means that the file is not created, while an empty string creates an empty one.
// The paths in the result are filled in either way, so a test can write the configuration later.
InstallTree MakeInstallTree(const fs::path& root, bool withMarker, const std::optional<std::string>& configuration,
                            const std::string& platform) {
  InstallTree tree;
  tree.inst = root / "Inst";
  tree.bin = tree.inst / platform / "code" / "bin";
  tree.configuration = tree.inst / ("Install_config_" + platform);
  fs::create_directories(tree.bin);
  Touch(tree.bin / "KRENBrio.dll");
  if (withMarker) {
    Touch(tree.bin / "VorlanBrioInstall.dll");
  }
  if (configuration) {
    WriteFile(tree.configuration, *configuration);
  }
  return tree;
}

// Replaces the whole PATH rather than adding to it; an empty list removes the variable. Only an
// EnvironmentGuard in the test brings the old one back.
void SetSearchPath(const std::vector<fs::path>& directories) {
  std::string path;
#if defined(_WIN32)
  const char separator = ';';
#else
  const char separator = ':';
#endif
  for (const fs::path& directory : directories) {
    if (!path.empty()) {
      path += separator;
    }
    path += tovhost::NarrowPath(directory);
  }
  SetEnv("PATH", path.empty() ? std::nullopt : std::optional<std::string>(path));
}

fs::path LibraryBesideExecutable(const std::string& baseName) {
  return tovhost::ExecutableDirectory() / tovhost::SharedLibraryFileName(baseName);
}

// C++ functions are exported under names that encode their signature, differently for the MSVC and
// the Itanium ABI; in "_Z11TOVCompInitv" 11 is the name's length and v stands for no parameters. A
// changed signature therefore needs new names here. The fourth is a plain C name, the same on
// both.
ExportNames LibraryExportNames() {
#if defined(_WIN32)
  return {"?TOVInitializeEnvironment@@YAHXZ", "?TOVEnvironmentIsInitialized@@YAHXZ", "?TOVCompInit@@YAHXZ",
          "VELMORA_PLIV_INTERNAL_TOVInitEnv"};
#else
  return {"_Z24TOVInitializeEnvironmentv", "_Z27TOVEnvironmentIsInitializedv", "_Z11TOVCompInitv",
          "VELMORA_PLIV_INTERNAL_TOVInitEnv"};
#endif
}

TOVInitEnvLibrary::TOVInitEnvLibrary() : TOVInitEnvLibrary(LibraryBesideExecutable("TOVInitEnv")) {}

TOVInitEnvLibrary::TOVInitEnvLibrary(const fs::path& path) : library_(path) {
  const ExportNames names = LibraryExportNames();
  initializeEnvironment_ = Resolve(names.initializeEnvironment);
  environmentIsInitialized_ = Resolve(names.environmentIsInitialized);
  compInit_ = Resolve(names.compInit);
  marker_ = Resolve(names.marker);
}

TOVInitEnvLibrary::Function TOVInitEnvLibrary::Resolve(const char* name) const {
  void* symbol = library_.Find<void*>(name);
  if (symbol == nullptr) {
    ADD_FAILURE() << "TOVInitEnv does not export " << name;
    // Called from the constructor, where a gtest ASSERT cannot be used because it returns from the
    // function; going on would leave a null pointer for a test to call.
    std::abort();
  }
  return reinterpret_cast<Function>(symbol);
}

}  // namespace tovtest
