// tovhost --explain where a support engineer needs it most: a library that
// cannot be loaded for a missing import, a host whose own folder holds the
// anchor, and installations that shadow each other on the search path. Each
// runs a copy of the tool in a child process, on trees in temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ToolRun.h"

namespace tovtest {
namespace {

using nlohmann::json;

// A path as the tool takes it from the platform (a search's place, a path
// found by the loader's rules, an option): natively with "/" as it is.
std::string LoaderPath(const fs::path& path) {
#if defined(_WIN32)
  return fs::path(path).make_preferred().u8string();
#else
  return path.string();
#endif
}

// A configuration whose one root is the installation's own, which exists: the
// installation under `root` gives nothing to report.
std::string OwnRoot(const fs::path& root) { return "header\n" + CorePath(root / "Inst") + "\n"; }

// The built library copied into a folder of its own, as an installation lays
// it out. Natively it is linked with its installed run path, "$ORIGIN"
// (cmake/Packaging.cmake), so that the loader looks for the closed libraries
// beside the copy and not in the build.
void CopyLibrary(const fs::path& directory) {
  fs::copy_file(LibraryBesideExecutable("TOVInitEnv"), directory / tovhost::SharedLibraryFileName("TOVInitEnv"));
}

class DiagnosisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnv("TEMP", tovhost::NarrowPath(TemporaryRoot()));
    for (const std::string& name : kLibraryVariables) {
      SetEnv(name, std::nullopt);
    }
    // A copy of the tool in a folder of its own, away from the stand-ins
    // beside the test programs, which the loader would otherwise find in the
    // executable's folder.
    tool_ = root_.Path() / "tool" / ToolBesideTests().filename();
    fs::create_directories(tool_.parent_path());
    fs::copy_file(ToolBesideTests(), tool_);
  }
  // --explain --json against the library of this build, and the exit status.
  json Explain(const std::vector<std::string>& more, int expectedStatus) {
    std::vector<std::string> arguments = {"--explain", "--json", "--library",
                                          tovhost::NarrowPath(LibraryBesideExecutable("TOVInitEnv"))};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunJson(tool_, arguments, expectedStatus);
  }

  EnvironmentGuard environment_;
  TemporaryDirectory root_;
  fs::path tool_;
};

TEST_F(DiagnosisTest, EachMissingClosedLibraryIsNamedAfterTheExplanation) {
  struct Case {
    const char* missing;
    const char* present;
  };
  for (const Case& c : {Case{"ZELSysTS", "mmgr"}, Case{"mmgr", "ZELSysTS"}}) {
    SCOPED_TRACE(c.missing);
    const TemporaryDirectory folder(root_.Path());
    const fs::path lib = folder.Path() / "lib";
    fs::create_directories(lib);
    CopyLibrary(lib);
    fs::copy_file(LibraryBesideExecutable(c.present), lib / tovhost::SharedLibraryFileName(c.present));
    const InstallTree tree = MakeInstallTree(folder.Path(), true, std::nullopt);
    SetSearchPath({tree.bin});
    const std::string library = tovhost::NarrowPath(lib / tovhost::SharedLibraryFileName("TOVInitEnv"));

    const json report = RunJson(tool_, {"--explain", "--json", "--library", library}, 2);
    EXPECT_EQ(report["explanation"]["anchor"]["found"], JsonPath(tree.bin / "KRENBrio.dll"));
    EXPECT_FALSE(report["explanation"]["variables"].empty());
    EXPECT_TRUE(report["run"].is_null());
    const json& imports = report["loadError"]["imports"];
    bool sawMissing = false;
    bool sawPresent = false;
    bool sawSystem = false;
    for (const json& imported : imports) {
      const std::string name = imported["name"];
      if (name == tovhost::SharedLibraryFileName(c.missing)) {
        sawMissing = true;
        EXPECT_TRUE(imported["foundAt"].is_null()) << imported.dump();
      } else if (name == tovhost::SharedLibraryFileName(c.present)) {
        sawPresent = true;
        EXPECT_EQ(imported["foundAt"], LoaderPath(lib / name));
      } else {
        // The system's own libraries (KERNEL32 and msvcrt, or the C and C++
        // libraries) are where the loader finds them.
        sawSystem = true;
        EXPECT_FALSE(imported["foundAt"].is_null()) << imported.dump();
      }
    }
    EXPECT_TRUE(sawMissing && sawPresent && sawSystem) << imports.dump();

    // For a host's process too: its loader would not find it either, read
    // from the library's import table without loading it.
    Touch(tree.bin / "host.exe");
    const json forHost = RunJson(
        tool_, {"--explain", "--json", "--host-exe", tovhost::NarrowPath(tree.bin / "host.exe"), "--library", library},
        2);
    EXPECT_EQ(forHost["explanation"]["verdict"]["code"], "libraryNotLoadable");
    EXPECT_NE(
        forHost["explanation"]["verdict"]["message"].get<std::string>().find(tovhost::SharedLibraryFileName(c.missing)),
        std::string::npos)
        << forHost["explanation"]["verdict"].dump();
    EXPECT_TRUE(forHost["run"].is_null());

    // The text names it too, after the explanation.
    const ToolRun text = RunTool(tool_, {"--explain", "--library", library});
    EXPECT_EQ(text.status, 2);
    const std::size_t anchor = text.output.find("anchor: KRENBrio.dll");
    const std::size_t missing = text.output.find("    " + tovhost::SharedLibraryFileName(c.missing) + " ");
    EXPECT_NE(anchor, std::string::npos) << text.output;
    ASSERT_NE(missing, std::string::npos) << text.output;
    EXPECT_LT(anchor, missing);
    const std::string line = text.output.substr(missing, text.output.find('\n', missing) - missing);
    EXPECT_NE(line.find("MISSING"), std::string::npos) << line;
  }
}

