// tovhost run as a person runs it, in a child process, on installations laid
// out in temporary folders: --explain must name the place, line and rule
// behind each variable and predict exactly what the library then does, and
// --check-config must warn once about each thing a person editing the file
// should see.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ToolRun.h"

namespace tovtest {
namespace {

using nlohmann::json;

#if defined(_WIN32)
constexpr char kSeparator = ';';
#else
constexpr char kSeparator = ':';
#endif

// Copies the steps that came from PATH entries, in search order, so a test can index them by their
// position in PATH.
std::vector<json> PathEntrySteps(const json& search) {
  std::vector<json> steps;
  for (const json& step : search["steps"]) {
    if (step["place"] == "pathEntry") {
      steps.push_back(step);
    }
  }
  return steps;
}

// The child inherits this process's environment, so whatever a test sets with SetEnv or
// SetSearchPath before calling Explain is what the tool works from. SetUp gives each test the same
// start: TEMP defined and the library's own variables absent.
class ExplainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnv("TEMP", tovhost::NarrowPath(TemporaryRoot()));
    // A value left over from the surrounding shell could otherwise be kept in keep mode and change
    // the expected actions.
    for (const std::string& name : kLibraryVariables) {
      SetEnv(name, std::nullopt);
    }
  }
  // --explain against the library of this build, beside the tool.
  json Explain(int expectedStatus = 0) {
    return RunJson({"--explain", "--json", "--library", tovhost::NarrowPath(LibraryBesideExecutable("TOVInitEnv"))},
                   expectedStatus);
  }
  // Checks the prediction twice: the tool's own list of differences must be empty, and each
  // explained variable is compared again with the row of the same name from the actual run. The
  // second check would catch a tool that fails to list a difference. It returns void because
  // ASSERT_NE requires that; a failed assertion leaves this helper but not the calling test.
  static void ExpectPredictionHeld(const json& report) {
    EXPECT_TRUE(report["differences"].empty()) << report["differences"].dump();
    for (const json& variable : report["explanation"]["variables"]) {
      const json* observed = nullptr;
      for (const json& row : report["run"]["variables"]) {
        if (row["name"] == variable["name"]) {
          observed = &row;
        }
      }
      ASSERT_NE(observed, nullptr) << variable["name"];
      EXPECT_EQ((*observed)["after"], variable["predicted"]) << variable["name"];
      EXPECT_EQ((*observed)["action"], variable["action"]) << variable["name"];
    }
  }

  EnvironmentGuard environment_;
  TemporaryDirectory root_;
};

TEST_F(ExplainTest, AnchorFoundBehindSkippedEntriesAndASameNamedDirectory) {
  const InstallTree tree = MakeInstallTree(root_.Path(), true, "header\n" + CorePath(root_.Path() / "A") + "\n");
  fs::create_directories(root_.Path() / "A" / "P");  // nothing to report but the search
  const fs::path decoy = root_.Path() / "decoy";
  fs::create_directories(decoy / "KRENBrio.dll");
  SetEnv("PATH", std::string("relative") + kSeparator + kSeparator + tovhost::NarrowPath(decoy) + kSeparator +
                     tovhost::NarrowPath(tree.bin));

  const json report = Explain();
  const json& anchor = report["explanation"]["anchor"];
  const std::vector<json> steps = PathEntrySteps(anchor);
  ASSERT_EQ(steps.size(), 4u) << anchor.dump();
  EXPECT_EQ(steps[0]["outcome"], "relativeEntry");
  EXPECT_EQ(steps[1]["outcome"], "emptyEntry");
  EXPECT_EQ(steps[2]["outcome"], "directory");
#if defined(_WIN32)
  EXPECT_EQ(steps[2]["directory"], JsonPath(decoy));
#else
  EXPECT_EQ(steps[2]["directory"], decoy.string());  // the entry as PATH has it
#endif
  EXPECT_EQ(steps[3]["outcome"], "found");
  EXPECT_EQ(anchor["found"], JsonPath(tree.bin / "KRENBrio.dll"));
  for (const json& step : anchor["steps"]) {
    if (step["place"] != "pathEntry") {
      EXPECT_EQ(step["outcome"], "absent") << step.dump();
    }
  }
  EXPECT_EQ(report["explanation"]["mode"], "assign");
  EXPECT_EQ(report["explanation"]["marker"]["found"], JsonPath(tree.bin / "VorlanBrioInstall.dll"));
  EXPECT_EQ(report["explanation"]["layout"]["libraryDirectory"], JsonPath(tree.bin));
  EXPECT_EQ(report["explanation"]["layout"]["platformName"], "P");
  EXPECT_EQ(VariableOf(report, "ZELInstallPath")["predicted"], JsonPath(root_.Path() / "A" / "P"));
  ExpectPredictionHeld(report);
}

