// The tool's output: as text for a person, or as one JSON object.
#ifndef TOVHOST_REPORTS_H
#define TOVHOST_REPORTS_H

#include <optional>
#include <string>
#include <vector>

#include "ConfigCheck.h"
#include "Explanation.h"
#include "LibraryRun.h"
#include "platform/SearchTrace.h"

namespace tovhost {

void PrintRunText(const RunReport& report);
void PrintRunJson(const RunReport& report);

/// The explanation, then what the run did against it.
void PrintExplanationText(const Explanation& explanation, const RunReport& report,
                          const std::vector<Difference>& differences);
void PrintExplanationJson(const Explanation& explanation, const RunReport& report,
                          const std::vector<Difference>& differences);

void PrintConfigCheckText(const ConfigCheck& check);
/// With the library the tool would load, which every JSON report names.
void PrintConfigCheckJson(const ConfigCheck& check, const std::string& libraryPath,
                          const std::optional<std::string>& libraryVersion);

/// tovhost's version and the library's, for --version.
void PrintVersions(const std::string& libraryPath, const std::optional<std::string>& libraryVersion);

}  // namespace tovhost

#endif
