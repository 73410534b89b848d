// The reports as one JSON object each. Texts are converted from the process's
// narrow character set to UTF-8 first (nlohmann/json writes UTF-8 only).
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "HostText.h"
#include "Reports.h"

namespace tovhost {
namespace {

using nlohmann::json;

json Text(const std::string& narrow) { return Utf8(narrow); }
json Text(const std::optional<std::string>& narrow) { return narrow ? Text(*narrow) : json(nullptr); }

json PlaceJson(const FilePlace& place) { return {{"line", place.line}, {"column", place.column}}; }

json SearchJson(const SearchExplanation& search) {
  json steps = json::array();
  for (const tov::platform::SearchStep& step : search.steps) {
    json row = {
        {"place", PlaceName(step.place)}, {"directory", Text(step.directory)}, {"outcome", OutcomeText(step.outcome)}};
    if (step.place == tov::platform::SearchStep::Place::kPathEntry) {
      row["entry"] = step.entry;
    }
    steps.push_back(std::move(row));
  }
  const char* status = search.status == tov::platform::SearchStatus::kFound            ? "found"
                       : search.status == tov::platform::SearchStatus::kTooLong        ? "too long"
                       : search.status == tov::platform::SearchStatus::kNotConvertible ? "not convertible"
                                                                                       : "not found";
  return {{"file", search.fileName},
          {"steps", std::move(steps)},
          {"status", status},
          {"found", search.status == tov::platform::SearchStatus::kFound ? Text(search.found) : json(nullptr)}};
}

json ConfigurationJson(const ConfigurationReading& reading) {
  json result = {{"path", Text(reading.path)}, {"status", StatusText(reading.status)}};
  if (reading.status != ConfigurationReading::Status::kRead) {
    return result;
  }
  result["encoding"] = EncodingCode(reading.encoding);
  json roots = json::array();
  json empty = json::array();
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
  result["rootCount"] = reading.rootCount;
  result["emptyTokens"] = std::move(empty);
  result["emptyTokenCount"] = reading.emptyTokenCount;
  result["stoppedAt"] = reading.stoppedAt ? PlaceJson(*reading.stoppedAt) : json(nullptr);
  result["truncatedAt"] = reading.truncatedAt ? PlaceJson(*reading.truncatedAt) : json(nullptr);
  return result;
}

json RunJson(const RunReport& r) {
  json variables = json::array();
  for (const VariableReport& v : r.variables) {
    variables.push_back({{"name", v.name}, {"before", Text(v.before)}, {"after", Text(v.after)}, {"change", v.change}});
  }
  json calls = json::array();
  for (const auto& call : r.systemCalls) {
    json map = json::object();
    for (const auto& [key, value] : call) {
      map[Utf8(key)] = Text(value);
    }
    calls.push_back(std::move(map));
  }
  return {{"library", Text(r.library)},
          {"call", r.call},
          {"sampleRoot", Text(r.sampleRoot)},
          {"result", r.result},
          {"environmentInitialized", r.initialized},
          {"variables", std::move(variables)},
          {"locale",
           {{"switch", Text(r.localeSwitch)},
            {"source", r.localeSource},
            {"id", r.localeId},
            {"languageName", Text(r.languageName)}}},
          {"systemInit", {{"observed", r.systemObserved}, {"calls", std::move(calls)}}},
          {"memoryManager",
           {{"observed", r.memoryObserved}, {"afterLoad", r.memoryAfterLoad}, {"afterUnload", r.memoryAfterUnload}}}};
}

void Print(const json& value) { std::printf("%s\n", value.dump().c_str()); }

}  // namespace

void PrintRunJson(const RunReport& report) { Print(RunJson(report)); }

void PrintExplanationJson(const Explanation& e, const RunReport& report, const std::vector<Difference>& differences) {
  json explanation = {{"tempDefined", e.tempDefined},
                      {"marker", SearchJson(e.marker)},
                      {"mode", e.keepMode ? "keep" : "assign"},
                      {"modeReason", Text(e.modeReason)},
                      {"anchor", SearchJson(e.anchor)}};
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
    variables.push_back({{"name", v.name},
                         {"before", Text(v.before)},
                         {"action", ActionName(v.action)},
                         {"rule", Text(v.rule)},
                         {"predicted", Text(v.predicted)}});
  }
  explanation["variables"] = std::move(variables);
  json warnings = json::array();
  for (const ExplanationWarning& warning : e.warnings) {
    warnings.push_back({{"code", warning.code}, {"message", Text(warning.message)}});
  }
  explanation["warnings"] = std::move(warnings);
  json different = json::array();
  for (const Difference& d : differences) {
    different.push_back({{"name", d.name}, {"predicted", Text(d.predicted)}, {"observed", Text(d.observed)}});
  }
  Print({{"explanation", std::move(explanation)}, {"run", RunJson(report)}, {"differences", std::move(different)}});
}

void PrintConfigCheckJson(const ConfigCheck& check) {
  json warnings = json::array();
  for (const ConfigWarning& warning : check.warnings) {
    warnings.push_back(
        {{"place", PlaceJson(warning.place)}, {"code", warning.code}, {"message", Text(warning.message)}});
  }
  Print({{"configuration", ConfigurationJson(check.reading)},
         {"platformName", Text(check.platformName)},
         {"platformNameFrom", check.platformNameFrom},
         {"warnings", std::move(warnings)},
         {"exitStatus", ExitStatusOf(check)}});
}

}  // namespace tovhost