TEST_F(ExplainTest, MissingConfigurationFallsBackToTheRootAboveTheLibrary) {
  const InstallTree tree = MakeInstallTree(root_.Path(), true, std::nullopt);
  SetSearchPath({tree.bin});

  // The host gets the fallback root, not the installation's roots: an error.
  const json report = Explain(2);
  const json& explanation = report["explanation"];
  EXPECT_EQ(explanation["verdict"]["code"], "configurationMissing");
  EXPECT_EQ(explanation["configuration"]["path"], JsonPath(tree.bin) + "\\..\\..\\..\\Install_config_P");
  EXPECT_EQ(explanation["configuration"]["status"], "missing");
  EXPECT_TRUE(explanation["fallback"].get<bool>());
  EXPECT_EQ(VariableOf(report, "ZELInstallPath")["predicted"], JsonPath(tree.bin) + "\\..\\..");
  ExpectPredictionHeld(report);
}

TEST_F(ExplainTest, EachRootAndEmptyTokenIsPlacedOnItsLine) {
  const std::string a = CorePath(root_.Path() / "A");
  const std::string b = CorePath(root_.Path() / "B");
  const std::string c = CorePath(root_.Path() / "C");
  const fs::path longPath = root_.Path() / std::string(1500 - CorePath(root_.Path()).size() - 1, 'x');
  const std::string longRoot = CorePath(longPath);
  const InstallTree tree =
      MakeInstallTree(root_.Path(), true, "header\r\n" + a + "\r\n\r\n" + b + ";;" + c + "\n" + longRoot + "\n");
  SetSearchPath({tree.bin});

  const json report = Explain(1);  // the roots' folders are missing: a warning
  const json& configuration = report["explanation"]["configuration"];
  EXPECT_EQ(configuration["header"], "header");
  const json& roots = configuration["roots"];
  ASSERT_EQ(roots.size(), 5u) << configuration.dump();
  const auto place = [](const json& row) {
    return std::make_pair(row["place"]["line"].get<int>(), row["place"]["column"].get<int>());
  };
  EXPECT_EQ(place(roots[0]), std::make_pair(2, 1));
  EXPECT_EQ(place(roots[1]), std::make_pair(4, 1));
  EXPECT_EQ(place(roots[2]), std::make_pair(4, static_cast<int>(b.size()) + 3));
  EXPECT_EQ(place(roots[3]), std::make_pair(5, 1));
  EXPECT_EQ(place(roots[4]), std::make_pair(5, 1024));
  EXPECT_FALSE(roots[2]["pieceOfLonger"].get<bool>());
  EXPECT_TRUE(roots[3]["pieceOfLonger"].get<bool>());
  EXPECT_TRUE(roots[4]["pieceOfLonger"].get<bool>());
  EXPECT_EQ(roots[3]["root"].get<std::string>() + roots[4]["root"].get<std::string>(), JsonPath(longPath));
  const json& empty = configuration["emptyTokens"];
  ASSERT_EQ(empty.size(), 2u) << configuration.dump();
  EXPECT_EQ(place(empty[0]), std::make_pair(3, 1));
  EXPECT_TRUE(empty[0]["blankLine"].get<bool>());
  EXPECT_EQ(place(empty[1]), std::make_pair(4, static_cast<int>(b.size()) + 2));
  EXPECT_FALSE(empty[1]["blankLine"].get<bool>());
  EXPECT_NE(VariableOf(report, "ZELDllPath")["rule"].get<std::string>().find("one element per root (5)"),
            std::string::npos);
  ExpectPredictionHeld(report);
}

