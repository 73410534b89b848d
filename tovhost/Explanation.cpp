#include "Explanation.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

#include "ConfigCheck.h"
#include "HostModule.h"
#include "HostText.h"
#include "Variables.h"
#include "environment/EnvironmentInitializer.h"
#include "environment/LibrarySearch.h"
#include "environment/Limits.h"
#include "environment/PathVariables.h"

namespace tovhost {
namespace {

using tov::platform::SearchStatus;

// A path's text as the platform compares paths: on Windows without regard to
// the case of ASCII letters (enough for folder names that PATH repeats in
// another case, and for the usual install folders); natively as it is.
template <typename Text>
Text Folded(Text text) {
#if defined(_WIN32)
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<typename Text::value_type>(c - 'A' + 'a');
    }
  }
#endif
  return text;
}

// Whether two paths as the search tells them name the same file.
bool SamePath(const std::string& a, const std::string& b) { return Folded(a) == Folded(b); }

// The search as the library makes it, and on past its first hit, so that a
// copy further down the search path, which the library never sees, is named
// too.
SearchExplanation ExplainSearch(const char* fileName, const tov::platform::SearchScope& scope) {
  SearchExplanation search;
  search.fileName = fileName;
  bool hit = false;
  const tov::platform::SearchResult result = tov::SearchLibrary(
      fileName,
      [&](const tov::platform::SearchStep& step) {
        if (!hit) {
          search.steps.push_back({step.place, step.entry, tov::platform::DisplayPath(step.directory), step.outcome});
        }
        if (step.outcome != tov::platform::SearchStep::Outcome::kFound) {
          return;
        }
        hit = true;
        // The file's full path as the search made it; a place that holds no
        // form of it that the library takes (too long, no wide form) is shown
        // by its folder. A folder named twice on the search path, in any form,
        // holds the same file, not a second copy.
        std::string path = DisplayWide(std::wstring(step.path));
        if (step.path.empty()) {
          path = tov::platform::DisplayPath(step.directory);
          std::replace(path.begin(), path.end(), '/', '\\');
          path += path.empty() || path.back() != '\\' ? "\\" : "";
          path += fileName;
        }
        const auto same = [&path](const SearchCopy& copy) { return SamePath(copy.path, path); };
        if (std::none_of(search.copies.begin(), search.copies.end(), same)) {
          search.copies.push_back({path, std::nullopt});
        }
      },
      scope);
  search.status = result.status;
  search.found = DisplayWide(result.path);
  search.foundPath = result.path;
  if (!search.copies.empty()) {
    for (std::size_t i = 1; i < search.copies.size(); ++i) {
      search.copies[i].shadowedBy = search.copies.front().path;
    }
  }
  return search;
}

void WarnOfShadowedCopies(const SearchExplanation& search, std::vector<Finding>& findings) {
  if (search.copies.size() < 2) {
    return;
  }
  std::string message = search.fileName + " is on the search path " + std::to_string(search.copies.size()) +
                        " times; only the first, " + search.copies.front().path + ", is used, not";
  for (std::size_t i = 1; i < search.copies.size(); ++i) {
    message += (i == 1 ? " " : ", ") + search.copies[i].path;
  }
  findings.push_back(MakeFinding("copiesShadowed", message,
                                 "remove the other copies from PATH, or put the folder of the one meant first"));
}

// The install root of a library that lies in <root>\<platform>\code\bin, as
// the layout takes it from the anchor: the folder three levels above the
// library's own. The marker is looked at the same way, as an installation
// puts it beside the anchor. Nothing when the path has fewer levels.
std::optional<std::wstring> InstallRootOf(const std::wstring& libraryPath) {
  std::size_t end = libraryPath.size();
  for (int level = 0; level < 4; ++level) {
    const std::size_t slash = end == 0 ? std::wstring::npos : libraryPath.rfind(L'\\', end - 1);
    if (slash == std::wstring::npos) {
      return std::nullopt;
    }
    end = slash;
  }
  return Folded(libraryPath.substr(0, end));
}

