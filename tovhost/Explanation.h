// Why each variable will have its value: the library's searches, the layout
// it derives, the configuration it reads and the rule that decides each
// variable, worked out by the library's own code before the library runs,
// with the values it will leave.
#ifndef TOVHOST_EXPLANATION_H
#define TOVHOST_EXPLANATION_H

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ConfigurationReading.h"
#include "Findings.h"
#include "LibraryRun.h"
#include "environment/Rules.h"
#include "environment/RuntimeRoots.h"
#include "platform/SearchTrace.h"

namespace tovhost {

/// A place on the search path that holds the file.
struct SearchCopy {
  std::string path;                       ///< for a person to read
  std::optional<std::string> shadowedBy;  ///< the copy used instead; nothing for the one used
};

/// One place a search looked at, kept after the search: its folder as a
/// person reads it (the step's own text lives only while it is told).
struct SearchPlaceShown {
  tov::platform::SearchStep::Place place;
  std::size_t entry;      ///< for a "PATH" entry, its position in "PATH", from 1
  std::string directory;  ///< as DisplayPath gives it
  tov::platform::SearchStep::Outcome outcome;
};

struct SearchExplanation {
  std::string fileName;
  std::vector<SearchPlaceShown> steps;  ///< in search order, up to the first hit
  std::vector<SearchCopy> copies;       ///< every place that holds the file, in search order
  tov::platform::SearchStatus status = tov::platform::SearchStatus::kNotFound;
  std::string found;       ///< the path found, for a person to read
  std::wstring foundPath;  ///< as the search returns it
};

struct LayoutExplanation {
  /// The narrow form of the anchor's path, if it has an exact one.
  std::optional<std::string> narrowPath;
  /// The short (8.3) form the layout was derived from, when the path itself
  /// has no exact narrow form.
  std::optional<std::string> shortForm;
  /// Why there is no layout: empty when there is one.
  std::string unusable;
  std::optional<tov::RuntimeLayout> layout;
};

/// What became of a variable, in the library's own words.
using tov::Action;
inline const char* ActionName(Action action) { return tov::NameOf(action); }

struct VariableExplanation {
  std::string name;
  std::optional<std::string> before;
  Action action = Action::kUntouched;
  /// The rule the library's own set-up applied, with what tovhost adds for
  /// a person (how many roots, how long a refused value, why the anchor is
  /// not usable).
  std::string rule;
  std::string ruleCode;                  ///< the same rule, stable, for programs
  std::optional<std::string> predicted;  ///< the value it will have after the set-up
  /// For a kept variable: the value the set-up would have given it, were it
  /// not defined (nothing when it would have been removed or refused).
  std::optional<std::string> wouldBe;
};

struct Explanation {
  /// The executable the searches were made for (--host-exe), when not this
  /// tool's own.
  std::optional<std::string> hostExecutable;
  bool tempDefined = false;
  SearchExplanation marker;
  bool keepMode = true;
  std::string modeReason;
  SearchExplanation anchor;
  std::optional<LayoutExplanation> layout;            ///< when the anchor was found
  std::optional<ConfigurationReading> configuration;  ///< when there is a layout
  bool fallback = false;                              ///< the fallback root stands for the unreadable file
  std::optional<tov::RuntimeRootList> roots;
  std::vector<VariableExplanation> variables;
  std::vector<Finding> findings;  ///< in the order they were found
  /// The folders of the root list that do not exist, as the list names them.
  std::vector<std::string> missingRootFolders;
};

/// Works out what the library will do in this process, as it stands now; or,
/// given another executable, in a process of that executable with this
/// environment (its folder is the first place both searches look at).
Explanation Explain(const std::optional<std::filesystem::path>& hostExecutable = std::nullopt);

/// The actions, for the report of the run.
Actions ActionsOf(const Explanation& explanation);

/// A written variable whose value after the run is not the predicted one.
struct Difference {
  std::string name;
  std::optional<std::string> predicted;
  std::optional<std::string> observed;
};
std::vector<Difference> Compare(const Explanation& explanation, const RunReport& report);

/// Everything found, in order: a library that cannot be loaded first (it
/// never starts its set-up), then what the explanation found, then a run that
/// left other values than the library's rules predict.
std::vector<Finding> FindingsOf(const Explanation& explanation, const RunReport& report,
                                const std::vector<Difference>& differences);

}  // namespace tovhost

#endif
