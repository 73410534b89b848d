// The environment set-up through the real library, loaded fresh for each
// test, against the real process environment and a temporary install tree on
// the real library search path.
#include <gtest/gtest.h>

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

TEST_F(EnvironmentSetupTest, WithoutTheMarkerTheUsersDefaultEnvironmentKeepsThePathVariables) {
  const InstallTree tree = TwoRootTree(false);
  SetSearchPath({tree.bin});
  Define("ZELDefaultEnvironment", "D:\\user.env");
  Snapshot();

  TOVInitEnvLibrary library;
  EXPECT_EQ(library.InitializeEnvironment(), 1);

  EXPECT_EQ(GetEnv("ZELDefaultEnvironment"), "D:\\user.env");
  for (const auto& row : kPathVariableSuffixes) {
    EXPECT_EQ(GetEnv(row.first), std::nullopt) << row.first;
  }
  EXPECT_EQ(GetEnv("ZELTemp"), temp_);
  for (const auto& [name, value] : kSwitches) {
    EXPECT_EQ(GetEnv(name), value) << name;
  }
  EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), std::nullopt);
  ExpectOnlyLibraryVariablesChanged();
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
