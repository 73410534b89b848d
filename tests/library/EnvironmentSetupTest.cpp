// The environment set-up through the real library, loaded fresh for each
// test, against the real process environment and a temporary install tree on
// the real library search path.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "SetupFixture.h"

namespace {

using namespace tovtest;

using EnvironmentSetupTest = SetupFixture;

TEST_F(EnvironmentSetupTest, WithTheMarkerEveryVariableIsOverwritten) {
  const InstallTree tree = TwoRootTree(true);
  SetSearchPath({tree.bin});
  for (const std::string& name : kLibraryVariables) {
    Define(name, "user");
  }
  Snapshot();
  TOVInitEnvLibrary library;
  ASSERT_EQ(library.EnvironmentIsInitialized(), 0);
  EXPECT_EQ(library.InitializeEnvironment(), 1);
  EXPECT_EQ(library.EnvironmentIsInitialized(), 1);

  EXPECT_EQ(GetEnv("ZELDefaultEnvironment"), std::nullopt);
  ExpectPathVariables(TwoRoots());
  EXPECT_EQ(GetEnv("ZELInstallPath"), inst_ + "\\P;" + ext_ + "\\P");
  EXPECT_EQ(GetEnv("ZELTemp"), temp_);
  for (const auto& [name, value] : kSwitches) {
    EXPECT_EQ(GetEnv(name), value) << name;
  }
  EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), "1");
  ExpectOnlyLibraryVariablesChanged();
}

TEST_F(EnvironmentSetupTest, WithoutTheMarkerDefinedVariablesAreKept) {
  const InstallTree tree = TwoRootTree(false);
  SetSearchPath({tree.bin});
  Define("QUBDebugBreakOff", "NO");
  Define("ZELFontPath", "user fonts");
  Snapshot();

  TOVInitEnvLibrary library;
  EXPECT_EQ(library.InitializeEnvironment(), 1);

  EXPECT_EQ(GetEnv("QUBDebugBreakOff"), "NO");
  EXPECT_EQ(GetEnv("ZELFontPath"), "user fonts");
  ExpectPathVariables(TwoRoots(), "ZELFontPath");
  EXPECT_EQ(GetEnv("ZELTemp"), temp_);
  EXPECT_EQ(GetEnv("QUBSysIRManagementActivation"), "NO");
  EXPECT_EQ(GetEnv("ICM_DO_NOT_CREATE_PROTOCOL"), "TRUE");
  // Assigned only when the marker is present, even though it is undefined.
  EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), std::nullopt);
  ExpectOnlyLibraryVariablesChanged();
}

// What a variable holds before the call.
enum class Before { kUndefined, kEmpty, kUserValue };

const char* Describe(Before before) {
  switch (before) {
    case Before::kUndefined:
      return "undefined";
    case Before::kEmpty:
      return "defined empty";
    case Before::kUserValue:
      return "defined with a user value";
  }
  return "";
}

bool IsPathVariable(const std::string& name) {
  return std::any_of(kPathVariableSuffixes.begin(), kPathVariableSuffixes.end(),
                     [&name](const auto& row) { return row.first == name; });
}

// A value of the user's own for each variable, unlike any the library
// assigns and unlike every other variable's.
std::string UserValue(const std::string& name) { return "user value of " + name; }

void Arrange(const std::string& name, Before before) {
  if (before == Before::kEmpty) {
    DefineEmpty(name);
  } else {
    SetEnv(name, before == Before::kUserValue ? std::optional<std::string>(UserValue(name)) : std::nullopt);
  }
}

std::optional<std::string> Held(const std::string& name, Before before) {
  switch (before) {
    case Before::kUndefined:
      return std::nullopt;
    case Before::kEmpty:
      return std::string();
    case Before::kUserValue:
      return UserValue(name);
  }
  return std::nullopt;
}

class AssignmentRuleTest : public SetupFixture {
 protected:
  // Two installations listing <tree>\Inst and <tree>\Ext, one with the marker
  // (every variable assigned) and one without (a defined variable kept).
  void SetUp() override {
    SetupFixture::SetUp();
    for (const bool marker : {true, false}) {
      const fs::path root = directory_.Path() / (marker ? "assign" : "keep");
      const std::string inst = CorePath(root / "Inst");
      const std::string ext = CorePath(root / "Ext");
      trees_[marker] = MakeInstallTree(root, marker, "TOVInitEnv roots\n" + inst + "\n" + ext + "\n");
      roots_[marker] = {inst + "\\P", ext + "\\P"};
    }
  }