void WarnOfMixedInstallations(const Explanation& e, std::vector<Finding>& findings) {
  if (e.marker.status != SearchStatus::kFound || e.anchor.status != SearchStatus::kFound) {
    return;
  }
  const std::optional<std::wstring> markerRoot = InstallRootOf(e.marker.foundPath);
  const std::optional<std::wstring> anchorRoot = InstallRootOf(e.anchor.foundPath);
  if (markerRoot && anchorRoot && *markerRoot != *anchorRoot) {
    findings.push_back(MakeFinding(
        "markerAndAnchorInDifferentInstallations",
        std::string(tov::kInstallMarkerLibrary) + " (" + e.marker.found + ") and " + tov::kAnchorLibrary + " (" +
            e.anchor.found + ") lie in different installations: the mode comes from one, the layout from the other"));
  }
}

std::string AnchorUnusable(const SearchExplanation& anchor) {
  switch (anchor.status) {
    case SearchStatus::kNotFound:
      return std::string(tov::kAnchorLibrary) + " is not on the library search path";
    case SearchStatus::kTooLong:
      return "its path is longer than the library search takes (" +
             std::to_string(tov::platform::kSearchPathLimit - 1) + " characters)";
    case SearchStatus::kNotConvertible:
      return "its path has no form the library can read";
    case SearchStatus::kFound:
      break;
  }
  return std::string();
}

// Why the anchor gives no root list: not found, or no layout from its path.
std::string WhyAnchorUnusable(const Explanation& e) { return e.layout ? e.layout->unusable : AnchorUnusable(e.anchor); }

LayoutExplanation ExplainLayout(const std::wstring& anchorPath) {
  LayoutExplanation explained;
  const tov::NarrowConversion narrow = tov::ProcessNarrowConversion();
  explained.narrowPath = narrow.toNarrow(anchorPath);
  explained.layout = tov::DeriveRuntimeLayout(anchorPath, narrow);
  if (!explained.layout) {
    if (const std::optional<std::wstring> shortForm = tov::platform::ShortPathForm(anchorPath)) {
      if ((explained.layout = tov::DeriveRuntimeLayout(*shortForm, narrow))) {
        explained.shortForm = DisplayWide(*shortForm);
      }
    }
  }
  if (!explained.layout) {
    const std::wstring_view directory = std::wstring_view(anchorPath).substr(0, anchorPath.rfind(L'\\'));
    explained.unusable = std::count(directory.begin(), directory.end(), L'\\') < 3
                             ? "its folder has fewer than three levels above it, so no platform directory can be named"
                             : "its path has no exact form in the ANSI code page, nor a short form that has one";
  }
  return explained;
}

// The path variable of that name, or none.
const tov::PathVariable* PathVariableNamed(const std::string& name) {
  const auto found = std::find_if(tov::kPathVariables.begin(), tov::kPathVariables.end(),
                                  [&name](const tov::PathVariable& variable) { return name == variable.name; });
  return found != tov::kPathVariables.end() ? &*found : nullptr;
}

// Records the rule by which the library's own set-up decided each variable.
class DecisionRecorder final : public tov::SetupObserver {
 public:
  /// The set-up's searches then look as `scope` says (the host's folder).
  explicit DecisionRecorder(tov::platform::SearchScope scope) : scope_(std::move(scope)) {}
  tov::platform::SearchScope SearchScope() const override { return scope_; }
  void Decided(const tov::WrittenVariable& variable, tov::Rule rule) override {
    rules_[std::string(variable.name)] = rule;
  }
  std::optional<tov::Rule> RuleOf(const std::string& name) const {
    const auto found = rules_.find(name);
    return found != rules_.end() ? std::optional<tov::Rule>(found->second) : std::nullopt;
  }

 private:
  tov::platform::SearchScope scope_;
  std::map<std::string, tov::Rule> rules_;
};

