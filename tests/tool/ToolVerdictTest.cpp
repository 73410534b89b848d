// tovhost --explain's warnings and its one-line verdict on installations in
// temporary folders (TEMP undefined or naming no folder, a root whose folder
// is missing, no usable anchor), what keep mode's kept variables would be,
// and the versions every report names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ToolRun.h"

namespace tovtest {
namespace {

using nlohmann::json;

// TEMP's value as the JSON gives it: the folder as NarrowPath names it, in UTF-8.
std::string JsonTemp(const fs::path& path) {
#if defined(_WIN32)
  return JsonPath(path);
#else
  return tovhost::NarrowPath(path);
#endif
}

// An installation of its own in a temporary folder, first on the search path,
// TEMP naming a folder that exists, and none of the library's variables set.
class VerdictTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(temp_);
    SetEnv("TEMP", tovhost::NarrowPath(temp_));
    for (const std::string& name : kLibraryVariables) {
      SetEnv(name, std::nullopt);
    }
  }
  InstallTree Install(bool withMarker, const std::optional<std::string>& roots) {
    const InstallTree tree =
        MakeInstallTree(root_.Path(), withMarker, roots ? std::optional<std::string>("header\n" + *roots) : roots);
    SetSearchPath({tree.bin});
    return tree;
  }
  std::vector<std::string> Arguments(bool asJson) const {
    std::vector<std::string> arguments = {"--explain", "--library",
                                          tovhost::NarrowPath(LibraryBesideExecutable("TOVInitEnv"))};
    if (asJson) {
      arguments.emplace_back("--json");
    }
    return arguments;
  }
  json Explain(int expectedStatus) { return RunJson(Arguments(true), expectedStatus); }
  ToolRun ExplainText() { return RunTool(Arguments(false)); }

 protected:
  EnvironmentGuard environment_;
  TemporaryDirectory root_;
  fs::path temp_ = root_.Path() / "temp";
};

class VerdictCaseTest;

// Each case's findings in order; the verdict is the first error, else the
// first warning, else "ok", and the exit status follows it: 2, 1 or 0.
struct VerdictRow {
  const char* name;
  std::function<void(VerdictCaseTest&)> arrange;
  int status;
  std::vector<std::string> codes;
  std::string verdictMessagePart;       ///< of the verdict, with {root} for the folder of the case
  std::string verdict = std::string();  ///< the verdict's code, when it is not the first finding's
};

class VerdictCaseTest : public VerdictTest, public ::testing::WithParamInterface<VerdictRow> {
 public:
  const fs::path& Root() const { return root_.Path(); }
  void InstallRoots(const std::vector<std::string>& roots) {
    std::string text;
    for (const std::string& root : roots) {
      text += CorePath(root_.Path() / root) + "\n";
    }
    Install(true, text);
  }
  void SetTemp(const std::optional<fs::path>& temp) {
    SetEnv("TEMP", temp ? std::optional<std::string>(tovhost::NarrowPath(*temp)) : std::nullopt);
  }
  /// The tool runs in this folder (the current one when empty).
  fs::path workingDirectory;
};

void PrintTo(const VerdictRow& row, std::ostream* out) { *out << row.name; }