TEST_F(ExplainTest, WithoutTheMarkerAPresetVariableIsKept) {
  const InstallTree tree = MakeInstallTree(root_.Path(), false, "header\n" + CorePath(root_.Path() / "A") + "\n");
  SetSearchPath({tree.bin});
  SetEnv("ZELDllPath", std::string("C:\\preset"));

  // Kept from another installation than the assigned ones: a warning.
  const json report = Explain(1);
  EXPECT_EQ(report["explanation"]["mode"], "keep");
  EXPECT_EQ(report["explanation"]["marker"]["status"], "notFound");
  const json& dllPath = VariableOf(report, "ZELDllPath");
  EXPECT_EQ(dllPath["action"], "kept");
  EXPECT_EQ(dllPath["predicted"], "C:\\preset");
  EXPECT_EQ(VariableOf(report, "ZELInstallPath")["action"], "assigned");
  EXPECT_EQ(VariableOf(report, "ZELVisNoGraphicalAPI")["action"], "untouched");
  EXPECT_NE(VariableOf(report, "ZELVisNoGraphicalAPI")["rule"].get<std::string>().find("install marker"),
            std::string::npos);
  ExpectPredictionHeld(report);
}

// The rules that leave a path variable other than assigned, each named and
// each predicted: an empty list removes, a value longer than the environment
// holds is refused (the earlier value stays), an unusable anchor leaves all.
struct PathRuleRow {
  const char* name;
  bool anchorOnPath;
  std::string roots;  ///< the configuration after its header
  const char* action;
  const char* rulePart;
  const char* verdict;
};

class ExplainPathRuleTest : public ExplainTest, public ::testing::WithParamInterface<PathRuleRow> {};