  // What the library assigns to `name` when it assigns it.
  std::optional<std::string> Assigned(const std::string& name, bool marker) const {
    for (const auto& [pathVariable, suffix] : kPathVariableSuffixes) {
      if (pathVariable == name) {
        return Expected(roots_.at(marker), suffix);
      }
    }
    for (const auto& [switchName, value] : kSwitches) {
      if (switchName == name) {
        return value;
      }
    }
    if (name == "ZELTemp") {
      return temp_;
    }
    if (name == "ZELVisNoGraphicalAPI") {
      return "1";
    }
    return std::nullopt;  // ZELDefaultEnvironment: assigned empty, which removes it
  }

  // Runs the set-up once with each variable as `before` says (undefined when
  // it does not say), then checks every variable in every view against the
  // rule: with the marker every variable is assigned; without it a defined
  // variable is kept, "ZELVisNoGraphicalAPI" is never assigned, and a defined
  // "ZELDefaultEnvironment" keeps all thirteen path variables as they are.
  void Run(bool marker, const std::map<std::string, Before>& before) {
    const std::vector<EnvironmentView>& views = EnvironmentViews();  // loads the runtimes first
    for (const std::string& name : kLibraryVariables) {
      SetEnv(name, std::nullopt);
    }
    for (const auto& [name, state] : before) {
      Arrange(name, state);
    }
    SetSearchPath({trees_.at(marker).bin});
    const auto stateOf = [&before](const std::string& name) {
      const auto found = before.find(name);
      return found != before.end() ? found->second : Before::kUndefined;
    };
    const bool keep = !marker;
    const bool defaultEnvironmentKept = keep && stateOf("ZELDefaultEnvironment") != Before::kUndefined;

    Snapshot();

    TOVInitEnvLibrary library;
    ASSERT_EQ(library.InitializeEnvironment(), 1);

    ExpectOnlyLibraryVariablesChanged();
    for (const std::string& name : kLibraryVariables) {
      const Before state = stateOf(name);
      const bool left = (keep && state != Before::kUndefined) || (defaultEnvironmentKept && IsPathVariable(name)) ||
                        (name == "ZELVisNoGraphicalAPI" && !marker);
      const std::optional<std::string> expected = left ? Held(name, state) : Assigned(name, marker);
      for (const EnvironmentView& view : views) {
        const std::optional<std::string> value = view.read(name);
        // No C runtime's _putenv can define an empty value, so a runtime's
        // table holds an empty variable that was left alone only if it copied
        // the block after the test defined it there (Wine's runtimes do so
        // whenever their _putenv runs).
        if (left && state == Before::kEmpty && &view != &views.front() && !value) {
          continue;
        }
        EXPECT_EQ(value, expected) << name << " " << Describe(state) << ", read through " << view.name;
      }
    }
  }

  std::map<bool, InstallTree> trees_;
  std::map<bool, std::vector<std::string>> roots_;
};

// Each of the variables alone undefined, empty or with a user value, the
// others undefined, with the marker and without.
TEST_F(AssignmentRuleTest, EachVariableIsAssignedOrKeptByTheRule) {
  for (const bool marker : {true, false}) {
    for (const std::string& name : kLibraryVariables) {
      for (const Before before : {Before::kUndefined, Before::kEmpty, Before::kUserValue}) {
        SCOPED_TRACE(std::string(marker ? "marker present (assign)" : "marker absent (keep)") + ", " + name + " " +
                     Describe(before));
        Run(marker, {{name, before}});
      }
    }
  }
}

// Without the marker, a defined "ZELDefaultEnvironment" keeps every path
// variable as it is, undefined or holding the user's value; undefined, it lets
// the undefined path variables be assigned.
TEST_F(AssignmentRuleTest, WithoutTheMarkerTheUsersDefaultEnvironmentKeepsThePathVariables) {
  for (const Before defaultEnvironment : {Before::kUndefined, Before::kEmpty, Before::kUserValue}) {
    for (const Before paths : {Before::kUndefined, Before::kUserValue}) {
      SCOPED_TRACE(std::string("ZELDefaultEnvironment ") + Describe(defaultEnvironment) + ", path variables " +
                   Describe(paths));
      std::map<std::string, Before> before = {{"ZELDefaultEnvironment", defaultEnvironment}};
      for (const auto& row : kPathVariableSuffixes) {
        before[row.first] = paths;
      }
      Run(false, before);
    }
  }
}

TEST_F(EnvironmentSetupTest, LegacyLocaleTurnsTheDefaultLocaleSwitchOff) {
  const InstallTree tree = TwoRootTree(true);
  SetSearchPath({tree.bin});
  struct Case {
    const char* name;
    std::optional<std::string> legacy;
    const char* expected;
  };
  const Case cases[] = {{"undefined", std::nullopt, "TRUE"}, {"0", "0", "FALSE"}, {"NO", "NO", "FALSE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEnv("QUBSysNLSCoreLegacy", c.legacy);
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), 1);
    EXPECT_EQ(GetEnv("KREN_USE_DEFAULT_LCID"), c.expected);
  }
}

