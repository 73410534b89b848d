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

// A map-backed environment with _putenv's rules that refuses given texts.
class RefusingEnvironment final : public tov::platform::Environment {
 public:
  std::map<std::string, std::string> variables;
  std::set<std::string> refusedTexts;

  std::optional<std::string> Lookup(const char* name) const override {
    const auto found = variables.find(name);
    return found != variables.end() ? std::optional<std::string>(found->second) : std::nullopt;
  }

  bool Assign(const char* text) override {
    if (refusedTexts.count(text) != 0) {
      return false;
    }
    const std::string assignment(text);
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      return false;
    }
    const std::string name = assignment.substr(0, equals);
    if (equals + 1 == assignment.size()) {
      variables.erase(name);
    } else {
      variables[name] = assignment.substr(equals + 1);
    }
    return true;
  }
};

class PrepareEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const InstallTree tree = MakeInstallTree(directory_.Path(), true, "header\nD:\\Inst\n");
    SetSearchPath({tree.bin});
    environment_.variables = {{"TEMP", "C:\\Temp"}, {"ZELDefaultEnvironment", "user"}, {"ZELDllPath", "old"}};
  }

  EnvironmentGuard guard_;
  TemporaryDirectory directory_;
  RefusingEnvironment environment_;
};

TEST_F(PrepareEnvironmentTest, RefusedRemovalOfTheDefaultEnvironmentSkipsThePathVariables) {
  environment_.refusedTexts = {"ZELDefaultEnvironment="};
  ASSERT_TRUE(tov::PrepareEnvironment(environment_));
  EXPECT_EQ(environment_.variables.at("ZELDefaultEnvironment"), "user");
  EXPECT_EQ(environment_.variables.at("ZELDllPath"), "old");
  EXPECT_EQ(environment_.variables.count("ZELInstallPath"), 0u);
  // The rest of the sequence goes on.
  EXPECT_EQ(environment_.variables.at("ZELTemp"), "C:\\Temp");
  EXPECT_EQ(environment_.variables.at("ICM_DO_NOT_CREATE_PROTOCOL"), "TRUE");
  EXPECT_EQ(environment_.variables.at("ZELVisNoGraphicalAPI"), "1");
}

TEST_F(PrepareEnvironmentTest, AcceptedRemovalRunsThePathVariables) {
  ASSERT_TRUE(tov::PrepareEnvironment(environment_));
  EXPECT_EQ(environment_.variables.count("ZELDefaultEnvironment"), 0u);
  EXPECT_EQ(environment_.variables.at("ZELDllPath"), "D:\\Inst\\P\\code\\bin");
}

TEST_F(PrepareEnvironmentTest, RefusedSwitchesDoNotStopTheSequence) {
  environment_.refusedTexts = {"ZELTemp=C:\\Temp", "QUBSysIRManagementActivation=NO", "KREN_USE_DEFAULT_LCID=TRUE"};
  ASSERT_TRUE(tov::PrepareEnvironment(environment_));
  EXPECT_EQ(environment_.variables.count("ZELTemp"), 0u);
  EXPECT_EQ(environment_.variables.at("QUBDebugBreakOff"), "YES");
  EXPECT_EQ(environment_.variables.at("ICM_DO_NOT_CREATE_PROTOCOL"), "TRUE");
}

// The same environment, telling every question and assignment it is given,
// in order.
class RecordingEnvironment final : public tov::platform::Environment {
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
  bool Assign(const char* text) override {
    calls.push_back(std::string("Assign ") + text);
    return environment_.Assign(text);
  }
  bool Assign(const char* text, std::size_t length) override {
    calls.push_back("Assign(length) " + std::string(text, length));
    return environment_.Assign(text);
  }
  bool AssignNamed(std::string_view name, const char* text, std::size_t length) override {
    calls.push_back("AssignNamed " + std::string(name) + " " + std::string(text, length));
    return environment_.Assign(text);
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
     {{"TEMP", "C:\\Temp"}, {"QUBSysNLSCoreLegacy", ""}},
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

    RefusingEnvironment unwatchedState;
    unwatchedState.variables = c.variables;
    unwatchedState.refusedTexts = c.refusedTexts;
    RecordingEnvironment unwatched(unwatchedState);
    const bool unwatchedResult = tov::PrepareEnvironment(unwatched);

    RefusingEnvironment watchedState;
    watchedState.variables = c.variables;
    watchedState.refusedTexts = c.refusedTexts;
    RecordingEnvironment watched(watchedState);
    RecordingObserver observer;
    const bool watchedResult = tov::PrepareEnvironment(watched, observer);

    EXPECT_EQ(watchedResult, c.variables.count("TEMP") != 0);
    EXPECT_EQ(unwatchedResult, watchedResult);
    EXPECT_EQ(unwatched.calls, watched.calls);
    EXPECT_EQ(unwatchedState.variables, watchedState.variables);
    EXPECT_EQ(observer.decisions, c.rules);
  }
}

TEST(AssignVariable, CutsTheWholeTextAt1279) {
  RefusingEnvironment environment;
  const std::string name(400, 'N');
  ASSERT_TRUE(tov::AssignVariable(environment, name.c_str(), std::string(1023, 'v'), false));
  // 400 + "=" + 878 characters of the value.
  EXPECT_EQ(environment.variables.at(name), std::string(878, 'v'));
}

}  // namespace