#if defined(_WIN32)
// An import is looked for on "PATH" as the command shell reads it: quotes
// keep a ";" inside an entry.
TEST_F(DiagnosisTest, AnImportOnAQuotedPathEntryIsFound) {
  // The memory manager is missing, so that the library does not load and its
  // imports are looked for; the system layer lies only in a folder whose
  // name holds a ";", quoted on PATH.
  const fs::path lib = root_.Path() / "lib";
  const fs::path other = root_.Path() / "a;b";
  fs::create_directories(lib);
  fs::create_directories(other);
  CopyLibrary(lib);
  const std::string systemLayer = tovhost::SharedLibraryFileName("ZELSysTS");
  fs::copy_file(LibraryBesideExecutable("ZELSysTS"), other / systemLayer);
  SetSearchPath({});
  SetEnv("PATH", "\"" + tovhost::NarrowPath(other) + "\"");
  const std::string library = tovhost::NarrowPath(lib / tovhost::SharedLibraryFileName("TOVInitEnv"));

  const json report = RunJson(tool_, {"--explain", "--json", "--library", library}, 2);
  const json& imports = report["loadError"]["imports"];
  const auto found = std::find_if(imports.begin(), imports.end(),
                                  [&systemLayer](const json& imported) { return imported["name"] == systemLayer; });
  ASSERT_NE(found, imports.end()) << imports.dump();
  EXPECT_EQ((*found)["foundAt"], LoaderPath(other / systemLayer));
}
#endif

TEST_F(DiagnosisTest, AHostExecutablesFolderIsSearchedFirst) {
  // The installation's libraries beside the host only: not on PATH, not
  // beside the tool.
  const InstallTree tree = MakeInstallTree(root_.Path(), true, std::nullopt);
  const fs::path host = tree.bin / "host.exe";
  Touch(host);
  const fs::path empty = root_.Path() / "empty";
  fs::create_directories(empty);
  SetSearchPath({empty});

  const json here = Explain({}, 2);
  EXPECT_EQ(here["explanation"]["anchor"]["status"], "notFound");
  EXPECT_EQ(here["explanation"]["verdict"]["code"], "anchorNotUsable");
  EXPECT_TRUE(here["explanation"]["hostExecutable"].is_null());

  // Found beside the host, with no configuration: the fallback root, an error.
  const json report = Explain({"--host-exe", tovhost::NarrowPath(host)}, 2);
  EXPECT_EQ(report["explanation"]["verdict"]["code"], "configurationMissing");
  const json& explanation = report["explanation"];
  EXPECT_EQ(explanation["hostExecutable"], LoaderPath(host));
  for (const char* search : {"marker", "anchor"}) {
    SCOPED_TRACE(search);
    const json& steps = explanation[search]["steps"];
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0]["place"], "executableDirectory");
    EXPECT_EQ(steps[0]["directory"], LoaderPath(tree.bin));
    EXPECT_EQ(steps[0]["outcome"], "found");
  }
  EXPECT_EQ(explanation["anchor"]["found"], JsonPath(tree.bin / "KRENBrio.dll"));
  EXPECT_EQ(explanation["mode"], "assign");
  EXPECT_EQ(VariableOf(report, "ZELInstallPath")["predicted"], JsonPath(tree.bin) + "\\..\\..");  // the fallback root
  // Run here, the library would not find what the host finds.
  EXPECT_TRUE(report["run"].is_null());

  const ToolRun missing = RunTool(tool_, {"--explain", "--host-exe", tovhost::NarrowPath(root_.Path() / "none.exe")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.output.empty()) << missing.output;
}