TEST_F(EnvironmentSetupTest, WithoutTempNothingIsAssignedUntilItIsDefined) {
  const InstallTree tree = TwoRootTree(true);
  SetSearchPath({tree.bin});
  SetEnv("TEMP", std::nullopt);
  const auto withoutTemp = EnvironmentSnapshot();

  TOVInitEnvLibrary library;
  EXPECT_EQ(library.InitializeEnvironment(), 0);
  EXPECT_EQ(library.EnvironmentIsInitialized(), 0);
  EXPECT_EQ(EnvironmentSnapshot(), withoutTemp);

  SetEnv("TEMP", temp_);
  EXPECT_EQ(library.InitializeEnvironment(), 1);
  EXPECT_EQ(library.EnvironmentIsInitialized(), 1);
  EXPECT_EQ(GetEnv("ZELTemp"), temp_);
  ExpectPathVariables(TwoRoots());

  // Once prepared, a call looks at nothing and assigns nothing.
  SetEnv("TEMP", std::nullopt);
  SetEnv("QUBDebugBreakOff", "NO");
  SetEnv("ZELInstallPath", std::nullopt);
  const auto prepared = EnvironmentSnapshot();
  EXPECT_EQ(library.InitializeEnvironment(), 1);
  EXPECT_EQ(EnvironmentSnapshot(), prepared);
}

TEST_F(EnvironmentSetupTest, TempIsCutTo1023Characters) {
  const InstallTree tree = TwoRootTree(true);
  SetSearchPath({tree.bin});
  for (const std::size_t length : {1023u, 1024u, 30000u}) {
    SCOPED_TRACE(length);
    const std::string temp = "C:\\" + std::string(length - 3, 't');
    SetEnv("TEMP", temp);
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), 1);
    EXPECT_EQ(GetEnv("ZELTemp"), temp.substr(0, 1023));
  }
}

TEST_F(EnvironmentSetupTest, AFreshLoadStartsAgain) {
  const InstallTree tree = TwoRootTree(true);
  SetSearchPath({tree.bin});
  {
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), 1);
  }
  SetEnv("QUBDebugBreakOff", "NO");
  TOVInitEnvLibrary library;
  EXPECT_EQ(library.EnvironmentIsInitialized(), 0);
  EXPECT_EQ(library.InitializeEnvironment(), 1);
  EXPECT_EQ(GetEnv("QUBDebugBreakOff"), "YES");
}

TEST_F(EnvironmentSetupTest, WithoutConfigurationTheAnchorsRuntimeDirectoryIsTheRoot) {
  const InstallTree tree = MakeInstallTree(directory_.Path(), true, std::nullopt);
  SetSearchPath({tree.bin});
  TOVInitEnvLibrary library;
  EXPECT_EQ(library.InitializeEnvironment(), 1);
  const std::string fallback = CorePath(tree.bin) + "\\..\\..";
  EXPECT_EQ(GetEnv("ZELInstallPath"), fallback);
  EXPECT_EQ(GetEnv("ZELDllPath"), fallback + "\\code\\bin");
  ExpectPathVariables({fallback});
}

TEST_F(EnvironmentSetupTest, AConfigurationWithoutRootsRemovesThePathVariables) {
  const InstallTree tree = MakeInstallTree(directory_.Path(), true, "header only\n");
  SetSearchPath({tree.bin});
  for (const auto& row : kPathVariableSuffixes) {
    Define(row.first, "user");
  }
  TOVInitEnvLibrary library;
  EXPECT_EQ(library.InitializeEnvironment(), 1);
  for (const auto& row : kPathVariableSuffixes) {
    EXPECT_EQ(GetEnv(row.first), std::nullopt) << row.first;
  }
}

TEST_F(EnvironmentSetupTest, AMarkerInTheCurrentDirectoryDoesNotCount) {
  const InstallTree tree = TwoRootTree(false);
  SetSearchPath({tree.bin});
  const TemporaryDirectory current;
  Touch(current.Path() / "VorlanBrioInstall.dll");
  const ScopedCurrentDirectory inCurrent(current.Path());
  Define("QUBDebugBreakOff", "NO");

  TOVInitEnvLibrary library;
  EXPECT_EQ(library.InitializeEnvironment(), 1);
  EXPECT_EQ(GetEnv("QUBDebugBreakOff"), "NO");
  EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), std::nullopt);
}

}  // namespace
