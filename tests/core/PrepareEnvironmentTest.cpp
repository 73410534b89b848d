// The preparation sequence against an environment that refuses assignments,
// which the real process environment cannot be made to do. The library search
// is the real one, over a temporary install tree.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "TestSupport.h"
#include "environment/EnvironmentInitializer.h"

namespace {

using namespace tovtest;

// A map-backed environment with _putenv's rules that refuses given texts.
class RefusingEnvironment final : public tov::platform::Environment {
 public:
  std::map<std::string, std::string> variables;
  // Whole "NAME=value" texts, not names: with "ZELDefaultEnvironment=" in the set only the removal
  // is refused, and another value for that name would still be accepted.
  std::set<std::string> refusedTexts;

  std::optional<std::string> Lookup(const char* name) const override {
    const auto found = variables.find(name);
    return found != variables.end() ? std::optional<std::string>(found->second) : std::nullopt;
  }

  bool Assign(const char* text) override {
    // Checked before anything is changed, so a refused assignment leaves the earlier value in
    // place.
    if (refusedTexts.count(text) != 0) {
      return false;
    }
    const std::string assignment(text);
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      return false;
    }
    // The first "=" ends the name and later ones belong to the value: "A=b=c" stores "b=c" under
    // "A".
    const std::string name = assignment.substr(0, equals);
    // An empty value removes the variable, and removing one that is not there succeeds too.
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
    // "old" lets a test tell a path variable that was left alone from one that was assigned anew.
    environment_.variables = {{"TEMP", "C:\\Temp"}, {"ZELDefaultEnvironment", "user"}, {"ZELDllPath", "old"}};
  }

  // Members are destroyed in reverse order, so guard_ is there before SetUp changes the search
  // path and outlasts the temporary directory.
  EnvironmentGuard guard_;
  TemporaryDirectory directory_;
  RefusingEnvironment environment_;
};

TEST_F(PrepareEnvironmentTest, RefusedRemovalOfTheDefaultEnvironmentSkipsThePathVariables) {
  environment_.refusedTexts = {"ZELDefaultEnvironment="};
  ASSERT_TRUE(tov::PrepareEnvironment(environment_));
  EXPECT_EQ(environment_.variables.at("ZELDefaultEnvironment"), "user");
  EXPECT_EQ(environment_.variables.at("ZELDllPath"), "old");
  // SetUp does not define this variable, so its absence shows that it was never assigned.
  EXPECT_EQ(environment_.variables.count("ZELInstallPath"), 0u);
  // The rest of the sequence goes on.
  EXPECT_EQ(environment_.variables.at("ZELTemp"), "C:\\Temp");
  EXPECT_EQ(environment_.variables.at("ICM_DO_NOT_CREATE_PROTOCOL"), "TRUE");
  EXPECT_EQ(environment_.variables.at("ZELVisNoGraphicalAPI"), "1");
}

TEST_F(PrepareEnvironmentTest, AcceptedRemovalRunsThePathVariables) {
  ASSERT_TRUE(tov::PrepareEnvironment(environment_));
  EXPECT_EQ(environment_.variables.count("ZELDefaultEnvironment"), 0u);
  // The configured root D:\Inst, with \P and this variable's suffix \code\bin added, replaces
  // "old".
  EXPECT_EQ(environment_.variables.at("ZELDllPath"), "D:\\Inst\\P\\code\\bin");
}

TEST_F(PrepareEnvironmentTest, RefusedSwitchesDoNotStopTheSequence) {
  // Each text has to match the assignment character for character; C:\Temp is the TEMP value from
  // SetUp.
  environment_.refusedTexts = {"ZELTemp=C:\\Temp", "QUBSysIRManagementActivation=NO", "KREN_USE_DEFAULT_LCID=TRUE"};
  ASSERT_TRUE(tov::PrepareEnvironment(environment_));
  EXPECT_EQ(environment_.variables.count("ZELTemp"), 0u);
  EXPECT_EQ(environment_.variables.at("QUBDebugBreakOff"), "YES");
  EXPECT_EQ(environment_.variables.at("ICM_DO_NOT_CREATE_PROTOCOL"), "TRUE");
}

TEST(AssignVariable, CutsTheWholeTextAt1279) {
  RefusingEnvironment environment;
  // Uncut, the text would have 400 + 1 + 1023 = 1424 characters, so the 145 too many all come off
  // the value and the name stays whole.
  const std::string name(400, 'N');
  ASSERT_TRUE(tov::AssignVariable(environment, name.c_str(), std::string(1023, 'v'), false));
  // 400 + "=" + 878 characters of the value.
  EXPECT_EQ(environment.variables.at(name), std::string(878, 'v'));
}

}  // namespace