TEST_P(VerdictCaseTest, WarnsAndEndsWithTheFirstCause) {
  const VerdictRow& row = GetParam();
  row.arrange(*this);

  const fs::path before = fs::current_path();
  if (!workingDirectory.empty()) {
    fs::current_path(workingDirectory);
  }
  const json report = Explain(row.status);
  fs::current_path(before);
  const json& explanation = report["explanation"];
  EXPECT_EQ(WarningCodes(explanation), row.codes) << explanation["warnings"].dump();
  EXPECT_EQ(explanation["exitStatus"], row.status);
  const json& verdict = explanation["verdict"];
  if (row.status == 0) {
    EXPECT_EQ(verdict["code"], "ok");
    return;
  }
  const std::string code = row.verdict.empty() ? row.codes.front() : row.verdict;
  const auto first = std::find_if(explanation["warnings"].begin(), explanation["warnings"].end(),
                                  [&code](const json& finding) { return finding["code"] == code; });
  ASSERT_NE(first, explanation["warnings"].end());
  EXPECT_EQ(verdict, *first);
  EXPECT_EQ(verdict["severity"], row.status == 2 ? "error" : "warning");
  EXPECT_FALSE(verdict["fix"].get<std::string>().empty());
  const std::string part = Expand(row.verdictMessagePart, {{"{root}", JsonPath(root_.Path())}});
  EXPECT_NE(verdict["message"].get<std::string>().find(part), std::string::npos) << verdict["message"];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictCaseTest,
    ::testing::Values(
        VerdictRow{"EveryFolderThere", [](VerdictCaseTest& c) { c.InstallRoots({"Inst"}); }, 0, {}, ""},
        // The host gets the fallback root, not what a configuration means.
        VerdictRow{"FallbackRootWithoutConfiguration",
                   [](VerdictCaseTest& c) { c.Install(true, std::nullopt); },
                   2,
                   {"configurationMissing"},
                   "Install_config_P is missing"},
        VerdictRow{"PlatformFolderNamedOtherThanTheFile",
                   [](VerdictCaseTest& c) {
                     const InstallTree tree = c.Install(true, std::nullopt);
                     WriteFile(tree.configuration.parent_path() / "Install_config_win_b64", "header\n");
                   },
                   2,
                   {"platformNameMismatch"},
                   "Install_config_win_b64 lies beside it"},
        VerdictRow{"OnlyTheHeader",
                   [](VerdictCaseTest& c) { c.Install(true, std::string()); },
                   2,
                   {"noRoots"},
                   "holds no root: the path variables are removed"},
        // A thousand roots that exist, longer together than a value may be:
        // every path variable is refused, and keeps what it held.
        VerdictRow{"RootsLongerThanTheEnvironmentHolds",
                   [](VerdictCaseTest& c) {
                     std::vector<std::string> roots;
                     for (int i = 0; i < 1000; ++i) {
                       roots.push_back("root-with-a-longer-name-" + std::to_string(i));
                       fs::create_directories(c.Root() / roots.back() / "P");
                     }
                     c.InstallRoots(roots);
                   },
                   2,
                   {"pathVariableRefused"},
                   "13 path variable(s) refused, the first ZELInstallPath"},
        VerdictRow{"RelativeEntryHoldsTheAnchor",
                   [](VerdictCaseTest& c) {
                     c.InstallRoots({"Inst"});
                     c.workingDirectory = c.Root();
                     SetEnv("PATH", tovhost::NarrowPath(fs::path("Inst") / "P" / "code" / "bin"));
                   },
                   2,
                   {"relativeEntryHoldsAnchor", "anchorNotUsable"},
                   "but it is relative"},
        VerdictRow{"TempUndefined",
                   [](VerdictCaseTest& c) {
                     c.InstallRoots({"Inst"});
                     c.SetTemp(std::nullopt);
                   },
                   2,
                   {"tempUndefined"},
                   "the set-up returns 0: TEMP is not defined; nothing is assigned"},
        VerdictRow{"TempNamesNoFolder",
                   [](VerdictCaseTest& c) {
                     c.InstallRoots({"Inst"});
                     c.SetTemp(c.Root() / "gone");
                   },
                   1,
                   {"tempFolderMissing"},
                   "gone\", which is not a folder"},
        VerdictRow{"RootFolderMissing",
                   [](VerdictCaseTest& c) {
                     c.InstallRoots({"Inst", "Gone"});
                   },
                   1,
                   {"rootFolderMissing"},
                   "line 3: the root \"{root}\\Gone\" gives the folder \"{root}\\Gone\\P\", which does not exist"},
        // The root's own folder is there, its platform folder is not.
        VerdictRow{"PlatformFolderMissing",
                   [](VerdictCaseTest& c) {
                     fs::create_directories(c.Root() / "Bare");
                     c.InstallRoots({"Inst", "Bare"});
                   },
                   1,
                   {"rootFolderMissing"},
                   "the folder \"{root}\\Bare\\P\", which does not exist"},
        VerdictRow{"NoAnchor",
                   [](VerdictCaseTest& c) {
                     c.InstallRoots({"Inst"});
                     SetSearchPath({c.Root()});
                   },
                   2,
                   {"anchorNotUsable"},
                   "KRENBrio.dll is not on the library search path"},
        // A warning found first does not hide an error after it.
        VerdictRow{"AnErrorAfterAWarningIsTheVerdict",
                   [](VerdictCaseTest& c) {
                     c.InstallRoots({"Inst"});
                     c.SetTemp(c.Root() / "gone");
                     SetSearchPath({c.Root()});
                   },
                   2,
                   {"tempFolderMissing", "anchorNotUsable"},
                   "KRENBrio.dll is not on the library search path",
                   "anchorNotUsable"},
        // TEMP stops the set-up before anything else: it is the first cause,
        // though the missing folder is told too.
        VerdictRow{"TempUndefinedComesFirst",
                   [](VerdictCaseTest& c) {
                     c.InstallRoots({"Gone"});
                     c.SetTemp(std::nullopt);
                   },
                   2,
                   {"tempUndefined", "rootFolderMissing"},
                   "TEMP is not defined"}),
    [](const ::testing::TestParamInfo<VerdictRow>& info) { return std::string(info.param.name); });

