// Bad inputs to the environment set-up, through the real library: for each,
// the exact path variables afterwards, and that nothing outside the library's
// own variables changed. The install marker is found in a directory of its
// own, so every variable would be overwritten; the path variables start as
// "user", so that "left alone" and "removed" can be told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>

#include "SetupFixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace tovtest;

struct Scenario {
  std::vector<fs::path> searchPath;  ///< after the marker's directory
  bool pathUndefined = false;
  std::optional<fs::path> currentDirectory;
  /// The runtime roots the path variables must name; nothing when they must
  /// be left as they were.
  std::optional<std::vector<std::string>> roots;
};

struct BadInput {
  const char* name;
  std::function<Scenario(const fs::path& directory)> arrange;
};

// A literal's bytes, NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// An installation whose configuration holds these bytes; the roots expected.
Scenario WithConfiguration(const fs::path& directory, const std::string& bytes, std::vector<std::string> roots) {
  const InstallTree tree = MakeInstallTree(directory, false, bytes);
  return {{tree.bin}, false, std::nullopt, std::move(roots)};
}

// The anchor alone in `bin`, no configuration: the root is bin\..\..
Scenario AnchorOnly(const fs::path& bin) {
  fs::create_directories(bin);
  Touch(bin / "KRENBrio.dll");
  return {{bin}, false, std::nullopt, std::vector<std::string>{CorePath(bin) + "\\..\\.."}};
}

Scenario Untouched(std::vector<fs::path> searchPath) {
  return {std::move(searchPath), false, std::nullopt, std::nullopt};
}

std::size_t Backslashes(const std::string& path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
}

// A library directory under `base` whose path holds exactly `count` backslashes.
fs::path DirectoryWithBackslashes(const fs::path& base, std::size_t count) {
  fs::path directory = base;
  while (Backslashes(CorePath(directory)) < count) {
    directory /= "d";
  }
  return directory;
}

// A library directory under `base` such that its anchor's path has exactly
// `length` characters.
fs::path DirectoryForAnchorLength(const fs::path& base, std::size_t length) {
  const std::size_t anchor = std::string("\\KRENBrio.dll").size();
  fs::path directory = base;
  while (CorePath(directory).size() + anchor + 1 + 200 < length) {
    directory /= Repeat('s', 200);
  }
  const std::size_t last = length - anchor - CorePath(directory).size() - 1;
  return directory / Repeat('e', last);
}

#if defined(_WIN32)
const fs::path kShallowParent = TemporaryRoot().root_path();  // C:\ .
#else
const fs::path kShallowParent = "/tmp";
#endif

class BadInputTest : public SetupFixture {};