// The rule's words, with what the explanation knows beside them: how many
// roots there are, how long a refused value is, why the anchor is not usable.
std::string WordsOf(tov::Rule rule, const Explanation& e, const VariableExplanation& v) {
  const tov::PathVariable* pathVariable = PathVariableNamed(v.name);
  switch (rule) {
    case tov::Rule::kAnchorNotUsable:
      return "left alone: the anchor library is not usable (" + WhyAnchorUnusable(e) +
             "); an empty list would remove a working set-up";
    case tov::Rule::kLongerThanEnvironment:
      if (pathVariable != nullptr && e.roots) {
        const std::string text = tov::ComposePathVariable(v.name, *e.roots, pathVariable->suffix);
        return "refused: " + std::to_string(text.size() - v.name.size() - 1) +
               " characters, more than the environment holds (" +
               std::to_string(tov::platform::kEnvironmentValueLimit - 1) + "); the value stays as it is";
      }
      break;
    case tov::Rule::kOneElementPerRoot:
      if (pathVariable != nullptr && e.roots) {
        const std::string suffix(pathVariable->suffix);
        return "assigned: one element per root (" + std::to_string(e.roots->size()) + ")" +
               (suffix.empty() ? std::string() : ", each followed by \"" + suffix + "\"");
      }
      break;
    default:
      break;
  }
  return tov::TextOf(rule).words;
}

// Whether a path as the library names it is a folder.
bool IsFolder(const std::string& libraryPath) {
  std::error_code error;
  return std::filesystem::is_directory(FileSystemPath(libraryPath), error);
}

// TEMP undefined stops the set-up before anything else; a TEMP that names no
// folder is still given to ZELTemp, and the components then write nowhere.
void CheckTemp(Explanation& e) {
  if (!e.tempDefined) {
    e.findings.push_back(
        MakeFinding("tempUndefined", "the set-up returns 0: TEMP is not defined; nothing is assigned"));
    return;
  }
  // The form the library gives ZELTemp; without one, its rule says why.
  if (const std::optional<std::string> temp = tov::platform::LookupPathExact("TEMP"); temp && !IsFolder(*temp)) {
    e.findings.push_back(MakeFinding(
        "tempFolderMissing", "TEMP names \"" + *temp + "\", which is not a folder: ZELTemp is given it all the same",
        "create the folder \"" + *temp + "\", or point TEMP at one that exists"));
  }
}

// Each folder of the root list that does not exist, with the line it comes
// from: the path variables name it all the same. (An empty token gives no
// root.)
void CheckRootFolders(Explanation& e) {
  if (e.fallback) {
    const std::string& root = e.layout->layout->fallbackRoot;
    if (!IsFolder(root)) {
      e.missingRootFolders.push_back(root);
      e.findings.push_back(MakeFinding("rootFolderMissing", "the fallback root \"" + root + "\" is not a folder"));
    }
    return;
  }
  for (const ConfigurationItem& item : e.configuration->items) {
    if (!item.isRoot || IsFolder(item.entry)) {
      continue;
    }
    e.missingRootFolders.push_back(item.entry);
    const std::string place = "line " + std::to_string(item.place.line) +
                              (item.place.column != 1 ? ", column " + std::to_string(item.place.column) : "");
    e.findings.push_back(MakeFinding(
        "rootFolderMissing",
        place + ": the root \"" + item.root + "\" gives the folder \"" + item.entry + "\", which does not exist",
        "create the folder \"" + item.entry + "\", or correct " + place + " of " + e.configuration->path));
  }
}

// The installation a path variable names: the root of its first element, that
// element less the variable's own sub-directory ("D:\Inst\P\code\bin" of
// ZELDllPath names D:\Inst\P). The first element decides, as a component
// looks for a file in the elements in order and takes the first it finds: a
// value whose first root differs finds its files in another installation
// first. A value that does not end in the sub-directory is taken as it is.
// Windows compares paths without regard to the case of ASCII letters.
std::string InstallationNamed(const std::string& value, std::string_view suffix) {
  std::string first = Folded(value.substr(0, value.find(';')));
  const std::string tail = Folded(std::string(suffix));
  const auto trimSeparators = [&first] {
    while (first.size() > 1 && (first.back() == '\\' || first.back() == '/')) {
      first.pop_back();
    }
  };
  trimSeparators();
  if (first.size() >= tail.size() && first.compare(first.size() - tail.size(), tail.size(), tail) == 0) {
    first.resize(first.size() - tail.size());
  }
  trimSeparators();
  return first;
}

