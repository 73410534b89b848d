#include "Explanation.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "ConfigCheck.h"
#include "HostText.h"
#include "Variables.h"
#include "environment/EnvironmentInitializer.h"
#include "environment/Limits.h"
#include "environment/PathVariables.h"

namespace tovhost {
namespace {

using tov::platform::SearchStatus;

SearchExplanation ExplainSearch(const char* fileName) {
  SearchExplanation search;
  search.fileName = fileName;
  const tov::platform::SearchResult result = tov::platform::SearchLibrary(
      fileName, [&search](const tov::platform::SearchStep& step) { search.steps.push_back(step); });
  search.status = result.status;
  search.found = DisplayWide(result.path);
  search.foundPath = result.path;
  return search;
}

std::string AnchorUnusable(const SearchExplanation& anchor) {
  switch (anchor.status) {
    case SearchStatus::kNotFound:
      return std::string(tov::kAnchorLibrary) + " is not on the library search path";
    case SearchStatus::kTooLong:
      return "its path is longer than the library search takes (" +
             std::to_string(tov::platform::kSearchBufferSize - 1) + " characters)";
    case SearchStatus::kNotConvertible:
      return "its path has no form the library can read";
    case SearchStatus::kFound:
      break;
  }
  return std::string();
}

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

// The environment as the library will see it, changed only in a copy: the
// library's own set-up runs against it and so says, value by value, what the
// real run will leave.
class PredictingEnvironment final : public tov::platform::Environment {
 public:
  std::optional<std::string> Lookup(const char* name) const override {
    const auto changed = changes_.find(name);
    return changed != changes_.end() ? changed->second : tov::platform::LookupEnvironment(name);
  }
  std::optional<std::string> LookupPath(const char* name) const override {
    const auto changed = changes_.find(name);
    return changed != changes_.end() ? changed->second : tov::platform::LookupPathExact(name);
  }
  // The environment's rules: a value longer than it holds is refused, an
  // empty value removes the variable.
  bool Assign(const char* text) override {
    const char* equals = std::strchr(text, '=');
    if (equals == nullptr || equals == text || tov::platform::ExceedsEnvironmentValueLimit(text)) {
      return false;
    }
    const std::string value(equals + 1);
    changes_[std::string(text, equals)] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    return true;
  }