TEST_F(BadInputTest, EachBadInputLeavesAnExactEnvironment) {
  const std::string root = "D:\\Inst";
  const std::string r1023 = Repeat('r', 1023);
  const std::string h1023 = Repeat('h', 1023);
  std::string delimiters;
  for (std::size_t i = 0; delimiters.size() < (1u << 20); ++i) {
    delimiters += "\n;\r\0"[i % 4];
  }

  const BadInput cases[] = {
    {"header line of 1022 characters",
     [&](const fs::path& d) { return WithConfiguration(d, Repeat('h', 1022) + "\n" + root + "\n", {root + "\\P"}); }},
    {"header line of 1023 characters",
     [&](const fs::path& d) { return WithConfiguration(d, h1023 + "\n" + root + "\n", {root + "\\P"}); }},
    {"header line of 1024 characters",
     [&](const fs::path& d) {
       return WithConfiguration(d, h1023 + "h\n" + root + "\n", {"h\\P", root + "\\P"});
     }},
    {"header line of 5000 characters",
     [&](const fs::path& d) {
       return WithConfiguration(d, Repeat('h', 5000) + "\n" + root + "\n",
                                {h1023, h1023, h1023, Repeat('h', 908) + "\\P", root + "\\P"});
     }},
    {"root of 1022 characters",
     [&](const fs::path& d) {
       return WithConfiguration(d, "h\n" + Repeat('r', 1022) + "\n", {Repeat('r', 1022) + "\\"});
     }},
    {"root of 1023 characters", [&](const fs::path& d) { return WithConfiguration(d, "h\n" + r1023 + "\n", {r1023}); }},
    {"root of 1024 characters",
     [&](const fs::path& d) {
       return WithConfiguration(d, "h\n" + r1023 + "r\n", {r1023, "r\\P"});
     }},
    {"root of 1500 characters",
     [&](const fs::path& d) {
       return WithConfiguration(d, "h\n" + Repeat('r', 1500) + "\n", {r1023, Repeat('r', 477) + "\\P"});
     }},
    {"root of 100000 characters: too long for the environment, refused",
     [&](const fs::path& d) {
       Scenario s = WithConfiguration(d, "h\n" + Repeat('r', 100000) + "\n", {});
       s.roots.reset();
       return s;
     }},
    {"1 MiB of delimiters: no roots", [&](const fs::path& d) { return WithConfiguration(d, "h\n" + delimiters, {}); }},
    {"NUL, 0xFF, 0x1A and lone CR",
     [&](const fs::path& d) {
       return WithConfiguration(d,
                                Bytes("h\nA\0B\xFF\x1A"
                                      "C\rD"),
                                {"A\\P",
                                 "B\xFF\x1A"
                                 "C\\P",
                                 "D\\P"});
     }},
    {"configuration that is a directory",
     [&](const fs::path& d) {
       const InstallTree tree = MakeInstallTree(d, false, std::nullopt);
       fs::create_directories(tree.configuration);
       return Scenario{{tree.bin}, false, std::nullopt, std::vector<std::string>{CorePath(tree.bin) + "\\..\\.."}};
     }},
    {"configuration missing when it is opened",
     [&](const fs::path& d) { return AnchorOnly(d / "Inst" / "P" / "code" / "bin"); }},
    {"anchor that is a directory",
     [&](const fs::path& d) {
       fs::create_directories(d / "first" / "KRENBrio.dll");
       Scenario s = AnchorOnly(d / "Inst" / "P" / "code" / "bin");
       s.searchPath.insert(s.searchPath.begin(), d / "first");
       return s;
     }},
    {"anchor not on the path", [&](const fs::path& d) { return Untouched({d}); }},
    {"anchor path of 1023 characters",
     [&](const fs::path& d) { return AnchorOnly(DirectoryForAnchorLength(d, 1023)); }},
    {"anchor path of 1024 characters: too long",
     [&](const fs::path& d) {
       const Scenario s = AnchorOnly(DirectoryForAnchorLength(d, 1024));
       return Untouched(s.searchPath);
     }},
    {"library directory with two backslashes",
     [&](const fs::path& d) {
       const fs::path bin = DirectoryWithBackslashes(d, 2);
       return Untouched(AnchorOnly(bin).searchPath);
     }},
    {"library directory with three backslashes",
     [&](const fs::path& d) { return AnchorOnly(DirectoryWithBackslashes(d, 3)); }},
    {"anchor planted in the current directory",
     [&](const fs::path& d) {
       Touch(d / "KRENBrio.dll");
       Scenario s = Untouched({});
       s.currentDirectory = d;
       return s;
     }},
    {"anchor behind a relative PATH entry",
     [&](const fs::path& d) {
       Touch((d / "rel" / "P" / "code" / "bin" / "x").parent_path() / "KRENBrio.dll");
       Scenario s = Untouched({fs::path("rel") / "P" / "code" / "bin"});
       s.currentDirectory = d;
       return s;
     }},
    {"PATH undefined",
     [&](const fs::path& d) {
       MakeInstallTree(d, true, std::nullopt);
       Scenario s = Untouched({});
       s.pathUndefined = true;
       return s;
     }},
    {"PATH entry written with //, /./ and x/..: the search returns the canonical path",
     [&](const fs::path& d) {
       Scenario s = WithConfiguration(d, "h\nD:\\I\n", {"D:\\I\\P"});
       s.searchPath = {fs::path(tovhost::NarrowPath(d / "Inst" / "P") + "//code/./x/../bin")};
       return s;
     }},
#if !defined(_WIN32)
    {"directory name with no Windows form (a backslash in it)",
     [&](const fs::path& d) { return Untouched(AnchorOnly(d / "a\\b" / "P" / "code" / "bin").searchPath); }},
    {"directory named in UTF-8: its bytes reach the variables as they are",
     [&](const fs::path& d) { return AnchorOnly(d / "Inst\xC3\xA9" / "P" / "code" / "bin"); }},
#endif
  };

  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    // The deepest cases need a shallow start: the library directory's depth
    // and length are counted from the root of the file system.
    const bool shallow = std::string(c.name).find("backslashes") != std::string::npos;
    const TemporaryDirectory directory(shallow ? kShallowParent : TemporaryRoot());
    const fs::path markerDirectory = directory.Path() / "marker";
    fs::create_directories(markerDirectory);
    Touch(markerDirectory / "VorlanBrioInstall.dll");
    const Scenario scenario = c.arrange(directory.Path());

    std::vector<fs::path> searchPath{markerDirectory};
    searchPath.insert(searchPath.end(), scenario.searchPath.begin(), scenario.searchPath.end());
    if (scenario.pathUndefined) {
      SetEnv("PATH", std::nullopt);
    } else {
      SetSearchPath(searchPath);
    }
    for (const std::string& name : kLibraryVariables) {
      SetEnv(name, std::nullopt);
    }
    for (const auto& row : kPathVariableSuffixes) {
      SetEnv(row.first, "user");
    }
    std::optional<ScopedCurrentDirectory> current;
    if (scenario.currentDirectory) {
      current.emplace(*scenario.currentDirectory);
    }
    Snapshot();

    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), 1);

    for (const auto& [name, suffix] : kPathVariableSuffixes) {
      std::optional<std::string> expected = "user";
      if (scenario.roots) {
        const std::string value = Expected(*scenario.roots, suffix);
        expected = value.empty() ? std::nullopt : std::optional<std::string>(value);
      }
      EXPECT_EQ(GetEnv(name), expected) << name;
    }
    EXPECT_EQ(GetEnv("ZELTemp"), temp_);
    EXPECT_EQ(GetEnv("ZELDefaultEnvironment"), std::nullopt);
    EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), scenario.pathUndefined ? std::nullopt : std::optional<std::string>("1"));
    ExpectOnlyLibraryVariablesChanged();
  }
}

