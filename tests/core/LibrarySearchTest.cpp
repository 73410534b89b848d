// The one library search, on the real file system of a temporary folder: the
// order of "PATH", what is skipped and what is told, every copy, and another
// executable's folder first. On Windows the fixed folders come before "PATH"
// and hold no file of the test's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "HostModule.h"
#include "TestSupport.h"
#include "core/Limits.h"
#include "environment/LibrarySearch.h"
#include "environment/SetupObserver.h"

namespace {

using namespace tovtest;
using tov::platform::SearchStep;
using Outcome = SearchStep::Outcome;

constexpr const char* kName = "tov_search_probe.dll";

#if defined(_WIN32)
constexpr char kSeparator = ';';
#else
constexpr char kSeparator = ':';
#endif

// A step as the test keeps it: its texts live only while it is told.
struct Kept {
  SearchStep::Place place;
  std::size_t entry;
  std::string directory;
  Outcome outcome;
  std::wstring path;
};
Kept Keep(const SearchStep& step) {
  return {step.place, step.entry, tov::platform::DisplayPath(step.directory), step.outcome, std::wstring(step.path)};
}

// The library's form of a path: wide, "\"-separated.
std::wstring LibraryForm(const fs::path& path) {
  std::wstring wide = path.wstring();
  for (wchar_t& c : wide) {
    c = c == L'/' ? L'\\' : c;
  }
  return wide;
}

class LibrarySearchTest : public ::testing::Test {
 protected:
  LibrarySearchTest() {
    for (const char* folder : {"a", "b", "d", "e"}) {
      fs::create_directory(root_.Path() / folder);
    }
    Touch(root_.Path() / "a" / kName);
    Touch(root_.Path() / "b" / kName);
    fs::create_directory(root_.Path() / "d" / kName);  // a directory of the name
  }

  // "{x}" in an entry stands for the folder x of the temporary root.
  std::string Entry(const std::string& text) const {
    if (text.size() >= 3 && text.front() == '{') {
      const std::size_t close = text.find('}');
      return tovhost::NarrowPath(root_.Path() / text.substr(1, close - 1)) + text.substr(close + 1);
    }
    return text;
  }

  EnvironmentGuard environment_;
  TemporaryDirectory root_;
};

TEST_F(LibrarySearchTest, WalksThePlacesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> path;
    bool everyCopy;
    std::vector<Outcome> told;         // the "PATH" entries' outcomes, in order
    std::optional<const char*> found;  // the folder of the result
  };
  const Case cases[] = {
      {"the first hit ends the search", {"{a}", "{b}"}, false, {Outcome::kFound}, "a"},
      {"every copy is told, the first is the result", {"{a}", "{b}"}, true, {Outcome::kFound, Outcome::kFound}, "a"},
      {"a directory of the name hides nothing", {"{d}", "{b}"}, false, {Outcome::kDirectory, Outcome::kFound}, "b"},
      {"an empty and a relative entry are skipped",
       {"", "a", "{b}"},
       false,
       {Outcome::kEmptyEntry, Outcome::kRelativeEntry, Outcome::kFound},
       "b"},
      {"nothing there", {"{e}", "{d}"}, false, {Outcome::kAbsent, Outcome::kDirectory}, std::nullopt},
      {"steps are resolved by their text", {"{e}/../a"}, false, {Outcome::kFound}, "a"},
      {"empty and \".\" components: the hit's path is canonical", {"{a}//./"}, false, {Outcome::kFound}, "a"},
      {"an entry longer than any path names nothing",
       {"{e}/" + std::string(5000, 'x'), "{a}"},
       false,
       {Outcome::kAbsent, Outcome::kFound},
       "a"},
  };
  // The relative entry "a" would name a folder that holds the file.
  const fs::path workingDirectory = fs::current_path();
  fs::current_path(root_.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    for (std::size_t i = 0; i < c.path.size(); ++i) {
      path += (i == 0 ? "" : std::string(1, kSeparator)) + Entry(c.path[i]);
    }
    SetEnv("PATH", path);
    tov::platform::SearchScope scope;
    scope.everyCopy = c.everyCopy;
    std::vector<Kept> steps;
    const tov::platform::SearchResult result = tov::SearchLibrary(
        kName, [&steps](const SearchStep& step) { steps.push_back(Keep(step)); }, scope);

    std::vector<Outcome> told;
    for (const Kept& step : steps) {
      if (step.place != SearchStep::Place::kPathEntry) {
        EXPECT_NE(step.outcome, Outcome::kFound) << step.directory;
        continue;
      }
      EXPECT_EQ(step.entry, told.size() + 1);
      told.push_back(step.outcome);
      const std::optional<std::string> folder =
          step.outcome == Outcome::kFound ? std::optional<std::string>(c.path[told.size() - 1]) : std::nullopt;
      // A hit is told with its full path, as the result gives it.
      if (folder) {
        const std::string name = *folder == "{e}/../a" ? "a" : folder->substr(1, 1);
        EXPECT_EQ(step.path, LibraryForm(root_.Path() / name / kName));
      } else {
        EXPECT_TRUE(step.path.empty());
      }
    }
    EXPECT_EQ(told, c.told);
    if (c.found) {
      EXPECT_EQ(result.status, tov::platform::SearchStatus::kFound);
      EXPECT_EQ(result.path, LibraryForm(root_.Path() / *c.found / kName));
    } else {
      EXPECT_EQ(result.status, tov::platform::SearchStatus::kNotFound);
      EXPECT_TRUE(result.path.empty());
    }
  }
  fs::current_path(workingDirectory);
}

