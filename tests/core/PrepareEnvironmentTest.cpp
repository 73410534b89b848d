// The preparation sequence against an environment that refuses assignments,
// which the real process environment cannot be made to do. The library search
// is the real one, over a temporary install tree.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "environment/EnvironmentInitializer.h"
#include "environment/SetupObserver.h"

namespace {

using namespace tovtest;

// The environment in memory, refusing the assignments given as "NAME=value"
// texts, as the real process environment cannot be made to.
class RefusingEnvironment final : public tov::Environment {
 public:
  RefusingEnvironment(const std::map<std::string, std::string>& variables, std::set<std::string> refusedTexts)
      : refusedTexts_(std::move(refusedTexts)) {
    for (const auto& [name, value] : variables) {
      EXPECT_TRUE(memory_.Assign(name.c_str(), value)) << name;
    }
  }

  std::optional<std::string> Lookup(const char* name) const override { return memory_.Lookup(name); }
  std::optional<std::string> LookupPath(const char* name) const override { return memory_.LookupPath(name); }
  bool IsDefined(const char* name) const override { return memory_.IsDefined(name); }
  bool Assign(const char* name, tov::TerminatedText value) override {
    return refusedTexts_.count(name + ("=" + std::string(value.View()))) == 0 && memory_.Assign(name, value);
  }

  std::map<std::string, std::string> Variables() const { return memory_.Defined(); }

 private:
  tov::MemoryEnvironment memory_;
  std::set<std::string> refusedTexts_;
};

class PrepareEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const InstallTree tree = MakeInstallTree(directory_.Path(), true, "header\nD:\\Inst\n");
    SetSearchPath({tree.bin});
  }

  /// The set-up run against the variables below, with `refusedTexts` refused.
  std::map<std::string, std::string> Prepare(std::set<std::string> refusedTexts = {}) {
    RefusingEnvironment environment({{"TEMP", "C:\\Temp"}, {"ZELDefaultEnvironment", "user"}, {"ZELDllPath", "old"}},
                                    std::move(refusedTexts));
    EXPECT_TRUE(tov::PrepareEnvironment(environment));
    return environment.Variables();
  }

  EnvironmentGuard guard_;
  TemporaryDirectory directory_;
};

TEST_F(PrepareEnvironmentTest, RefusedRemovalOfTheDefaultEnvironmentSkipsThePathVariables) {
  const std::map<std::string, std::string> variables = Prepare({"ZELDefaultEnvironment="});
  EXPECT_EQ(variables.at("ZELDefaultEnvironment"), "user");
  EXPECT_EQ(variables.at("ZELDllPath"), "old");
  EXPECT_EQ(variables.count("ZELInstallPath"), 0u);
  // The rest of the sequence goes on.
  EXPECT_EQ(variables.at("ZELTemp"), "C:\\Temp");
  EXPECT_EQ(variables.at("ICM_DO_NOT_CREATE_PROTOCOL"), "TRUE");
  EXPECT_EQ(variables.at("ZELVisNoGraphicalAPI"), "1");
}

TEST_F(PrepareEnvironmentTest, AcceptedRemovalRunsThePathVariables) {
  const std::map<std::string, std::string> variables = Prepare();
  EXPECT_EQ(variables.count("ZELDefaultEnvironment"), 0u);
  EXPECT_EQ(variables.at("ZELDllPath"), "D:\\Inst\\P\\code\\bin");
}

TEST_F(PrepareEnvironmentTest, RefusedSwitchesDoNotStopTheSequence) {
  const std::map<std::string, std::string> variables =
      Prepare({"ZELTemp=C:\\Temp", "QUBSysIRManagementActivation=NO", "KREN_USE_DEFAULT_LCID=TRUE"});
  EXPECT_EQ(variables.count("ZELTemp"), 0u);
  EXPECT_EQ(variables.at("QUBDebugBreakOff"), "YES");
  EXPECT_EQ(variables.at("ICM_DO_NOT_CREATE_PROTOCOL"), "TRUE");
}

// The same environment, telling every question and assignment it is given,
// in order.
class RecordingEnvironment final : public tov::Environment {
 public:
  explicit RecordingEnvironment(RefusingEnvironment& environment) : environment_(environment) {}
  mutable std::vector<std::string> calls;