// Nothing is gained by reading past the point where "ZELInstallPath", the
// shortest of the thirteen, is longer than the environment holds: from there
// every path variable is refused and keeps its value. The work stops there,
// however large the file: the process reads a few pieces of it (the file is
// read 64 KiB at a time), counted by the platform for every read call.
TEST_F(BadInputTest, TheWorkIsBoundedByWhatTheEnvironmentHolds) {
  constexpr std::uint64_t kMostBytesRead = 4 * 65536;
  // 31 entries of 1023 characters and one of `last`, joined by ";":
  // 31 * 1023 + last + 31 characters.
  const auto rootsFor = [](std::size_t last) {
    std::string bytes = "h\n";
    for (int i = 0; i < 31; ++i) {
      bytes += Repeat('r', 1021) + "\n";  // + "\P" gives 1023
    }
    return bytes + Repeat('s', last - 2) + "\n";
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& configuration)> write;
    std::string platform;
    bool installPathAssigned;
  };
  const Case cases[] = {
      {"ZELInstallPath of exactly 32 766 characters: assigned, the twelve longer ones refused",
       [&](const fs::path& f) { WriteFile(f, rootsFor(1022)); }, "P", true},
      {"ZELInstallPath of 32 767 characters: every variable refused",
       [&](const fs::path& f) { WriteFile(f, rootsFor(1023)); }, "P", false},
      {"100 MB of \"a;\" with a platform name of 240 characters: every variable refused",
       [](const fs::path& f) {
         std::ofstream out(f, std::ios::binary);
         out << "header\n";
         const std::string megabyte = [] {
           std::string text;
           for (int i = 0; i < 512 * 1024; ++i) {
             text += "a;";
           }
           return text;
         }();
         for (int i = 0; i < 100; ++i) {
           out.write(megabyte.data(), static_cast<std::streamsize>(megabyte.size()));
         }
         ASSERT_TRUE(out.good());
       },
       std::string(240, 'p'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory directory;
    const InstallTree tree = MakeInstallTree(directory.Path(), true, std::nullopt, c.platform);
    c.write(tree.configuration);
    SetSearchPath({tree.bin});
    for (const auto& row : kPathVariableSuffixes) {
      SetEnv(row.first, "user");
    }
    TOVInitEnvLibrary library;
#if !defined(_WIN32)
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
#endif
    const std::optional<std::uint64_t> readBefore = BytesReadByProcess();
    ASSERT_TRUE(readBefore.has_value()) << "the platform does not count what the process reads";
    EXPECT_EQ(library.InitializeEnvironment(), 1);
    const std::uint64_t bytesRead = BytesReadByProcess().value_or(0) - *readBefore;
    EXPECT_LE(bytesRead, kMostBytesRead) << "read beyond the point where the reader stopped";
#if !defined(_WIN32)
    // Nor is what was read kept: the roots past that point are not collected.
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kilobytes of peak memory";
#endif
    const std::optional<std::string> installPath = GetEnv("ZELInstallPath");
    if (c.installPathAssigned) {
      ASSERT_TRUE(installPath.has_value());
      EXPECT_EQ(installPath->size(), 32766u);
    } else {
      EXPECT_EQ(installPath, "user");
    }
    for (const auto& row : kPathVariableSuffixes) {
      if (row.first != "ZELInstallPath") {
        EXPECT_EQ(GetEnv(row.first), "user") << row.first;
      }
    }
    EXPECT_EQ(GetEnv("ZELTemp"), temp_);
  }
}

// The install marker counts when a file of its name is on the search path,
// however long its path; a directory of that name never counts, at any length
// (the length was once judged before the directory test).
TEST_F(BadInputTest, TheMarkerIsAFileOfItsNameOnTheSearchPath) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> arrange;  // the marker's directory
    bool counts;
  };
  const auto longDirectory = [](const fs::path& base) {
    fs::path directory = base;
    while (CorePath(directory).size() < 1100) {
      directory /= Repeat('m', 200);
    }
    fs::create_directories(directory);
    return directory;
  };
  const Case cases[] = {
      {"a file",
       [](const fs::path& d) {
         Touch(d / "VorlanBrioInstall.dll");
         return d;
       },
       true},
      {"a file at a path longer than the search buffer",
       [&](const fs::path& d) {
         const fs::path directory = longDirectory(d);
         Touch(directory / "VorlanBrioInstall.dll");
         return directory;
       },
       true},
      {"a directory of its name",
       [](const fs::path& d) {
         fs::create_directories(d / "VorlanBrioInstall.dll");
         return d;
       },
       false},
      {"a directory of its name at a path longer than the search buffer",
       [&](const fs::path& d) {
         const fs::path directory = longDirectory(d);
         fs::create_directories(directory / "VorlanBrioInstall.dll");
         return directory;
       },
       false},
      {"absent", [](const fs::path& d) { return d; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory directory;
    const InstallTree tree = MakeInstallTree(directory.Path(), false, std::nullopt);
    SetSearchPath({c.arrange(directory.Path() / "marker"), tree.bin});
    SetEnv("ZELVisNoGraphicalAPI", std::nullopt);
    SetEnv("QUBDebugBreakOff", "NO");
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), 1);
    EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), c.counts ? std::optional<std::string>("1") : std::nullopt);
    // Without the marker, what the user defined is kept.
    EXPECT_EQ(GetEnv("QUBDebugBreakOff"), c.counts ? "YES" : "NO");
  }
}

