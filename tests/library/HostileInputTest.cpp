// Hostile input to the environment set-up, through the real library and the
// real search in temporary folders: a configuration that is no regular file,
// an anchor reached through a symbolic link and then "..", and "PATH" entries
// in the forms Windows users write, and texts longer than the first buffer the
// platform reads them into. The install marker is found first on the
// search path, so every variable would be overwritten; the path variables
// start as "user", so that "left alone" and "removed" can be told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "SetupFixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace tovtest;

#if defined(_WIN32)
constexpr char kSeparator = ';';

// Under Wine a Windows program can start a Unix one, and a Windows path has a
// Unix form: the FIFOs and links that only the Unix side can make are made
// there. Windows itself has neither.
std::optional<std::string> UnixPath(const fs::path& path) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* unixPath = convert != nullptr ? convert(path.wstring().c_str()) : nullptr;
  if (unixPath == nullptr) {
    return std::nullopt;
  }
  std::string text(unixPath);
  HeapFree(GetProcessHeap(), 0, unixPath);
  return text;
}

// Unix paths are UTF-8 here, as Wine writes them.
std::wstring FromUtf8(const std::string& text) {
  const int length = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

bool Present(const fs::path& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(path.wstring().c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(search);
  return true;
}

// Runs a Unix command on these paths and waits until `made` is there.
bool RunUnix(const std::string& command, const std::vector<std::string>& arguments, const fs::path& made) {
  std::string line = command;
  for (const std::string& argument : arguments) {
    line += " \"" + argument + "\"";
  }
  std::wstring wide = FromUtf8(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) == 0) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 500 && !Present(made); ++i) {
    Sleep(10);
  }
  return Present(made);
}

bool MakeFifo(const fs::path& path) {
  const std::optional<std::string> unixPath = UnixPath(path);
  return unixPath && RunUnix("/usr/bin/mkfifo", {*unixPath}, path);
}

bool MakeLink(const fs::path& target, const fs::path& link) {
  const std::optional<std::string> unixTarget = target.is_absolute() ? UnixPath(target) : target.string();
  const std::optional<std::string> unixLink = UnixPath(link);
  return unixTarget && unixLink && RunUnix("/bin/ln", {"-s", *unixTarget, *unixLink}, link);
}

// The temporary directory's removal does not end on a FIFO under Wine, so a
// row's special file goes first.
void RemoveSpecial(const fs::path& path) {
  if (DeleteFileW(path.wstring().c_str()) != 0 || !Present(path)) {
    return;
  }
  if (const std::optional<std::string> unixPath = UnixPath(path)) {
    std::string line = "/bin/rm -f \"" + *unixPath + "\"";
    std::wstring wide = FromUtf8(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != 0) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    for (int i = 0; i < 500 && Present(path); ++i) {
      Sleep(10);
    }
  }
}

const char* const kDevZero = "/dev/zero";
#else
constexpr char kSeparator = ':';

bool MakeFifo(const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool MakeLink(const fs::path& target, const fs::path& link) { return ::symlink(target.c_str(), link.c_str()) == 0; }

void RemoveSpecial(const fs::path& path) { ::unlink(path.c_str()); }

const char* const kDevZero = "/dev/zero";
#endif

// What a row arranged: the "PATH" text after the marker's directory, and the
// roots the path variables must name (nothing: they must keep "user").
struct Arranged {
  std::string path;
  std::optional<std::vector<std::string>> roots;
  std::optional<fs::path> special = std::nullopt;  ///< a FIFO or link, removed after the row
};

struct Row {
  const char* name;
  /// Nothing when the platform cannot make the row's fixture.
  std::function<std::optional<Arranged>(const fs::path& directory)> arrange;
};

std::string Entry(const fs::path& directory) { return tovhost::NarrowPath(directory); }

// An anchor with no configuration beside it gives its own fallback root.
std::vector<std::string> FallbackRoot(const InstallTree& tree) { return {CorePath(tree.bin) + "\\..\\.."}; }

class HostileInputTest : public SetupFixture {
 protected:
  // The set-up, given a while to return: a configuration that blocks its
  // opening or never ends would otherwise hold the test for ever.
  static std::int32_t InitializeWithin(std::chrono::seconds limit,
                                       const fs::path& library = LibraryBesideExecutable("TOVInitEnv")) {
    TOVInitEnvLibrary loaded(library);
    std::packaged_task<std::int32_t()> task([&loaded] { return loaded.InitializeEnvironment(); });
    std::future<std::int32_t> result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(limit) != std::future_status::ready) {
      std::fprintf(stderr,
                   "the set-up has not returned after %lld s: it waits for, or reads without end, "
                   "what is no regular file, or grows a buffer for ever\n",
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::_Exit(1);
    }
    worker.join();
    return result.get();
  }

  void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const TemporaryDirectory directory;
      const fs::path marker = directory.Path() / "marker";
      fs::create_directories(marker);
      Touch(marker / "VorlanBrioInstall.dll");
      const std::optional<Arranged> arranged = row.arrange(directory.Path());
      if (!arranged) {
        ADD_FAILURE() << "the fixture could not be made here";
        continue;
      }
      SetEnv("PATH", Entry(marker) + kSeparator + arranged->path);
      for (const auto& [name, suffix] : kPathVariableSuffixes) {
        SetEnv(name, "user");
      }
      EXPECT_EQ(InitializeWithin(std::chrono::seconds(20)), 1);
      for (const auto& [name, suffix] : kPathVariableSuffixes) {
        EXPECT_EQ(GetEnv(name), arranged->roots ? Expected(*arranged->roots, suffix) : "user") << name;
      }
      EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), "1");
      if (arranged->special) {
        RemoveSpecial(*arranged->special);
      }
    }
  }
};