// A tool's scope puts another executable's folder first, in place of this
// process's: its copy wins over the one on "PATH".
TEST_F(LibrarySearchTest, ScopeSearchesAnotherExecutablesFolderFirst) {
  SetSearchPath({root_.Path() / "a"});
  tov::platform::SearchScope scope;
  scope.executableDirectory = (root_.Path() / "b").native();
  std::vector<Kept> steps;
  const tov::platform::SearchResult result = tov::SearchLibrary(
      kName, [&steps](const SearchStep& step) { steps.push_back(Keep(step)); }, scope);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].place, SearchStep::Place::kExecutableDirectory);
  EXPECT_EQ(steps[0].outcome, Outcome::kFound);
  EXPECT_EQ(result.path, LibraryForm(root_.Path() / "b" / kName));

  // Without it the same search finds the copy on "PATH".
  EXPECT_EQ(tov::SearchLibrary(kName, tov::NoObserver()).path, LibraryForm(root_.Path() / "a" / kName));
}

#if defined(_WIN32)
// The executable's own folder is the first place, and a copy there ends the
// search before the system folders and "PATH" are asked. The copy has a name
// of its own: the other tests run beside this one and find nothing there.
TEST_F(LibrarySearchTest, ACopyBesideTheExecutableEndsTheSearch) {
  constexpr const char* kBeside = "tov_search_beside_executable.dll";
  const fs::path copy = tovhost::ExecutablePath().parent_path() / kBeside;
  Touch(copy);
  struct Removed {
    fs::path file;
    ~Removed() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } removed{copy};
  Touch(root_.Path() / "a" / kBeside);
  SetSearchPath({root_.Path() / "a"});
  std::vector<Kept> steps;
  const tov::platform::SearchResult result =
      tov::SearchLibrary(kBeside, [&steps](const SearchStep& step) { steps.push_back(Keep(step)); });
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].place, SearchStep::Place::kExecutableDirectory);
  EXPECT_EQ(steps[0].outcome, Outcome::kFound);
  EXPECT_EQ(result.path, LibraryForm(copy));
}
#endif