// The text report: TEMP undefined is its first line and its last; a root whose
// folder is missing is marked on its own line, the others are not.
TEST_F(VerdictTest, TheTextTellsTheVerdictLastAndMarksTheMissingFolder) {
  const std::string inst = CorePath(root_.Path() / "Inst");
  const std::string gone = CorePath(root_.Path() / "Gone");
  Install(true, inst + "\n" + gone + "\n");
  SetEnv("TEMP", std::nullopt);

  const ToolRun run = ExplainText();
  EXPECT_EQ(run.status, 2) << run.output;
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_GT(lines.size(), 2u) << run.output;
  const std::string temp = "the set-up returns 0: TEMP is not defined; nothing is assigned";
  EXPECT_EQ(lines.front(), temp);
  EXPECT_EQ(lines[lines.size() - 2], "verdict: error: " + temp);
  EXPECT_EQ(lines.back(), "  fix: define TEMP in the environment the host starts with");
  int marked = 0;
  for (const std::string& line : lines) {
    if (line.find("root ") != std::string::npos && line.find(" -> ") != std::string::npos) {
      const bool missing = line.find("(no such folder)") != std::string::npos;
      EXPECT_EQ(missing, line.find(gone + "\\P") != std::string::npos) << line;
      marked += missing ? 1 : 0;
    }
  }
  EXPECT_EQ(marked, 1) << run.output;

  SetEnv("TEMP", tovhost::NarrowPath(temp_));
  Install(true, inst + "\n");
  EXPECT_EQ(Lines(ExplainText().output).back(), "verdict: ok");
}

// Keep mode (no marker): a kept variable shows the value the roots would have
// given it, and a kept path variable whose first element lies in another
// installation than the assigned ones is warned about.
struct KeptRow {
  const char* name;
  const char* variable;
  std::string preset;   ///< {A} is the installation's runtime root
  std::string wouldBe;  ///< likewise; "(undefined)" for none; {TEMP} the value of TEMP
  bool warned;
  bool upperCase = false;  ///< the preset in upper case (ASCII letters)
};

void PrintTo(const KeptRow& row, std::ostream* out) { *out << row.name; }

class KeptTest : public VerdictTest, public ::testing::WithParamInterface<KeptRow> {};