// A kept path variable that names another installation than the assigned
// ones: the components then mix the files of two versions.
void CheckKeptInstallations(Explanation& e) {
  const VariableExplanation* assigned = nullptr;
  for (const VariableExplanation& v : e.variables) {
    if (v.action == Action::kAssigned && v.predicted && PathVariableNamed(v.name) != nullptr) {
      assigned = &v;
      break;
    }
  }
  if (assigned == nullptr) {
    return;
  }
  const std::string installation = InstallationNamed(*assigned->predicted, PathVariableNamed(assigned->name)->suffix);
  for (const VariableExplanation& v : e.variables) {
    const tov::PathVariable* pathVariable = PathVariableNamed(v.name);
    if (v.action != Action::kKept || pathVariable == nullptr || !v.before) {
      continue;
    }
    if (InstallationNamed(*v.before, pathVariable->suffix) != installation) {
      e.findings.push_back(
          MakeFinding("keptFromOtherInstallation",
                      v.name + " is kept as \"" + *v.before + "\", which names another installation than " +
                          assigned->name + " and the other assigned path variables (\"" +
                          assigned->predicted->substr(0, assigned->predicted->find(';')) + "\")",
                      "undefine " + v.name + ", or install the marker so that every variable is assigned"));
    }
  }
}

// The configuration the library reads, or why it cannot: then the fallback
// root is the one root, which names no installation the file meant. A file
// named for another platform beside it is named, as the likely cause.
void CheckConfigurationRead(Explanation& e) {
  const ConfigurationReading& reading = *e.configuration;
  const tov::RuntimeLayout& layout = *e.layout->layout;
  if (reading.status == ConfigurationReading::Status::kRead) {
    if (reading.list.empty()) {
      e.findings.push_back(
          MakeFinding("noRoots", "the configuration " + reading.path + " holds no root: the path variables are removed",
                      "add the installation's roots to " + reading.path + ", one per line after the header line"));
    }
    return;
  }
  const std::string fallback = "the fallback root " + layout.fallbackRoot + " is the only root";
  if (reading.status != ConfigurationReading::Status::kMissing) {
    e.findings.push_back(MakeFinding(
        "configurationUnreadable",
        "the configuration " + reading.path + " cannot be read (" + WordsOf(reading.status).text + "): " + fallback,
        "make " + reading.path + " a regular file the host's user can read"));
    return;
  }
  // Another Install_config_* in the folder where the library looks.
  const std::filesystem::path expected = FileSystemPath(reading.path);
  std::vector<std::string> others;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(expected.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = NarrowPath(entry->path().filename());
    if (name.rfind("Install_config_", 0) == 0 && entry->is_regular_file(error)) {
      others.push_back(name);
    }
  }
  std::sort(others.begin(), others.end());
  if (!others.empty()) {
    e.findings.push_back(MakeFinding("platformNameMismatch",
                                     "the platform folder is named \"" + layout.platformName +
                                         "\", so the library reads " + reading.path + ", which is missing, while " +
                                         others.front() + " lies beside it: " + fallback,
                                     "rename " + others.front() + " to Install_config_" + layout.platformName +
                                         ", or the platform folder to the name after Install_config_"));
    return;
  }
  e.findings.push_back(MakeFinding("configurationMissing",
                                   "the configuration " + reading.path + " is missing: " + fallback,
                                   "create " + reading.path + ": its header line, then one root per line"));
}