  std::optional<std::string> Lookup(const char* name) const override {
    calls.push_back(std::string("Lookup ") + name);
    return environment_.Lookup(name);
  }
  std::optional<std::string> LookupPath(const char* name) const override {
    calls.push_back(std::string("LookupPath ") + name);
    return environment_.LookupPath(name);
  }
  bool IsDefined(const char* name) const override {
    calls.push_back(std::string("IsDefined ") + name);
    return environment_.IsDefined(name);
  }
  bool Assign(const char* name, tov::TerminatedText value) override {
    calls.push_back("Assign " + std::string(name) + " " + std::string(value.View()));
    return environment_.Assign(name, value);
  }

 private:
  RefusingEnvironment& environment_;
};

// Every report of the set-up, as text, in order.
class RecordingObserver final : public tov::SetupObserver {
 public:
  std::vector<std::string> reports;
  std::vector<std::pair<std::string, std::string>> decisions;  ///< each variable and its rule's code

  void SearchStep(const char* fileName, const tov::platform::SearchStep& step) override {
    reports.push_back(std::string("step ") + fileName + " " + tov::platform::DisplayPath(step.directory));
  }
  void Searched(const char* fileName, const tov::platform::SearchResult& result) override {
    reports.push_back(std::string("searched ") + fileName + " " + std::to_string(static_cast<int>(result.status)));
  }
  void Mode(bool keepExisting) override { reports.push_back(keepExisting ? "keep" : "assign"); }
  void Roots(const tov::RuntimeRootList& roots) override { reports.push_back("roots " + std::to_string(roots.size())); }
  void Decided(const tov::WrittenVariable& variable, tov::Rule rule) override {
    decisions.emplace_back(std::string(variable.name), tov::TextOf(rule).code);
    reports.push_back("decided " + std::string(variable.name));
  }
};

// The installations and environments of the cases below.
struct Case {
  const char* name;
  bool marker;
  std::map<std::string, std::string> variables;
  std::set<std::string> refusedTexts;
  /// The rule of each written variable, in the order the set-up writes them,
  /// written out here on their own rather than taken from the library's table.
  std::vector<std::pair<std::string, std::string>> rules;
};

std::vector<std::pair<std::string, std::string>> Rules(const std::string& defaultEnvironment,
                                                       const std::string& pathVariables, const std::string& temp,
                                                       const std::string& switches, const std::string& locale,
                                                       const std::string& graphics) {
  const char* paths[] = {"ZELInstallPath",
                         "ZELDllPath",
                         "ZELReffilesPath",
                         "ZELICPath",
                         "ZELDictionaryPath",
                         "ZELMsgCatalogPath",
                         "ZELFontPath",
                         "ZELFeatureCatalogPath",
                         "ZELCommandPath",
                         "ZELGraphicPath",
                         "ZELDefaultCollectionStandard",
                         "ZELReferenceSettingPath",
                         "ZELUserSettingPath"};
  std::vector<std::pair<std::string, std::string>> rules = {{"ZELDefaultEnvironment", defaultEnvironment}};
  for (const char* path : paths) {
    rules.emplace_back(path, pathVariables);
  }
  rules.emplace_back("ZELTemp", temp);
  rules.emplace_back("QUBSysIRManagementActivation", switches);
  rules.emplace_back("KREN_USE_DEFAULT_LCID", locale);
  rules.emplace_back("QUBDebugBreakOff", switches);
  rules.emplace_back("ZELForceNotCertifiedGraphics", switches);
  rules.emplace_back("ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", switches);
  rules.emplace_back("ZELVisNoGraphicalAPI", graphics);
  rules.emplace_back("ICM_DO_NOT_CREATE_PROTOCOL", switches);
  return rules;
}