 private:
  std::map<std::string, std::optional<std::string>> changes_;
};

// The path variable of that name, or none.
const tov::PathVariable* PathVariableNamed(const std::string& name) {
  const auto found = std::find_if(tov::kPathVariables.begin(), tov::kPathVariables.end(),
                                  [&name](const tov::PathVariable& variable) { return name == variable.name; });
  return found != tov::kPathVariables.end() ? &*found : nullptr;
}

// The rule that decides one variable, given what the explanation found.
void Decide(const Explanation& e, VariableExplanation& v) {
  const auto set = [&v](Action action, std::string rule) {
    v.action = action;
    v.rule = std::move(rule);
  };
  const bool kept = e.keepMode && v.before.has_value();
  const std::string keptRule = "kept: defined, and without the install marker a defined variable stays as it is";
  if (!e.tempDefined) {
    return set(Action::kUntouched, "left alone: TEMP is not defined, so the set-up stops at once and returns 0");
  }
  const bool defaultKept = e.keepMode && Lookup("ZELDefaultEnvironment").has_value();
  if (v.name == "ZELDefaultEnvironment") {
    return defaultKept ? set(Action::kKept,
                             "kept: defined, and without the install marker it stays in charge of the path variables")
                       : set(Action::kRemoved, "removed: the set-up removes it before it assigns the path variables");
  }
  if (const tov::PathVariable* pathVariable = PathVariableNamed(v.name)) {
    if (defaultKept) {
      return set(Action::kUntouched, "left alone: ZELDefaultEnvironment is defined and kept");
    }
    if (!e.roots) {
      const std::string why = e.layout ? e.layout->unusable : AnchorUnusable(e.anchor);
      return set(Action::kUntouched, "left alone: the anchor library is not usable (" + why +
                                         "); an empty list would remove a working set-up");
    }
    if (kept) {
      return set(Action::kKept, keptRule);
    }
    if (e.roots->empty()) {
      return set(Action::kRemoved, "removed: the root list is empty");
    }
    const std::string text = tov::ComposePathVariable(v.name, *e.roots, pathVariable->suffix);
    const std::size_t length = text.size() - v.name.size() - 1;
    if (length >= tov::platform::kEnvironmentValueBufferSize) {
      return set(Action::kRefused, "refused: " + std::to_string(length) + " characters, more than the environment " +
                                       "holds (" + std::to_string(tov::platform::kEnvironmentValueBufferSize - 1) +
                                       "); the value stays as it is");
    }
    const std::string suffix(pathVariable->suffix);
    return set(Action::kAssigned, "assigned: one element per root (" + std::to_string(e.roots->size()) + ")" +
                                      (suffix.empty() ? std::string() : ", each followed by \"" + suffix + "\""));
  }
  if (v.name == "ZELTemp") {
    if (!tov::platform::LookupPathExact("TEMP")) {
      return set(Action::kUntouched, "left alone: TEMP has no exact narrow form, nor a short form that has one");
    }
    return kept ? set(Action::kKept, keptRule) : set(Action::kAssigned, "assigned: the value of TEMP");
  }
  if (v.name == "ZELVisNoGraphicalAPI" && e.marker.status == SearchStatus::kNotFound) {
    return set(Action::kUntouched, "left alone: assigned only when the install marker is found");
  }
  if (kept) {
    return set(Action::kKept, keptRule);
  }
  if (v.name == "KREN_USE_DEFAULT_LCID") {
    return set(Action::kAssigned, Lookup("QUBSysNLSCoreLegacy")
                                      ? "assigned: FALSE, as QUBSysNLSCoreLegacy is defined"
                                      : "assigned: TRUE, as QUBSysNLSCoreLegacy is not defined");
  }
  return set(Action::kAssigned, "assigned: a fixed switch");
}

}  // namespace

const char* ActionName(Action action) {
  switch (action) {
    case Action::kAssigned:
      return "assigned";
    case Action::kRemoved:
      return "removed";
    case Action::kKept:
      return "kept";
    case Action::kRefused:
      return "refused";
    case Action::kUntouched:
      return "untouched";
  }
  return "untouched";
}

Explanation Explain() {
  Explanation e;
  e.tempDefined = Lookup("TEMP").has_value();
  e.marker = ExplainSearch(tov::kInstallMarkerLibrary);
  e.keepMode = e.marker.status == SearchStatus::kNotFound;
  e.modeReason =
      e.keepMode
          ? std::string(tov::kInstallMarkerLibrary) + " is not on the library search path: a defined variable is kept"
          : std::string(tov::kInstallMarkerLibrary) + " found" +
                (e.marker.found.empty() ? std::string() : " at " + e.marker.found) + ": every variable is assigned";
  e.anchor = ExplainSearch(tov::kAnchorLibrary);
  if (e.anchor.status == SearchStatus::kFound) {
    e.layout = ExplainLayout(e.anchor.foundPath);
    if (e.layout->layout) {
      const tov::RuntimeLayout& layout = *e.layout->layout;
      e.configuration =
          ReadConfiguration(layout.configurationPath, layout.platformName, tov::ProcessNarrowConversion().encoding,
                            {tov::platform::kEnvironmentValueBufferSize - 1, tov::kConfigurationByteLimit});
      e.fallback = e.configuration->status != ConfigurationReading::Status::kRead;
      for (const ConfigWarning& warning : EncodingWarnings(*e.configuration)) {
        e.warnings.push_back(
            {warning.code, "the configuration, line " + std::to_string(warning.place.line) + ": " + warning.message});
      }
      e.roots = e.fallback ? tov::RuntimeRootList{layout.fallbackRoot} : e.configuration->list;
    }
  }

  PredictingEnvironment prediction;
  tov::PrepareEnvironment(prediction);
  for (const char* name : kWrittenVariables) {
    VariableExplanation variable;
    variable.name = name;
    variable.before = Lookup(name);
    variable.predicted = prediction.Lookup(name);
    Decide(e, variable);
    e.variables.push_back(std::move(variable));
  }
  return e;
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