#if defined(_WIN32)
// A directory in a script outside the ANSI code page has no exact narrow
// form; a best-fit form could name another directory, so the anchor found
// there is not used.
// "TEMP" as the Win32 block holds it, in wide form: "ZELTemp" receives its
// exact form in the ANSI code page (1252 here), else the short form of the
// folder, else nothing; never a text with "?" for what 1252 lacks.
TEST_F(BadInputTest, TempIsGivenInAnExactNarrowFormOrNotAtAll) {
  const std::wstring base = directory_.Path().wstring();
  const std::wstring cyrillic = base + L"\\\u0416\u0438\u0437\u043d\u044c";
  ASSERT_TRUE(CreateDirectoryW(cyrillic.c_str(), nullptr));
  std::wstring shortForm(32767, L'\0');
  shortForm.resize(GetShortPathNameW(cyrillic.c_str(), shortForm.data(), 32767));
  ASSERT_FALSE(shortForm.empty());
  const auto narrow = [](const std::wstring& wide) {
    std::string text(wide.size() * 2 + 1, '\0');
    BOOL usedDefault = FALSE;
    text.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(),
                                                             static_cast<int>(wide.size()), text.data(),
                                                             static_cast<int>(text.size()), nullptr, &usedDefault)));
    EXPECT_FALSE(usedDefault);
    return text;
  };
  ASSERT_EQ(GetACP(), 1252u) << "the rows are written for code page 1252 (LC_ALL=fr_FR.UTF-8)";
  struct Case {
    const char* name;
    std::wstring temp;
    std::optional<std::string> expected;  // nothing: ZELTemp keeps "user"
  };
  const Case cases[] = {
      {"ASCII", base, narrow(base)},
      {"accented, held by 1252", base + L"\\Temp\u00e9", narrow(base + L"\\Temp\u00e9")},
      {"Cyrillic folder with a short name", cyrillic, narrow(shortForm)},
      {"Cyrillic, no such folder, so no short name", cyrillic + L"\\\u0416", std::nullopt},
  };
  const InstallTree tree = TwoRootTree(true);
  SetSearchPath({tree.bin});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEnv("ZELTemp", "user");
    ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", c.temp.c_str()));
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), 1);
    EXPECT_EQ(GetEnv("ZELTemp"), c.expected.value_or("user"));
  }
}