TEST_F(DiagnosisTest, ACopyLaterOnTheSearchPathIsListedAsShadowed) {
  const InstallTree old = MakeInstallTree(root_.Path() / "old", true, OwnRoot(root_.Path() / "old"));
  const InstallTree current = MakeInstallTree(root_.Path() / "new", true, OwnRoot(root_.Path() / "new"));
  // The shadowed copy last, where a search that took the last hit for the
  // first would use it; and the first folder again after it, as PATH often
  // has it: the same file, no third copy.
  for (const std::vector<fs::path>& path :
       {std::vector<fs::path>{old.bin, current.bin}, {old.bin, current.bin, old.bin}}) {
    SCOPED_TRACE(path.size());
    SetSearchPath(path);
    const json report = Explain({}, 1);  // the shadowed copies: a warning
    for (const char* search : {"marker", "anchor"}) {
      SCOPED_TRACE(search);
      const json& found = report["explanation"][search];
      const std::string file = found["file"];
      const json& copies = found["copies"];
      ASSERT_EQ(copies.size(), 2u) << found.dump();
      EXPECT_EQ(copies[0]["path"], JsonPath(old.bin / file));
      EXPECT_EQ(copies[0]["used"], true);
      EXPECT_TRUE(copies[0]["shadowedBy"].is_null());
      EXPECT_EQ(copies[1]["path"], JsonPath(current.bin / file));
      EXPECT_EQ(copies[1]["used"], false);
      EXPECT_EQ(copies[1]["shadowedBy"], copies[0]["path"]);
      // The library still stops at the first: the search's own steps end there.
      EXPECT_EQ(found["steps"].back()["directory"], LoaderPath(old.bin));
    }
    // The layout, and so the configuration, is the used copy's.
    EXPECT_EQ(VariableOf(report, "ZELInstallPath")["predicted"], JsonPath(root_.Path() / "old" / "Inst" / "P"))
        << report.dump();
    const std::vector<std::string> codes = WarningCodes(report["explanation"]);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "copiesShadowed"), 2);
    EXPECT_FALSE(HasWarning(report["explanation"], "markerAndAnchorInDifferentInstallations"));
    EXPECT_TRUE(report["differences"].empty()) << report["differences"].dump();
  }

  // One copy only: listed, used, and no warning; so too when its folder is
  // named a second time in another form.
  for (const std::vector<fs::path>& path :
       {std::vector<fs::path>{current.bin}, {current.bin, current.bin.parent_path() / ".." / "code" / "bin"}}) {
    SCOPED_TRACE(path.size());
    SetSearchPath(path);
    const json single = Explain({}, 0);
    ASSERT_EQ(single["explanation"]["anchor"]["copies"].size(), 1u) << single["explanation"]["anchor"].dump();
    EXPECT_EQ(single["explanation"]["anchor"]["copies"][0]["path"], JsonPath(current.bin / "KRENBrio.dll"));
    EXPECT_EQ(single["explanation"]["anchor"]["copies"][0]["used"], true);
    EXPECT_FALSE(HasWarning(single["explanation"], "copiesShadowed"));
  }
}

#if !defined(_WIN32)
// A copy at a path that has no form the library takes (a folder named with a
// backslash) is listed by its folder and the file's name.
TEST_F(DiagnosisTest, ACopyWithoutALibraryFormIsListedByItsFolder) {
  const InstallTree current = MakeInstallTree(root_.Path() / "new", true, OwnRoot(root_.Path() / "new"));
  const fs::path odd = root_.Path() / "back\\slash";
  fs::create_directories(odd);
  Touch(odd / "KRENBrio.dll");
  SetSearchPath({current.bin, odd});
  const json report = Explain({}, 1);  // the shadowed copy: a warning
  const json& copies = report["explanation"]["anchor"]["copies"];
  ASSERT_EQ(copies.size(), 2u) << copies.dump();
  EXPECT_EQ(copies[1]["path"], CorePath(odd / "KRENBrio.dll"));
  EXPECT_EQ(copies[1]["shadowedBy"], JsonPath(current.bin / "KRENBrio.dll"));
}
#endif

TEST_F(DiagnosisTest, AMarkerFromAnotherInstallationIsWarnedOf) {
  struct Case {
    const char* name;
    const char* markerPlatform;  ///< the marker's installation, under root/marker or root/anchor
    bool markerBesideAnchor;     ///< in the anchor's install root
    bool warned;
  };
  const Case cases[] = {
      {"same folder", "P", true, false},
      {"same install root, another platform folder", "Q", true, false},
      {"another install root", "P", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory folder(root_.Path());
    const InstallTree anchor = MakeInstallTree(folder.Path() / "anchor", false, OwnRoot(folder.Path() / "anchor"));
    const InstallTree marker = MakeInstallTree(folder.Path() / (c.markerBesideAnchor ? "anchor" : "marker"), true,
                                               std::nullopt, c.markerPlatform);
    if (marker.bin != anchor.bin) {
      fs::remove(marker.bin / "KRENBrio.dll");
    }
    SetSearchPath(marker.bin == anchor.bin ? std::vector<fs::path>{anchor.bin}
                                           : std::vector<fs::path>{anchor.bin, marker.bin});

    const json report = Explain({}, c.warned ? 1 : 0);
    EXPECT_EQ(report["explanation"]["mode"], "assign");
    EXPECT_EQ(HasWarning(report["explanation"], "markerAndAnchorInDifferentInstallations"), c.warned)
        << report["explanation"]["warnings"].dump();
  }
}

}  // namespace
}  // namespace tovtest
