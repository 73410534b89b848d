// The reports as one JSON object each, for programs: every report carries
// "schemaVersion" and the versions of the tool and the library, and names
// places, outcomes, statuses, rules, actions and warnings by stable codes
// (the text report has the words). schemas/ holds a JSON Schema of each kind;
// a change that breaks a reader of schemaVersion 1 raises the number. Texts
// are converted from the process's narrow character set to UTF-8 first
// (nlohmann/json writes UTF-8 only).
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "HostText.h"
#include "LibraryVersion.h"
#include "Reports.h"

namespace tovhost {
namespace {

using nlohmann::json;
using tov::platform::SearchStatus;
using tov::platform::SearchStep;

// Builds a tree of JSON values from a finished report and writes it to standard output as a single
// line. The printing functions at the end are the entry points: each starts from the common
// envelope, adds the parts that the helpers above build, and calls Print last. The helpers share
// no state; they read the report and return new values. The objects keep their keys sorted, so the
// order in which members are added here does not show in the output.
constexpr int kSchemaVersion = 1;

// A std::string given to json directly is taken to be UTF-8 already, and dump() throws on one that
// is not. Strings that skip this function, such as codes, must therefore be ASCII or UTF-8 to
// begin with.
json Text(const std::string& narrow) { return Utf8(narrow); }
// An absent value becomes null, which keeps it apart from a present but empty one, written as "".
json Text(const std::optional<std::string>& narrow) { return narrow ? Text(*narrow) : json(nullptr); }

const char* SearchStatusCode(SearchStatus status) {
  switch (status) {
    case SearchStatus::kFound:
      return "found";
    case SearchStatus::kTooLong:
      return "tooLong";
    case SearchStatus::kNotConvertible:
      return "notConvertible";
    case SearchStatus::kNotFound:
      return "notFound";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns of unhandled enumerators points here when one is added.
  return "notFound";
}

// What every report starts with.
json Envelope(const std::string& libraryPath, const std::optional<std::string>& libraryVersion) {
  // The doubled braces matter: a braced list becomes an object only when each element is a pair
  // that starts with a string. {{"version", x}} gives {"version": x}, while {"version", x} alone
  // would give the array ["version", x].
  return {{"schemaVersion", kSchemaVersion},
          {"tool", {{"version", ToolVersion()}}},
          {"library", {{"path", Text(libraryPath)}, {"version", Text(libraryVersion)}}}};
}

json PlaceJson(const FilePlace& place) { return {{"line", place.line}, {"column", place.column}}; }

json SearchJson(const SearchExplanation& search) {
  json steps = json::array();
  for (const SearchPlaceShown& step : search.steps) {
    json row = {{"place", tov::platform::WordsOf(step.place).code},
                {"directory", Text(step.directory)},
                {"outcome", tov::platform::WordsOf(step.outcome).code}};
    if (step.place == SearchStep::Place::kPathEntry) {
      row["entry"] = step.entry;
    }
    steps.push_back(std::move(row));
  }
  json copies = json::array();
  for (const SearchCopy& copy : search.copies) {
    copies.push_back({{"path", Text(copy.path)}, {"used", !copy.shadowedBy}, {"shadowedBy", Text(copy.shadowedBy)}});
  }
  return {{"file", search.fileName},
          {"steps", std::move(steps)},
          {"copies", std::move(copies)},
          {"status", SearchStatusCode(search.status)},
          {"found", search.status == SearchStatus::kFound ? Text(search.found) : json(nullptr)}};
}

json ConfigurationJson(const ConfigurationReading& reading) {
  json result = {{"path", Text(reading.path)}, {"status", WordsOf(reading.status).code}};
  // Without a successful read the object ends here with path and status, so a reader must check
  // the status before looking for the other members.
  if (reading.status != ConfigurationReading::Status::kRead) {
    return result;
  }
  result["encoding"] = WordsOf(reading.encoding).code;
  json roots = json::array();
  json empty = json::array();
  // Splits one list into two arrays, each keeping the order of the items. Both kinds carry their
  // place, so the original positions can still be compared.
  for (const ConfigurationItem& item : reading.items) {
    if (item.isRoot) {
      roots.push_back({{"root", Text(item.root)},
                       {"entry", Text(item.entry)},
                       {"place", PlaceJson(item.place)},
                       {"pieceOfLonger", item.pieceOfLonger},
                       {"entryCut", item.entryCut}});
    } else {
      empty.push_back({{"place", PlaceJson(item.place)}, {"blankLine", item.blankLine}});
    }
  }
  result["size"] = reading.size;
  result["header"] = Text(reading.header);
  result["roots"] = std::move(roots);
  // Both counts are taken from the reading, not from the lengths of the arrays.
  result["rootCount"] = reading.rootCount;
  result["emptyTokens"] = std::move(empty);
  result["emptyTokenCount"] = reading.emptyTokenCount;
  result["stoppedAt"] = reading.stoppedAt ? PlaceJson(*reading.stoppedAt) : json(nullptr);
  result["truncatedAt"] = reading.truncatedAt ? PlaceJson(*reading.truncatedAt) : json(nullptr);
  return result;
}

// The run, without the library it ran (the report's "library" names it).
json RunJson(const RunReport& r) {
  json variables = json::array();
  for (const VariableReport& v : r.variables) {
    variables.push_back({{"name", v.name},
                         {"before", Text(v.before)},
                         {"after", Text(v.after)},
                         {"action", v.action},
                         {"predictedAction", v.predictedAction ? json(*v.predictedAction) : json(nullptr)}});
  }
  json calls = json::array();
  for (const auto& call : r.systemCalls) {
    // An explicit object, so that a call without entries prints {} instead of null.
    json map = json::object();
    for (const auto& [key, value] : call) {
      // A key has to be a plain string, so it is converted with Utf8 directly, while the value
      // goes through Text.
      map[Utf8(key)] = Text(value);
    }
    calls.push_back(std::move(map));
  }
  // The locale is asked only after a TOVCompInit that returned 1.
  const json localeSource =
      r.localeSource.empty() ? json(nullptr) : json(r.localeSource == "thread" ? "thread" : "userDefault");
  return {{"call", r.call},
          {"sampleRoot", Text(r.sampleRoot)},
          {"result", r.result},
          {"environmentInitialized", r.initialized},
          {"variables", std::move(variables)},
          {"locale",
           {{"switch", Text(r.localeSwitch)},
            {"source", localeSource},
            {"id", r.localeId},
            {"languageName", Text(r.languageName)}}},
          {"systemInit", {{"observed", r.systemObserved}, {"calls", std::move(calls)}}},
          {"memoryManager",
           {{"observed", r.memoryObserved}, {"afterLoad", r.memoryAfterLoad}, {"afterUnload", r.memoryAfterUnload}}}};
}

json FindingJson(const Finding& finding) {
  return {{"code", finding.code},
          {"severity", NameOf(finding.severity)},
          {"message", Text(finding.message)},
          {"fix", Text(finding.fix)}};
}

// dump() without an indent puts no line break between members and escapes control characters
// inside strings, so a report stays on one line and an embedded zero byte cannot end the %s early.
void Print(const json& value) { std::printf("%s\n", value.dump().c_str()); }

}  // namespace

void PrintRunJson(const RunReport& report) {
  json result = Envelope(report.library, report.libraryVersion);
  // Merges the run's members into the top level beside the envelope's. update() overwrites equal
  // keys, so RunJson must not use "schemaVersion", "tool" or "library".
  result.update(RunJson(report));
  Print(result);
}

void PrintExplanationJson(const Explanation& e, const RunReport& report, const std::vector<Difference>& differences) {
  json explanation = {{"hostExecutable", Text(e.hostExecutable)}, {"tempDefined", e.tempDefined},
                      {"marker", SearchJson(e.marker)},           {"mode", e.keepMode ? "keep" : "assign"},
                      {"modeReason", Text(e.modeReason)},         {"anchor", SearchJson(e.anchor)}};
  if (e.layout) {
    json layout = {{"narrowPath", Text(e.layout->narrowPath)},
                   {"shortForm", Text(e.layout->shortForm)},
                   {"unusable", e.layout->layout ? json(nullptr) : Text(e.layout->unusable)}};
    if (const auto& l = e.layout->layout) {
      layout["libraryDirectory"] = Text(l->libraryDirectory);
      layout["platformName"] = Text(l->platformName);
      layout["fallbackRoot"] = Text(l->fallbackRoot);
      layout["configurationPath"] = Text(l->configurationPath);
    }
    explanation["layout"] = std::move(layout);
  }
  if (e.configuration) {
    explanation["configuration"] = ConfigurationJson(*e.configuration);
    explanation["fallback"] = e.fallback;
  }
  json variables = json::array();
  for (const VariableExplanation& v : e.variables) {
    json row = {{"name", v.name},       {"before", Text(v.before)}, {"action", ActionName(v.action)},
                {"rule", Text(v.rule)}, {"ruleCode", v.ruleCode},   {"predicted", Text(v.predicted)}};
    if (v.action == Action::kKept) {
      row["wouldBe"] = Text(v.wouldBe);
    }
    variables.push_back(std::move(row));
  }
  explanation["variables"] = std::move(variables);
  // Every finding, whatever its severity, under the name the first schema
  // gave the list.
  const std::vector<Finding> findings = FindingsOf(e, report, differences);
  json warnings = json::array();
  for (const Finding& finding : findings) {
    warnings.push_back(FindingJson(finding));
  }
  explanation["warnings"] = std::move(warnings);
  explanation["verdict"] = FindingJson(VerdictOf(findings));
  explanation["exitStatus"] = ExitStatusOf(findings);
  json different = json::array();
  for (const Difference& d : differences) {
    different.push_back({{"name", d.name}, {"predicted", Text(d.predicted)}, {"observed", Text(d.observed)}});
  }
  json result = Envelope(report.library, report.libraryVersion);
  result["explanation"] = std::move(explanation);
  result["run"] = report.notRun ? json(nullptr) : RunJson(report);
  result["differences"] = std::move(different);
  if (report.loadFailure) {
    json imports = json::array();
    for (const ImportedLibrary& imported : report.loadFailure->imports) {
      imports.push_back({{"name", Text(imported.name)}, {"foundAt", Text(imported.foundAt)}});
    }
    result["loadError"] = {{"message", Text(*report.notRun)}, {"imports", std::move(imports)}};
  }
  Print(result);
}

void PrintConfigCheckJson(const ConfigCheck& check, const std::string& libraryPath,
                          const std::optional<std::string>& libraryVersion) {
  json warnings = json::array();
  for (const ConfigWarning& warning : check.warnings) {
    const Finding finding = FindingOf(warning);
    warnings.push_back({{"place", PlaceJson(warning.place)},
                        {"code", finding.code},
                        {"severity", NameOf(finding.severity)},
                        {"message", Text(finding.message)},
                        {"fix", Text(finding.fix)}});
  }
  json result = Envelope(libraryPath, libraryVersion);
  result["configuration"] = ConfigurationJson(check.reading);
  result["platformName"] = Text(check.platformName);
  result["platformNameFrom"] = check.platformNameFrom;
  result["warnings"] = std::move(warnings);
  result["exitStatus"] = ExitStatusOf(check);
  Print(result);
}

}  // namespace tovhost