// The folder's name has no form in the ANSI code page (1252 here), but the
// volume keeps a short name for it: the layout is derived from the short form.
TEST_F(BadInputTest, AnAnchorOutsideTheAnsiCodePageIsUsedInItsShortForm) {
  // Made with the wide Win32 calls: mingw's create_directories fails on it.
  std::wstring bin = directory_.Path().wstring();
  for (const wchar_t* component : {L"\u0416\u0438\u0437\u043d\u044c", L"P", L"code", L"bin"}) {
    bin += L"\\";
    bin += component;
    ASSERT_TRUE(CreateDirectoryW(bin.c_str(), nullptr));
  }
  const HANDLE anchor =
      CreateFileW((bin + L"\\KRENBrio.dll").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(anchor, INVALID_HANDLE_VALUE);
  CloseHandle(anchor);
  const fs::path markerDirectory = directory_.Path() / "marker";
  fs::create_directories(markerDirectory);
  Touch(markerDirectory / "VorlanBrioInstall.dll");
  for (const auto& row : kPathVariableSuffixes) {
    SetEnv(row.first, "user");
  }

  // msvcrt's narrow environment cannot hold this PATH; the Win32 one can.
  std::wstring savedPath(32767, L'\0');
  savedPath.resize(GetEnvironmentVariableW(L"PATH", savedPath.data(), 32767));
  const std::wstring path = markerDirectory.wstring() + L";" + bin;
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", path.c_str()));
  Snapshot();
  {
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), 1);
  }
  SetEnvironmentVariableW(L"PATH", savedPath.c_str());

  std::wstring shortBin(32767, L'\0');
  shortBin.resize(GetShortPathNameW(bin.c_str(), shortBin.data(), 32767));
  ASSERT_FALSE(shortBin.empty());
  ASSERT_TRUE(std::all_of(shortBin.begin(), shortBin.end(), [](wchar_t c) { return c < 0x80; }));
  const std::string fallbackRoot = std::string(shortBin.begin(), shortBin.end()) + "\\..\\..";
  ExpectPathVariables({fallbackRoot});
  EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), "1");
  // msvcrt copies the Win32 block into its own table when the library next
  // assigns, so the narrow view of PATH moves; that is the test's own doing.
  ExpectOnlyLibraryVariablesChanged("PATH");
}
#else
// Unreadable to the process: the file cannot be read, as if it were missing.
TEST_F(BadInputTest, AnUnreadableConfigurationGivesTheFallbackRoot) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads files whatever their permissions";
  }
  const InstallTree tree = MakeInstallTree(directory_.Path(), true, "h\nD:\\Inst\n");
  ASSERT_EQ(::chmod(tree.configuration.c_str(), 0), 0);
  SetSearchPath({tree.bin});
  TOVInitEnvLibrary library;
  EXPECT_EQ(library.InitializeEnvironment(), 1);
  EXPECT_EQ(GetEnv("ZELInstallPath"), CorePath(tree.bin) + "\\..\\..");
}
#endif

}  // namespace