// None of these is a configuration: the set-up reads no byte of it and takes
// the fallback root, as for a configuration that cannot be opened. A FIFO
// with no writer would block the opening, and a device such as /dev/zero
// never ends.
TEST_F(HostileInputTest, OnlyARegularFileIsReadAsTheConfiguration) {
#if defined(_WIN32)
  if (!UnixPath(TemporaryRoot())) {
    GTEST_SKIP() << "FIFOs and device links are made through Wine's Unix side";
  }
#endif
  const std::vector<Row> rows = {
      {"a FIFO with no writer",
       [](const fs::path& d) -> std::optional<Arranged> {
         const InstallTree tree = MakeInstallTree(d, false, std::nullopt);
         if (!MakeFifo(tree.configuration)) {
           return std::nullopt;
         }
         return Arranged{Entry(tree.bin), FallbackRoot(tree), tree.configuration};
       }},
      {"a symbolic link to /dev/zero",
       [](const fs::path& d) -> std::optional<Arranged> {
         const InstallTree tree = MakeInstallTree(d, false, std::nullopt);
         if (!MakeLink(kDevZero, tree.configuration)) {
           return std::nullopt;
         }
         return Arranged{Entry(tree.bin), FallbackRoot(tree), tree.configuration};
       }},
      {"a symbolic link to a regular file: read",
       [](const fs::path& d) -> std::optional<Arranged> {
         const InstallTree tree = MakeInstallTree(d, false, std::nullopt);
         WriteFile(d / "elsewhere", "h\nD:\\Linked\n");
         if (!MakeLink(d / "elsewhere", tree.configuration)) {
           return std::nullopt;
         }
         return Arranged{Entry(tree.bin), std::vector<std::string>{"D:\\Linked\\P"}, tree.configuration};
       }},
  };
  RunRows(rows);
}

// The anchor is found through a symbolic link, Link\P -> Real\Inst\P. Its path
// as the search gives it runs through the link, and so does the platform name;
// "..\..\.." then goes back up that same path, as Windows reads it, to
// Link\Install_config_P, not through the link's target to Real\Inst's file.
TEST_F(HostileInputTest, TheAnchorsPathIsTakenAsWritten) {
#if defined(_WIN32)
  if (!UnixPath(TemporaryRoot())) {
    GTEST_SKIP() << "symbolic links are made through Wine's Unix side";
  }
#endif
  const std::vector<Row> rows = {
      {"anchor reached through a linked platform directory",
       [](const fs::path& d) -> std::optional<Arranged> {
         const InstallTree real = MakeInstallTree(d / "Real", false, "h\nD:\\Target\n");
         fs::create_directories(d / "Link");
         WriteFile(d / "Link" / "Install_config_P", "h\nD:\\Written\n");
         if (!MakeLink(real.inst / "P", d / "Link" / "P")) {
           return std::nullopt;
         }
         return Arranged{Entry(d / "Link" / "P" / "code" / "bin"), std::vector<std::string>{"D:\\Written\\P"},
                         d / "Link" / "P"};
       }},
  };
  RunRows(rows);
}