// A relative PATH entry is never searched; one that holds the anchor, seen
// from the current folder, is the likely cause of an anchor not found.
void CheckRelativeEntries(Explanation& e) {
  if (e.anchor.status != SearchStatus::kNotFound) {
    return;
  }
  for (const SearchPlaceShown& step : e.anchor.steps) {
    std::error_code error;
    if (step.outcome == tov::platform::SearchStep::Outcome::kRelativeEntry &&
        std::filesystem::is_regular_file(FileSystemPath(step.directory) / tov::kAnchorLibrary, error)) {
      e.findings.push_back(MakeFinding(
          "relativeEntryHoldsAnchor",
          "PATH entry " + std::to_string(step.entry) + " \"" + step.directory + "\" holds " + tov::kAnchorLibrary +
              ", but it is relative, and the library never searches a relative entry",
          "write PATH entry " + std::to_string(step.entry) + " as the absolute path of \"" + step.directory + "\""));
    }
  }
}

// A path variable the environment refuses keeps the value it had: the host
// does not get the installation's folders.
void CheckRefusedPathVariables(Explanation& e) {
  std::vector<const VariableExplanation*> refused;
  for (const VariableExplanation& v : e.variables) {
    if (PathVariableNamed(v.name) != nullptr && v.action == Action::kRefused) {
      refused.push_back(&v);
    }
  }
  if (refused.empty()) {
    return;
  }
  e.findings.push_back(MakeFinding("pathVariableRefused",
                                   std::to_string(refused.size()) + " path variable(s) refused, the first " +
                                       refused.front()->name + ": " + refused.front()->rule,
                                   e.configuration && e.configuration->status == ConfigurationReading::Status::kRead
                                       ? "list fewer or shorter roots in " + e.configuration->path +
                                             ": the environment holds at most 32 766 characters in a value"
                                       : std::string()));
}

}  // namespace

Explanation Explain(const std::optional<std::filesystem::path>& hostExecutable) {
  Explanation e;
  tov::platform::SearchScope scope;
  scope.everyCopy = true;
  if (hostExecutable) {
    e.hostExecutable = NarrowPath(*hostExecutable);
    scope.executableDirectory = hostExecutable->parent_path().native();
  }
  e.tempDefined = Lookup("TEMP").has_value();
  CheckTemp(e);
  e.marker = ExplainSearch(tov::kInstallMarkerLibrary, scope);
  e.keepMode = e.marker.status == SearchStatus::kNotFound;
  e.modeReason =
      e.keepMode
          ? std::string(tov::kInstallMarkerLibrary) + " is not on the library search path: a defined variable is kept"
          : std::string(tov::kInstallMarkerLibrary) + " found" +
                (e.marker.found.empty() ? std::string() : " at " + e.marker.found) + ": every variable is assigned";
  e.anchor = ExplainSearch(tov::kAnchorLibrary, scope);
  WarnOfShadowedCopies(e.marker, e.findings);
  WarnOfShadowedCopies(e.anchor, e.findings);
  WarnOfMixedInstallations(e, e.findings);
  if (e.anchor.status == SearchStatus::kFound) {
    e.layout = ExplainLayout(e.anchor.foundPath);
    if (e.layout->layout) {
      const tov::RuntimeLayout& layout = *e.layout->layout;
      e.configuration =
          ReadConfiguration(layout.configurationPath, layout.platformName, tov::ProcessNarrowConversion().encoding,
                            {tov::platform::kEnvironmentValueLimit - 1, tov::kConfigurationByteLimit});
      e.fallback = e.configuration->status != ConfigurationReading::Status::kRead;
      CheckConfigurationRead(e);
      for (const ConfigWarning& warning : EncodingWarnings(*e.configuration)) {
        e.findings.push_back(MakeFinding(
            warning.code, "the configuration, line " + std::to_string(warning.place.line) + ": " + warning.message));
      }
      e.roots = e.fallback ? tov::RuntimeRootList{layout.fallbackRoot} : e.configuration->list;
      CheckRootFolders(e);
    }
  }
  // A kept default environment leaves the path variables to itself: the
  // anchor matters only without it.
  if (e.tempDefined && !e.roots && !(e.keepMode && Lookup("ZELDefaultEnvironment"))) {
    CheckRelativeEntries(e);
    e.findings.push_back(MakeFinding("anchorNotUsable", "the anchor library is not usable (" + WhyAnchorUnusable(e) +
                                                            "): the path variables are left alone"));
  }

  // The set-up's own searches, made for the same executable.
  tov::platform::SearchScope setUpScope;
  setUpScope.executableDirectory = scope.executableDirectory;
  // The environment as the library will see it, changed only in a copy: the
  // library's own set-up runs against it and so says, value by value, what
  // the real run will leave.
  const tov::platform::SetupEnvironment process;
  tov::MemoryEnvironment prediction(&process);
  DecisionRecorder decisions(setUpScope);
  tov::PrepareEnvironment(prediction, decisions);
  for (const tov::WrittenVariable& written : kWrittenVariables) {
    VariableExplanation variable;
    variable.name = std::string(written.name);
    variable.before = Lookup(written.name.data());
    variable.predicted = prediction.Lookup(written.name.data());
    // The set-up tells of every variable it writes, whichever way it goes.
    const tov::Rule rule = decisions.RuleOf(variable.name).value_or(tov::Rule::kTempUndefined);
    variable.action = tov::TextOf(rule).action;
    variable.ruleCode = tov::TextOf(rule).code;
    variable.rule = WordsOf(rule, e, variable);
    e.variables.push_back(std::move(variable));
  }

  // What the kept variables would be: the set-up run once more with them
  // undefined, so that its own rules give each its value.
  tov::MemoryEnvironment withoutKept(&process);
  bool anyKept = false;
  for (const VariableExplanation& v : e.variables) {
    if (v.action == Action::kKept) {
      withoutKept.Assign(v.name.c_str(), "");  // as if it were not defined
      anyKept = true;
    }
  }
  if (anyKept) {
    DecisionRecorder searchedAlike(setUpScope);
    tov::PrepareEnvironment(withoutKept, searchedAlike);
    for (VariableExplanation& v : e.variables) {
      if (v.action == Action::kKept) {
        v.wouldBe = withoutKept.Lookup(v.name.c_str());
      }
    }
  }
  CheckKeptInstallations(e);
  CheckRefusedPathVariables(e);
  return e;
}