std::string ExpandKept(const std::string& text, const std::string& root, const std::string& temp) {
  return Expand(text, {{"{A}", root}, {"{TEMP}", temp}});
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

TEST_P(KeptTest, ShowsWhatTheRootsWouldGiveAndWarnsOfAnotherInstallation) {
  const KeptRow& row = GetParam();
  const InstallTree tree = Install(false, CorePath(root_.Path() / "Inst") + "\n");
  // The environment takes narrow text, the report gives UTF-8.
  const auto expand = [&](const std::string& text, bool narrow) {
    std::string expanded = narrow ? ExpandKept(text, CorePath(tree.inst / "P"), tovhost::NarrowPath(temp_))
                                  : ExpandKept(text, JsonPath(tree.inst / "P"), JsonTemp(temp_));
    return row.upperCase ? UpperAscii(expanded) : expanded;
  };
  SetEnv(row.variable, expand(row.preset, true));

  const json report = Explain(row.warned ? 1 : 0);
  const json& variable = VariableOf(report, row.variable);
  EXPECT_EQ(variable["action"], "kept");
  EXPECT_EQ(variable["predicted"], expand(row.preset, false));
  if (row.wouldBe == "(undefined)") {
    EXPECT_TRUE(variable["wouldBe"].is_null()) << variable.dump();
  } else {
    EXPECT_EQ(variable["wouldBe"], ExpandKept(row.wouldBe, JsonPath(tree.inst / "P"), JsonTemp(temp_)));
  }
  EXPECT_EQ(HasWarning(report["explanation"], "keptFromOtherInstallation"), row.warned)
      << report["explanation"]["warnings"].dump();
  EXPECT_TRUE(report["differences"].empty()) << report["differences"].dump();
  // Only kept variables have a value they would be.
  for (const json& other : report["explanation"]["variables"]) {
    EXPECT_EQ(other.contains("wouldBe"), other["action"] == "kept") << other.dump();
  }
}

const KeptRow kKeptRows[] = {
    KeptRow{"OtherInstallation", "ZELDllPath", "C:\\Old\\P\\code\\bin", "{A}\\code\\bin", true},
    KeptRow{"SameInstallation", "ZELDllPath", "{A}\\code\\bin", "{A}\\code\\bin", false},
    KeptRow{"TrailingSeparator", "ZELDllPath", "{A}\\code\\bin\\", "{A}\\code\\bin", false},
    KeptRow{"FirstElementNamesIt", "ZELDllPath", "{A}\\code\\bin;C:\\Old\\P\\code\\bin", "{A}\\code\\bin", false},
    KeptRow{"OtherFirstElement", "ZELFontPath", "C:\\Old\\P\\resources\\fonts;{A}\\resources\\fonts",
            "{A}\\resources\\fonts", true},
    KeptRow{"RootVariable", "ZELInstallPath", "C:\\Old\\P", "{A}", true},
#if defined(_WIN32)
    KeptRow{"OtherCaseIsTheSameOnWindows", "ZELDllPath", "{A}\\code\\bin", "{A}\\code\\bin", false, true},
#endif
    KeptRow{"NotAPathVariable", "ZELTemp", "C:\\elsewhere", "{TEMP}", false},
    // The default environment kept leaves the path variables to itself:
    // none is assigned, so there is nothing to differ from; it would be removed.
    KeptRow{"DefaultEnvironment", "ZELDefaultEnvironment", "C:\\Old\\default", "(undefined)", false}};

INSTANTIATE_TEST_SUITE_P(Rows, KeptTest, ::testing::ValuesIn(kKeptRows),
                         [](const ::testing::TestParamInfo<KeptRow>& info) { return std::string(info.param.name); });

TEST_F(VerdictTest, TheTextShowsWhatAKeptVariableWouldBe) {
  const InstallTree tree = Install(false, CorePath(root_.Path() / "Inst") + "\n");
  SetEnv("ZELDllPath", std::string("C:\\Old\\P\\code\\bin"));
  const std::vector<std::string> lines = Lines(ExplainText().output);
  const auto kept = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.rfind("ZELDllPath ", 0) == 0; });
  ASSERT_NE(kept, lines.end());
  ASSERT_GT(lines.end() - kept, 3);
  EXPECT_EQ(kept[3], "    would be:  \"" + CorePath(tree.inst / "P") + "\\code\\bin\"");
}

// --version and the versions every report carries: the version the library
// file carries, read without running it; none for a module that carries none.
TEST(ToolVersion, NamesTheToolsVersionAndTheLibrarys) {
  const std::string library = tovhost::NarrowPath(LibraryBesideExecutable("TOVInitEnv"));
  const ToolRun run = RunTool({"--version", "--library", library});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Lines(run.output), (std::vector<std::string>{"tovhost " TOV_PROJECT_VERSION,
                                                         "library " + CorePath(LibraryBesideExecutable("TOVInitEnv")) +
                                                             ": " TOV_PROJECT_VERSION}));

  TemporaryDirectory root;
  const fs::path absent = root.Path() / "absent";
  const json report = RunJson({"--check-config", tovhost::NarrowPath(absent), "--json", "--library", library}, 2);
  EXPECT_EQ(report["schemaVersion"], 1);
  EXPECT_EQ(report["tool"]["version"], TOV_PROJECT_VERSION);
  EXPECT_EQ(report["library"]["version"], TOV_PROJECT_VERSION);

  struct Row {
    const char* name;
    fs::path file;
    json version;
  };
  const fs::path notALibrary = root.Path() / tovhost::SharedLibraryFileName("fake");
  WriteFile(notALibrary, "MZ not a library");
  std::vector<Row> rows = {
      {"not a library", notALibrary, nullptr},
      {"missing", absent, nullptr},
      // This test program: a module with no version resource, no SONAME.
      {"no version",
       tovhost::ExecutableDirectory() /
#if defined(_WIN32)
           "tool_tests.exe",
#else
           "tool_tests",
#endif
       nullptr},
  };
#if !defined(_WIN32)
  // A copy under the plain name, out of its link chain: its SONAME alone.
  const fs::path copy = root.Path() / "libTOVInitEnv.so";
  fs::copy_file(fs::canonical(LibraryBesideExecutable("TOVInitEnv")), copy);
  const std::string version = TOV_PROJECT_VERSION;
  rows.push_back({"copy out of its links", copy, version.substr(0, version.find('.'))});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const json other = RunJson(
        {"--check-config", tovhost::NarrowPath(absent), "--json", "--library", tovhost::NarrowPath(row.file)}, 2);
    EXPECT_EQ(other["library"]["version"], row.version);
    EXPECT_EQ(other["library"]["path"], JsonPath(row.file));
  }
}

}  // namespace
}  // namespace tovtest