const Case kCases[] = {
    {"marker present, nothing defined",
     true,
     {{"TEMP", "C:\\Temp"}},
     {},
     Rules("defaultEnvironmentRemoved", "oneElementPerRoot", "valueOfTemp", "fixedSwitch", "legacyLocaleUndefined",
           "fixedSwitch")},
    {"marker absent, the default environment and every other variable defined",
     false,
     {{"TEMP", "C:\\Temp"},
      {"ZELDefaultEnvironment", "user"},
      {"ZELTemp", "user"},
      {"QUBSysIRManagementActivation", "user"},
      {"KREN_USE_DEFAULT_LCID", "user"},
      {"QUBDebugBreakOff", "user"},
      {"ZELForceNotCertifiedGraphics", "user"},
      {"ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", "user"},
      {"ICM_DO_NOT_CREATE_PROTOCOL", "user"},
      {"QUBSysNLSCoreLegacy", "1"}},
     {},
     Rules("defaultEnvironmentKept", "defaultEnvironmentInCharge", "keptDefined", "keptDefined", "keptDefined",
           "onlyWithMarker")},
    {"marker absent, nothing defined but TEMP and the legacy locale",
     false,
     {{"TEMP", "C:\\Temp"}, {"QUBSysNLSCoreLegacy", "0"}},
     {},
     Rules("defaultEnvironmentRemoved", "oneElementPerRoot", "valueOfTemp", "fixedSwitch", "legacyLocaleDefined",
           "onlyWithMarker")},
    {"the removal of the default environment refused",
     true,
     {{"TEMP", "C:\\Temp"}, {"ZELDefaultEnvironment", "user"}},
     {"ZELDefaultEnvironment="},
     Rules("refusedByEnvironment", "removalRefused", "valueOfTemp", "fixedSwitch", "legacyLocaleUndefined",
           "fixedSwitch")},
    {"every switch refused",
     true,
     {{"TEMP", "C:\\Temp"}},
     {"QUBSysIRManagementActivation=NO", "KREN_USE_DEFAULT_LCID=TRUE", "QUBDebugBreakOff=YES",
      "ZELForceNotCertifiedGraphics=YES", "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP=TRUE", "ZELVisNoGraphicalAPI=1",
      "ICM_DO_NOT_CREATE_PROTOCOL=TRUE"},
     Rules("defaultEnvironmentRemoved", "oneElementPerRoot", "valueOfTemp", "refusedByEnvironment",
           "refusedByEnvironment", "refusedByEnvironment")},
    {"TEMP undefined",
     true,
     {},
     {},
     Rules("tempUndefined", "tempUndefined", "tempUndefined", "tempUndefined", "tempUndefined", "tempUndefined")},
};

class ObservedSetUpTest : public ::testing::Test {
 protected:
  EnvironmentGuard guard_;
  TemporaryDirectory directory_;
};

// A run that nobody watches makes the same calls as one that an observer
// watches, and leaves the same environment: what the trace and tovhost tell
// is the code an unwatched host runs. The observer is told the rule of every
// written variable, once each, in the order they are written.
TEST_F(ObservedSetUpTest, WatchedAndUnwatchedRunsAreTheSameAndEveryVariableIsDecided) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const InstallTree tree = MakeInstallTree(directory_.Path() / c.name, c.marker, "header\nD:\\Inst\n");
    SetSearchPath({tree.bin});

    RefusingEnvironment unwatchedState(c.variables, c.refusedTexts);
    RecordingEnvironment unwatched(unwatchedState);
    const bool unwatchedResult = tov::PrepareEnvironment(unwatched);

    RefusingEnvironment watchedState(c.variables, c.refusedTexts);
    RecordingEnvironment watched(watchedState);
    RecordingObserver observer;
    const bool watchedResult = tov::PrepareEnvironment(watched, observer);

    EXPECT_EQ(watchedResult, c.variables.count("TEMP") != 0);
    EXPECT_EQ(unwatchedResult, watchedResult);
    EXPECT_EQ(unwatched.calls, watched.calls);
    EXPECT_EQ(unwatchedState.Variables(), watchedState.Variables());
    EXPECT_EQ(observer.decisions, c.rules);
  }
}

// The value is cut to what the 1279 bytes of "NAME=value" leave after the
// name; a name that leaves none refuses the value rather than removing the
// variable with an empty one.
TEST(AssignVariable, CutsTheWholeTextAt1279) {
  const struct {
    std::size_t nameLength;
    std::optional<std::string> left;
  } cases[] = {{400, std::string(878, 'v')}, {1277, "v"}, {1278, "before"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameLength);
    tov::MemoryEnvironment environment;
    const std::string name(c.nameLength, 'N');
    ASSERT_TRUE(environment.Assign(name.c_str(), "before"));
    EXPECT_EQ(tov::AssignVariable(environment, name.c_str(), std::string(1023, 'v'), false), c.left != "before");
    EXPECT_EQ(environment.Lookup(name.c_str()), c.left);
  }
}

}  // namespace