std::vector<Finding> FindingsOf(const Explanation& explanation, const RunReport& report,
                                const std::vector<Difference>& differences) {
  std::vector<Finding> findings;
  // A library that cannot be loaded never starts its set-up: whatever else is
  // wrong, that comes first.
  if (report.loadFailure) {
    std::string missing;
    for (const ImportedLibrary& imported : report.loadFailure->imports) {
      if (!imported.foundAt) {
        missing += (missing.empty() ? "" : ", ") + imported.name;
      }
    }
    findings.push_back(MakeFinding(
        "libraryNotLoadable",
        "the library cannot be loaded: " + (missing.empty() ? report.notRun.value_or("") : "missing " + missing),
        missing.empty() ? std::string()
                        : "put " + missing + " where the loader looks for it (" + report.loadFailure->places + ")"));
  }
  findings.insert(findings.end(), explanation.findings.begin(), explanation.findings.end());
  if (!differences.empty()) {
    findings.push_back(MakeFinding("differsFromPrediction",
                                   std::to_string(differences.size()) +
                                       " variable(s) differ from what the library's rules predict, the first " +
                                       differences.front().name + ": not the library these rules describe"));
  }
  return findings;
}

Actions ActionsOf(const Explanation& explanation) {
  Actions actions;
  for (const VariableExplanation& variable : explanation.variables) {
    actions[variable.name] = ActionName(variable.action);
  }
  return actions;
}

std::vector<Difference> Compare(const Explanation& explanation, const RunReport& report) {
  std::vector<Difference> differences;
  for (const VariableExplanation& variable : explanation.variables) {
    const auto observed = std::find_if(report.variables.begin(), report.variables.end(),
                                       [&variable](const VariableReport& v) { return v.name == variable.name; });
    if (observed != report.variables.end() && observed->after != variable.predicted) {
      differences.push_back({variable.name, variable.predicted, observed->after});
    }
  }
  return differences;
}

}  // namespace tovhost