TEST_P(ExplainPathRuleTest, NamesTheRuleAndPredictsTheValue) {
  const PathRuleRow& row = GetParam();
  std::string roots = row.roots;
  if (roots == "long") {
    roots.clear();
    for (int i = 0; i < 40; ++i) {
      roots += CorePath(root_.Path() / std::string(900, static_cast<char>('a' + i % 26))) + "\n";
    }
  }
  const InstallTree tree = MakeInstallTree(root_.Path(), true, "header\n" + roots);
  SetSearchPath({row.anchorOnPath ? tree.bin : root_.Path()});
  SetEnv("ZELInstallPath", std::string("C:\\earlier"));

  // None of these gives the host the installation's folders: an error each.
  const json report = Explain(2);
  EXPECT_EQ(report["explanation"]["verdict"]["code"], row.verdict);
  const json& variable = VariableOf(report, "ZELInstallPath");
  EXPECT_EQ(variable["action"], row.action);
  EXPECT_NE(variable["rule"].get<std::string>().find(row.rulePart), std::string::npos) << variable["rule"];
  ExpectPredictionHeld(report);
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const PathRuleRow& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(
    Rules, ExplainPathRuleTest,
    ::testing::Values(PathRuleRow{"EmptyList", true, "\n", "removed", "root list is empty", "noRoots"},
                      PathRuleRow{"TooLong", true, "long", "refused", "more than the environment",
                                  "pathVariableRefused"},
                      PathRuleRow{"NoAnchor", false, "", "untouched", "not usable", "anchorNotUsable"}),
    [](const ::testing::TestParamInfo<PathRuleRow>& info) { return std::string(info.param.name); });

// A library that does not follow the rules the tool knows: this build's
// library with one sub-directory changed in its bytes ("\code\bin" becomes
// "\code\bim"), beside copies of the stand-ins.
TEST_F(ExplainTest, ALibraryThatDiffersFromTheRulesIsFlagged) {
  const InstallTree tree = MakeInstallTree(root_.Path(), true, "header\n" + CorePath(root_.Path() / "A") + "\n");
  fs::create_directories(root_.Path() / "A" / "P");  // no other cause comes before the difference
  SetSearchPath({tree.bin});
  const fs::path altered = root_.Path() / "altered";
  fs::create_directories(altered);
  for (const char* standIn : {"ZELSysTS", "mmgr"}) {
    fs::copy_file(LibraryBesideExecutable(standIn), altered / tovhost::SharedLibraryFileName(standIn));
  }
  std::ifstream in(LibraryBesideExecutable("TOVInitEnv"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "\\code\\bin";
  std::size_t changed = 0;
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes[at + from.size() - 1] = 'm';
    ++changed;
  }
  ASSERT_GT(changed, 0u);
  const fs::path library = altered / tovhost::SharedLibraryFileName("TOVInitEnv");
  WriteFile(library, bytes);

  const json report = RunJson({"--explain", "--json", "--library", tovhost::NarrowPath(library)}, 2);
  const json& differences = report["differences"];
  ASSERT_EQ(differences.size(), 1u) << differences.dump();
  EXPECT_EQ(differences[0]["name"], "ZELDllPath");
  EXPECT_EQ(differences[0]["predicted"], JsonPath(root_.Path() / "A" / "P") + "\\code\\bin");
  EXPECT_EQ(differences[0]["observed"], JsonPath(root_.Path() / "A" / "P") + "\\code\\bim");
  EXPECT_EQ(report["explanation"]["verdict"]["code"], "differsFromPrediction");
}

// --check-config on small files. Each row's directories exist unless the row
// is about one that does not.
struct ConfigRow {
  const char* name;
  std::string body;  ///< after the header line; "{A}" and "{B}" name existing roots
  int status;
  std::vector<std::pair<int, std::string>> warnings;  ///< line, part of the message
  // Last and with a default, so that rows can leave it out; the row about a header that looks like
  // a root sets it.
  std::string header = "install configuration";
};

void PrintTo(const ConfigRow& row, std::ostream* out) { *out << row.name; }

class CheckConfigTest : public ::testing::TestWithParam<ConfigRow> {};

TEST_P(CheckConfigTest, WarnsOnceAboutEachFinding) {
  const ConfigRow& row = GetParam();
  TemporaryDirectory root;
  const std::string a = CorePath(root.Path() / "A");
  const std::string b = CorePath(root.Path() / "B");
  // Both roots get a folder for platform P, the one passed to the tool, so the "Clean" row can
  // expect no warning at all.
  fs::create_directories(root.Path() / "A" / "P");
  fs::create_directories(root.Path() / "B" / "P");
  const fs::path file = root.Path() / "Install_config_P";
  // The header is expanded as well, since one row uses "{A}" there.
  WriteFile(file, Expand(row.header, {{"{A}", a}, {"{B}", b}}) + "\n" + Expand(row.body, {{"{A}", a}, {"{B}", b}}));

  const json report = RunJson({"--check-config", tovhost::NarrowPath(file), "--platform", "P", "--json"}, row.status);
  std::vector<std::pair<int, std::string>> warnings;
  for (const json& warning : report["warnings"]) {
    warnings.emplace_back(warning["place"]["line"].get<int>(), warning["message"].get<std::string>());
  }
  // Fatal on purpose: the loop below indexes both lists by the same position.
  ASSERT_EQ(warnings.size(), row.warnings.size()) << report["warnings"].dump();
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    EXPECT_EQ(warnings[i].first, row.warnings[i].first) << warnings[i].second;
    EXPECT_NE(warnings[i].second.find(row.warnings[i].second), std::string::npos) << warnings[i].second;
  }
}

// Split after 1023 characters into pieces of 1023 and 477. Neither names a folder, which is why
// the "LongRoot" row expects "no directory" twice besides the warning about the length.
const std::string kLongRoot(1500, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, CheckConfigTest,
    ::testing::Values(
        // Notes only (a blank line, an empty root, a duplicate give nothing
        // more than the file means): 0.
        ConfigRow{"Clean", "{A}\n{B}", 0, {}}, ConfigRow{"BlankLine", "{A}\n\n{B}\n", 0, {{3, "blank line"}}},
        ConfigRow{"EmptyRootBetweenSemicolons", "{A};;{B}\n", 0, {{2, "empty root"}}},
        ConfigRow{"TrailingSpace", "{A} \n", 1, {{2, "no directory"}, {2, "spaces or tabs"}}},
        ConfigRow{"LongRoot", kLongRoot + "\n", 1, {{2, "longer than 1023"}, {2, "no directory"}, {2, "no directory"}}},
        ConfigRow{"NulByte", std::string("{A}\0{B}\n", 8), 1, {{2, "NUL"}}},
        ConfigRow{"SubstituteByte", "{A}\x1A\n", 1, {{2, "no directory"}, {2, "0x1A"}}},
        ConfigRow{"ByteOutsideTheCodePage", "{A}\x81\n", 1, {{2, "no character of the ANSI"}, {2, "no directory"}}},
        ConfigRow{"MissingDirectory", "{A}\\missing\n", 1, {{2, "no directory"}}},
        ConfigRow{"Duplicate", "{A}\n{B}\n{A}\n", 0, {{4, "duplicate"}}},
        // Errors: the path variables are removed, or refused.
        ConfigRow{"OnlyTheHeader", "", 2, {{1, "holds no root"}}},
        ConfigRow{"HeaderLooksLikeARoot", "{B}\n", 1, {{1, "looks like a root"}}, "{A}"}),
    [](const ::testing::TestParamInfo<ConfigRow>& info) { return std::string(info.param.name); });

// Roots that together are longer than a value may be: every path variable is
// refused, whatever else the file holds, and the check says so once.
TEST(CheckConfigFile, RootsLongerThanTheEnvironmentHoldsAreAnError) {
  TemporaryDirectory root;
  std::string roots;
  for (int i = 0; i < 40; ++i) {
    roots += CorePath(root.Path() / std::string(900, static_cast<char>('a' + i % 26))) + "\n";
  }
  const fs::path file = root.Path() / "Install_config_P";
  WriteFile(file, "header\n" + roots);
  const json report = RunJson({"--check-config", tovhost::NarrowPath(file), "--json"}, 2);
  std::vector<std::string> refused;
  for (const json& warning : report["warnings"]) {
    if (warning["code"] == "pathVariableRefused") {
      refused.push_back(warning["severity"]);
    }
  }
  EXPECT_EQ(refused, std::vector<std::string>({"error"})) << report["warnings"].dump();
}

// Every root is checked, however long the file: a lost line end that runs
// two roots together on line 1235 of 2000 is found there.
TEST(CheckConfigFile, EveryRootIsChecked) {
  TemporaryDirectory root;
  std::string roots;
  for (int i = 1; i <= 2000; ++i) {
    const fs::path folder = root.Path() / ("r" + std::to_string(i));
    fs::create_directories(folder / "P");
    roots += CorePath(folder) + (i == 1234 ? "" : "\n");
  }
  const fs::path file = root.Path() / "Install_config_P";
  WriteFile(file, "header\n" + roots);
  // Together the roots are longer than a value may be, too (an error).
  const json report = RunJson({"--check-config", tovhost::NarrowPath(file), "--json"}, 2);
  std::vector<std::pair<std::string, int>> found;
  for (const json& warning : report["warnings"]) {
    found.emplace_back(warning["code"], warning["place"]["line"]);
  }
  EXPECT_EQ(found,
            (std::vector<std::pair<std::string, int>>{{"pathVariableRefused", 1}, {"missingRootDirectory", 1235}}));

  // The text lists the first thousand roots and says how many it leaves out;
  // its findings still cover the rest.
  const ToolRun text = RunTool({"--check-config", tovhost::NarrowPath(file)});
  const std::vector<std::string> lines = Lines(text.output);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find(" root ") != std::string::npos && line.find(" -> ") != std::string::npos;
                          }),
            1000);
  EXPECT_NE(text.output.find("  ... 999 more lines and tokens are not listed here; every root is checked"),
            std::string::npos)
      << text.output.substr(text.output.size() > 2000 ? text.output.size() - 2000 : 0);
  EXPECT_NE(text.output.find("line 1235: no directory"), std::string::npos);
}

// Status 2 sets a file that cannot be read apart from status 1, which the rows above expect for a
// file that was read and drew warnings. The report is still valid JSON in both cases and its
// status field tells an absent path from a directory.
TEST(CheckConfigFile, UnreadableFilesEndWithStatus2) {
  TemporaryDirectory root;
  const json missing = RunJson({"--check-config", tovhost::NarrowPath(root.Path() / "absent"), "--json"}, 2);
  EXPECT_EQ(missing["configuration"]["status"], "missing");
  const json directory = RunJson({"--check-config", tovhost::NarrowPath(root.Path()), "--json"}, 2);
  EXPECT_EQ(directory["configuration"]["status"], "directory");
}

}  // namespace
}  // namespace tovtest