// The install marker is looked for where its "PATH" entry leads as text, as
// the Windows search reads it: Link\..\M is the M beside Link, wherever Link
// leads. Found there, every variable is assigned; not found, the user's path
// variables stay.
TEST_F(HostileInputTest, TheMarkersEntryIsReadAsWritten) {
#if defined(_WIN32)
  if (!UnixPath(TemporaryRoot())) {
    GTEST_SKIP() << "symbolic links are made through Wine's Unix side";
  }
  const char* const throughLink = "\\..\\M";
#else
  const char* const throughLink = "/../M";
#endif
  for (const bool besideLink : {true, false}) {
    SCOPED_TRACE(besideLink ? "marker beside the link" : "marker beside the link's target");
    const TemporaryDirectory directory;
    const fs::path d = directory.Path();
    const InstallTree tree = MakeInstallTree(d / "Install", false, "h\nD:\\Inst\n");
    fs::create_directories(d / "Real" / "Sub");
    ASSERT_TRUE(MakeLink(d / "Real" / "Sub", d / "Link"));
    const fs::path markerFolder = besideLink ? d / "M" : d / "Real" / "M";
    fs::create_directories(markerFolder);
    Touch(markerFolder / "VorlanBrioInstall.dll");
    SetEnv("PATH", Entry(d / "Link") + throughLink + kSeparator + Entry(tree.bin));
    for (const auto& [name, suffix] : kPathVariableSuffixes) {
      SetEnv(name, "user");
    }
    EXPECT_EQ(InitializeWithin(std::chrono::seconds(20)), 1);
    for (const auto& [name, suffix] : kPathVariableSuffixes) {
      EXPECT_EQ(GetEnv(name), besideLink ? Expected({"D:\\Inst\\P"}, suffix) : "user") << name;
    }
    RemoveSpecial(d / "Link");
  }
}

// Windows gives a module's path, "PATH" and a library's full path through
// calls that fill a buffer of MAX_PATH characters first, and an environment
// value through one of 256; when the text does not fit, they are asked again
// with a larger buffer. Each text is put one short of its first buffer, at
// exactly its size, one over and far beyond: the library loaded from a folder
// that long, the anchor's path, "PATH", TEMP. A buffer that stops growing
// would ask for ever, or cut the text.
TEST_F(HostileInputTest, TextsAroundTheFirstBuffersSizeAreReadWhole) {
  constexpr std::size_t kMaxPath = 260;     // MAX_PATH
  constexpr std::size_t kFirstValue = 256;  // the first buffer of an environment value
  const fs::path built = LibraryBesideExecutable("TOVInitEnv");
  const std::string libraryName = built.filename().string();
  const std::string anchorName = "KRENBrio.dll";
  const std::string anchorBelowRoot = CorePath(fs::path("Inst") / "P" / "code" / "bin" / anchorName);
  enum class Long { kLibrary, kAnchor, kPath, kTemp };
  for (const Long text : {Long::kLibrary, Long::kAnchor, Long::kPath, Long::kTemp}) {
    for (const std::size_t over : {0, 1, 2, 45}) {
      const std::size_t length = (text == Long::kTemp ? kFirstValue : kMaxPath) - 1 + over;
      SCOPED_TRACE(std::string(text == Long::kLibrary  ? "the library's path"
                               : text == Long::kAnchor ? "the anchor's path"
                               : text == Long::kPath   ? "PATH"
                                                       : "TEMP") +
                   " of " + std::to_string(length) + " characters");
      const TemporaryDirectory directory;
      const fs::path d = directory.Path();
      fs::path library = built;
      if (text == Long::kLibrary) {
        library = FolderForPathLength(d / "L", length, libraryName.size()) / libraryName;
        fs::copy_file(built, library);
        ASSERT_EQ(CorePath(library).size(), length);
      }
      const fs::path root =
          text == Long::kAnchor ? FolderForPathLength(d / "A", length, anchorBelowRoot.size()) : d / "A";
      const InstallTree tree = MakeInstallTree(root, true, "h\nD:\\Inst\n");
      if (text == Long::kAnchor) {
        ASSERT_EQ(CorePath(tree.bin / anchorName).size(), length);
      }
      std::string path = Entry(tree.bin);
      if (text == Long::kPath) {
        // A relative entry, skipped, fills "PATH" to the length.
        path += kSeparator;
        ASSERT_LT(path.size(), length);
        path.append(length - path.size(), 'x');
      }
      SetEnv("PATH", path);
      std::string temp = CorePath(TemporaryRoot());
      if (text == Long::kTemp) {
        temp = CorePath(FolderForPathLength(d / "T", length + 2, 1));
        ASSERT_EQ(temp.size(), length);
      }
      SetEnv("TEMP", temp);
      for (const auto& [name, suffix] : kPathVariableSuffixes) {
        SetEnv(name, "user");
      }
      EXPECT_EQ(InitializeWithin(std::chrono::seconds(20), library), 1);
      for (const auto& [name, suffix] : kPathVariableSuffixes) {
        EXPECT_EQ(GetEnv(name), Expected({"D:\\Inst\\P"}, suffix)) << name;
      }
      EXPECT_EQ(GetEnv("ZELTemp"), temp);
    }
  }
}

