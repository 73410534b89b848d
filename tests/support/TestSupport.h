// Helpers shared by the test programs of both builds: the real process
// environment, temporary install trees on disk, and the real loader.
#ifndef TOVINITENV_TESTS_TESTSUPPORT_H
#define TOVINITENV_TESTS_TESTSUPPORT_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HostModule.h"

namespace tovtest {

namespace fs = std::filesystem;

/// The variables the library may write.
extern const std::vector<std::string> kLibraryVariables;
/// The thirteen path variables with their sub-directories.
extern const std::vector<std::pair<std::string, std::string>> kPathVariableSuffixes;

std::optional<std::string> GetEnv(const std::string& name);
/// Defines name=value (value non-empty) or, with nothing, removes the variable.
void SetEnv(const std::string& name, const std::optional<std::string>& value);

/// Defines the variable with an empty value. Natively setenv holds it as any
/// other value. On Windows only the Win32 block can: every C runtime's _putenv
/// takes "NAME=" as a removal, so the block is set directly (a runtime copies
/// it into its own table when it starts, and Wine's when its _putenv runs).
void DefineEmpty(const std::string& name);

/// One view of the environment that a module of the process may read through.
struct EnvironmentView {
  std::string name;
  std::optional<std::string> (*read)(const std::string& name);
};
/// Every view: natively the C library's getenv; on Windows the Win32 block and
/// the getenv of each C runtime a host may use, msvcrt.dll and ucrtbase.dll,
/// which this call loads (and keeps loaded, as a host keeps its runtime) so
/// that the library's assignments and the tests' own reach them from then on.
const std::vector<EnvironmentView>& EnvironmentViews();

/// The bytes this process has read so far, counted by the system for every
/// read call: Linux's /proc/self/io "rchar"; on Windows the process's I/O
/// counters, and under Wine, which leaves those at 0, the "rchar" of the Unix
/// process that runs it. Nothing when the platform cannot say.
std::optional<std::uint64_t> BytesReadByProcess();

/// Every variable of the process environment.
std::map<std::string, std::string> EnvironmentSnapshot();

/// Restores the whole environment, removals included, when it goes.
class EnvironmentGuard {
 public:
  EnvironmentGuard();
  ~EnvironmentGuard();
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
  const std::map<std::string, std::string>& Saved() const { return saved_; }

 private:
  std::map<std::string, std::string> saved_;
};

/// The system's temporary directory as it was when the program started. The
/// tests change "TEMP" (and natively "TEMP" also steers the C++ library's
/// temp_directory_path), so it is read once.
const fs::path& TemporaryRoot();

/// A fresh directory that removes itself with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  explicit TemporaryDirectory(const fs::path& parent);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

/// A path as the library reports it: narrow, "\"-separated.
std::string CorePath(const fs::path& path);

/// `count` times the character, or the text.
std::string Repeat(char c, std::size_t count);
std::string Repeat(std::string_view text, std::size_t count);

/// A folder below `base`, made with its parents, whose path followed by a
/// separator and a name of `tail` characters is `wanted` characters long in
/// the library's form (CorePath). Each folder's name stays short enough for
/// any file system.
fs::path FolderForPathLength(const fs::path& base, std::size_t wanted, std::size_t tail);

/// The lines of a text, their line ends ("\n" or "\r\n") taken off.
std::vector<std::string> Lines(const std::string& text);

void WriteFile(const fs::path& path, std::string_view bytes);
/// An empty placeholder named like a library.
void Touch(const fs::path& path);

/// An installation under `root`: root\Inst\<platform>\code\bin holds the anchor
/// (and the marker when asked), root\Inst\Install_config_<platform> the roots.
struct InstallTree {
  fs::path inst;
  fs::path bin;
  fs::path configuration;
};
InstallTree MakeInstallTree(const fs::path& root, bool withMarker, const std::optional<std::string>& configuration,
                            const std::string& platform = "P");

/// Sets "PATH" to exactly these directories, in order.
void SetSearchPath(const std::vector<fs::path>& directories);

/// A shared library of this build beside the test program, by its base name.
fs::path LibraryBesideExecutable(const std::string& baseName);

/// The exported names of the library's functions on this platform: MSVC's
/// decoration on Windows, whichever compiler built the caller.
struct ExportNames {
  const char* initializeEnvironment;
  const char* environmentIsInitialized;
  const char* compInit;
  const char* marker;
};
ExportNames LibraryExportNames();

/// TOVInitEnv loaded fresh, with its exports resolved: the build's, or a copy.
class TOVInitEnvLibrary {
 public:
  TOVInitEnvLibrary();
  explicit TOVInitEnvLibrary(const fs::path& path);
  std::int32_t InitializeEnvironment() const { return initializeEnvironment_(); }
  std::int32_t EnvironmentIsInitialized() const { return environmentIsInitialized_(); }
  std::int32_t CompInit() const { return compInit_(); }
  std::int32_t Marker() const { return marker_(); }
  void Unload() { library_.Unload(); }

 private:
  using Function = std::int32_t (*)();
  Function Resolve(const char* name) const;
  tovhost::HostModule library_;
  Function initializeEnvironment_;
  Function environmentIsInitialized_;
  Function compInit_;
  Function marker_;
};

}  // namespace tovtest

#endif
