// The fixture of the tests that run the environment set-up through the real
// library: the library's variables cleared, "TEMP" defined, the whole
// environment restored afterwards, and a temporary directory for install trees.
#ifndef TOVINITENV_TESTS_SETUPFIXTURE_H
#define TOVINITENV_TESTS_SETUPFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"

namespace tovtest {

inline const std::vector<std::pair<std::string, std::string>> kSwitches = {
    {"QUBSysIRManagementActivation", "NO"},
    {"KREN_USE_DEFAULT_LCID", "TRUE"},
    {"QUBDebugBreakOff", "YES"},
    {"ZELForceNotCertifiedGraphics", "YES"},
    {"ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", "TRUE"},
    {"ICM_DO_NOT_CREATE_PROTOCOL", "TRUE"},
};

// The value a path variable must hold for these roots.
inline std::string Expected(const std::vector<std::string>& roots, const std::string& suffix) {
  std::string value;
  for (const std::string& root : roots) {
    if (!value.empty()) {
      value += ';';
    }
    value += (root + suffix).substr(0, 1023);
  }
  return value;
}

class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const fs::path& directory) : saved_(fs::current_path()) {
    fs::current_path(directory);
  }
  ~ScopedCurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

class SetupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : kLibraryVariables) {
      SetEnv(name, std::nullopt);
    }
    SetEnv("QUBSysNLSCoreLegacy", std::nullopt);
    SetEnv("TEMP", temp_);
  }

  // An installation listing the roots <dir>\Inst and <dir>\Ext.
  InstallTree TwoRootTree(bool withMarker) {
    inst_ = CorePath(directory_.Path() / "Inst");
    ext_ = CorePath(directory_.Path() / "Ext");
    return MakeInstallTree(directory_.Path(), withMarker, "TOVInitEnv roots\n" + inst_ + "\n" + ext_ + "\n");
  }
  std::vector<std::string> TwoRoots() const { return {inst_ + "\\P", ext_ + "\\P"}; }

  void ExpectPathVariables(const std::vector<std::string>& roots, const std::string& except = "") {
    for (const auto& [name, suffix] : kPathVariableSuffixes) {
      if (name != except) {
        EXPECT_EQ(GetEnv(name), Expected(roots, suffix)) << name;
      }
    }
  }

  // Nothing outside the library's own variables changed since Snapshot().
  void Snapshot() { before_ = EnvironmentSnapshot(); }
  // `setByTest` names a variable the test itself changed behind the C
  // runtime's back, which the check cannot judge.
  void ExpectOnlyLibraryVariablesChanged(const std::string& setByTest = "") {
    const std::map<std::string, std::string> after = EnvironmentSnapshot();
    const auto own = [&setByTest](const std::string& name) {
      return name == setByTest ||
             std::find(kLibraryVariables.begin(), kLibraryVariables.end(), name) != kLibraryVariables.end();
    };
    for (const auto& [name, value] : before_) {
      const auto now = after.find(name);
      if (!own(name) && (now == after.end() || now->second != value)) {
        ADD_FAILURE() << name << " changed: was \"" << value.substr(0, 200) << "\", now "
                      << (now == after.end() ? "undefined" : "\"" + now->second.substr(0, 200) + "\"");
      }
    }
    for (const auto& [name, value] : after) {
      if (!own(name) && before_.count(name) == 0) {
        ADD_FAILURE() << name << " appeared: \"" << value.substr(0, 200) << "\"";
      }
    }
  }

  void Define(const std::string& name, const std::string& value) { SetEnv(name, value); }

  EnvironmentGuard guard_;
  TemporaryDirectory directory_;
  std::string temp_ = CorePath(TemporaryRoot());
  std::string inst_;
  std::string ext_;
  std::map<std::string, std::string> before_;
};

}  // namespace tovtest

#endif