#if !defined(_WIN32)
// A POSIX folder name may hold "\": it is one component, not two. The entry's
// "." step makes the search resolve it as text, which must not split there;
// the marker is found (its path has no Windows form, which does not matter
// for the marker) and every variable is assigned.
TEST_F(HostileInputTest, ABackslashInAFolderNameIsPartOfTheName) {
  const TemporaryDirectory directory;
  const fs::path d = directory.Path();
  const InstallTree tree = MakeInstallTree(d / "Install", false, "h\nD:\\Inst\n");
  fs::create_directories(d / "a\\b" / "code" / "bin");
  fs::create_directories(d / "a" / "b" / "code" / "bin");  // where a split would lead: no marker there
  Touch(d / "a\\b" / "code" / "bin" / "VorlanBrioInstall.dll");
  for (const char* const entry : {"a\\b/code/bin", "a\\b/code/./bin"}) {
    SCOPED_TRACE(entry);
    SetEnv("PATH", Entry(d) + "/" + entry + kSeparator + Entry(tree.bin));
    for (const auto& [name, suffix] : kPathVariableSuffixes) {
      SetEnv(name, "user");
    }
    EXPECT_EQ(InitializeWithin(std::chrono::seconds(20)), 1);
    for (const auto& [name, suffix] : kPathVariableSuffixes) {
      EXPECT_EQ(GetEnv(name), Expected({"D:\\Inst\\P"}, suffix)) << name;
    }
  }
}
#endif

#if defined(_WIN32)
// "PATH" entries as a Windows user or installer writes them. Quotes are taken
// off as the command shell takes them off, before the list is split, so that
// a ";" between them belongs to the entry. An entry in the \\?\ form names
// the same directory as its ordinary form, in which the configuration's
// "..\..\.." can be opened.
TEST_F(HostileInputTest, PathEntriesAreReadAsTheCommandShellReadsThem) {
  const auto tree = [](const fs::path& d) { return MakeInstallTree(d, false, "h\nD:\\Inst\n"); };
  const std::vector<std::string> roots = {"D:\\Inst\\P"};
  const std::vector<Row> rows = {
      {"quoted entry",
       [&](const fs::path& d) -> std::optional<Arranged> {
         return Arranged{"\"" + Entry(tree(d).bin) + "\"", roots};
       }},
      {"quoted entry holding a \";\"",
       [&](const fs::path& d) -> std::optional<Arranged> {
         return Arranged{"\"" + Entry(tree(d / "a;b").bin) + "\";C:\\elsewhere", roots};
       }},
      {"quotes around part of an entry",
       [&](const fs::path& d) -> std::optional<Arranged> {
         const std::string bin = Entry(tree(d / "a;b").bin);
         const std::size_t semicolon = bin.find(';');
         return Arranged{
             bin.substr(0, semicolon - 1) + "\"" + bin.substr(semicolon - 1, 3) + "\"" + bin.substr(semicolon + 2),
             roots};
       }},
      {"an unquoted \";\" still separates",
       [&](const fs::path& d) -> std::optional<Arranged> {
         tree(d / "a;b");
         return Arranged{Entry(d / "a;b" / "Inst" / "P" / "code" / "bin"), std::nullopt};
       }},
      {"entry in the \\\\?\\ form",
       [&](const fs::path& d) -> std::optional<Arranged> {
         return Arranged{"\\\\?\\" + CorePath(tree(d).bin), roots};
       }},
      {"entry in the \\\\?\\ form, lower-case drive and \"/\" separators",
       [&](const fs::path& d) -> std::optional<Arranged> {
         std::string bin = CorePath(tree(d).bin);
         bin[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(bin[0])));
         std::replace(bin.begin(), bin.end(), '\\', '/');
         return Arranged{"\\\\?\\" + bin, roots};
       }},
  };
  RunRows(rows);
}
#endif

}  // namespace