#if !defined(_WIN32)
// A folder below `folder` in which kName has a path of `length` bytes: folders of
// up to 200 characters, down to the length wanted.
fs::path FolderForPathOfLength(fs::path folder, std::size_t length) {
  const std::size_t fixed = folder.native().size() + 1 + std::string(kName).size();
  EXPECT_LT(fixed + 2, length);
  for (std::size_t left = length - fixed; left > 0;) {
    std::size_t part = std::min<std::size_t>(200, left - 1);
    if (left - (part + 1) == 1) {
      --part;  // no folder has a name of no character
    }
    folder /= std::string(part, 'x');
    left -= part + 1;
  }
  EXPECT_EQ((folder / kName).native().size(), length);
  return folder;
}

// The search buffer holds 1023 characters: a path of exactly that length is
// given, one more is found but too long. The file system takes a path of
// PATH_MAX - 1 bytes: a file there is found (too long for the search
// buffer); one byte more names no file (none can be made there), and the
// search asks nothing about it.
TEST_F(LibrarySearchTest, APathIsGivenOnlyWhereItFitsTheSearchBuffer) {
  struct Case {
    const char* name;
    std::size_t length;
    tov::platform::SearchStatus status;
  };
  const Case cases[] = {
      {"buffer, exact fit", tov::kSearchPathLimit - 1, tov::platform::SearchStatus::kFound},
      {"buffer, one over", tov::kSearchPathLimit, tov::platform::SearchStatus::kTooLong},
      {"file system, exact fit", PATH_MAX - 1, tov::platform::SearchStatus::kTooLong},
      {"file system, one over", PATH_MAX, tov::platform::SearchStatus::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = FolderForPathOfLength(root_.Path() / c.name, c.length);
    fs::create_directories(folder);
    if (c.status != tov::platform::SearchStatus::kNotFound) {
      Touch(folder / kName);
    }
    SetSearchPath({folder});
    const tov::platform::SearchResult result = tov::SearchLibrary(kName, tov::NoObserver());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.path.empty(), c.status != tov::platform::SearchStatus::kFound);
  }
}

// ".." takes away the component before it by its text, as Windows reads a
// path, even where that component is a symbolic link: the file system alone
// would go to the parent of the link's target, which holds no copy here.
TEST_F(LibrarySearchTest, DotDotTakesAwayASymbolicLinkByItsText) {
  fs::create_directories(root_.Path() / "far" / "deep");
  fs::create_directory_symlink(root_.Path() / "far" / "deep", root_.Path() / "link");
  ASSERT_FALSE(fs::exists(root_.Path() / "far" / "a" / kName));
  SetEnv("PATH", Entry("{link}/../a"));
  const tov::platform::SearchResult result = tov::SearchLibrary(kName, tov::NoObserver());
  EXPECT_EQ(result.status, tov::platform::SearchStatus::kFound);
  EXPECT_EQ(result.path, LibraryForm(root_.Path() / "a" / kName));
}

// A directory longer as written than any path the file system takes is asked
// about in its canonical form, which fits.
TEST_F(LibrarySearchTest, AnEntryTooLongAsWrittenIsAskedAboutResolved) {
  std::string entry = Entry("{a}");
  while (entry.size() <= PATH_MAX) {
    entry += "/.";
  }
  SetEnv("PATH", entry);
  const tov::platform::SearchResult result = tov::SearchLibrary(kName, tov::NoObserver());
  EXPECT_EQ(result.status, tov::platform::SearchStatus::kFound);
  EXPECT_EQ(result.path, LibraryForm(root_.Path() / "a" / kName));
}

// A name that holds "\" has no Windows form: it would be split where the
// file system does not split it.
TEST_F(LibrarySearchTest, AFileWithoutAWindowsFormIsNotConvertible) {
  const fs::path folder = root_.Path() / "back\\slash";
  fs::create_directory(folder);
  Touch(folder / kName);
  SetSearchPath({folder, root_.Path() / "a"});
  const tov::platform::SearchResult result = tov::SearchLibrary(kName, tov::NoObserver());
  EXPECT_EQ(result.status, tov::platform::SearchStatus::kNotConvertible);
  EXPECT_TRUE(result.path.empty());
}
#endif

}  // namespace
