#include "Findings.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tovhost {

const char* NameOf(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      break;
  }
  return "note";
}

// Errors: the host will not get what the installation means. Warnings: it
// may not. Notes: harmless.
const std::vector<FindingKind> kFindingKinds = {
    // The process and the library.
    {"libraryNotLoadable", Severity::kError,
     "put the missing libraries beside the DLL, or on the search path the loader uses"},
    {"tempUndefined", Severity::kError, "define TEMP in the environment the host starts with"},
    {"tempFolderMissing", Severity::kWarning, "create the folder TEMP names, or point TEMP at one that exists"},
    {"differsFromPrediction", Severity::kError,
     "run the tovhost that ships with this library: its rules describe another version"},
    // The searches and the layout.
    {"anchorNotUsable", Severity::kError,
     "put the installation's code\\bin folder, which holds KRENBrio.dll, on PATH as an absolute path"},
    {"relativeEntryHoldsAnchor", Severity::kError,
     "write the PATH entry as an absolute path: the library never searches a relative one"},
    {"copiesShadowed", Severity::kWarning,
     "remove the other copies from PATH, or put the folder of the one meant first"},
    {"markerAndAnchorInDifferentInstallations", Severity::kWarning,
     "put one installation's code\\bin folder on PATH, with both libraries in it"},
    {"keptFromOtherInstallation", Severity::kWarning,
     "undefine the variable, or install the marker so that every variable is assigned"},
    // The configuration, as the set-up reads it.
    {"configurationMissing", Severity::kError,
     "create the configuration file: its header line, then one root per line"},
    {"configurationUnreadable", Severity::kError, "make the configuration a regular file the host's user can read"},
    {"platformNameMismatch", Severity::kError,
     "rename the configuration file, or the platform folder, so that the two names agree"},
    {"noRoots", Severity::kError, "add the installation's roots to the configuration, one per line after the header"},
    {"pathVariableRefused", Severity::kError,
     "list fewer or shorter roots: the environment holds at most 32 766 characters in a value"},
    {"rootFolderMissing", Severity::kWarning, "create the folder, or correct the root in the configuration"},
    // The configuration's text.
    {"utf8ByteOrderMark", Severity::kNote, "nothing, while line 1 is the header"},
    {"utf16LittleEndian", Severity::kWarning, "save the configuration as ANSI text"},
    {"utf16BigEndian", Severity::kWarning, "save the configuration as ANSI text"},
    {"utf8UnderAnsiCodePage", Severity::kWarning, "save the configuration in the ANSI code page"},
    {"headerLooksLikeRoot", Severity::kWarning, "put a header line before the first root"},
    {"nulByte", Severity::kWarning, "remove the NUL byte"},
    {"substituteByte", Severity::kWarning, "remove the 0x1A byte"},
    {"blankLine", Severity::kNote, "nothing: a blank line gives no root"},
    {"emptyRoot", Severity::kNote, "nothing: an empty root gives no root"},
    {"blankAtRootEdge", Severity::kWarning, "remove the spaces or tabs around the root"},
    {"rootCut", Severity::kWarning, "shorten the root to at most 1023 characters with its platform folder"},
    {"notAnsiText", Severity::kWarning, "write the root in characters of the ANSI code page"},
    {"duplicateRoot", Severity::kNote, "remove the duplicate: its folders are named twice"},
    {"missingRootDirectory", Severity::kWarning, "create the folder, or correct the root"},
};

const FindingKind& KindOf(std::string_view code) {
  static const FindingKind unknown = {"unknown", Severity::kError, "report this to the developers of tovhost"};
  const auto found = std::find_if(kFindingKinds.begin(), kFindingKinds.end(),
                                  [code](const FindingKind& kind) { return code == kind.code; });
  return found != kFindingKinds.end() ? *found : unknown;
}

Finding MakeFinding(const std::string& code, std::string message, std::string fix) {
  const FindingKind& kind = KindOf(code);
  return {code, kind.severity, std::move(message), fix.empty() ? std::string(kind.fix) : std::move(fix)};
}

Finding VerdictOf(const std::vector<Finding>& findings) {
  for (const Severity severity : {Severity::kError, Severity::kWarning}) {
    const auto first = std::find_if(findings.begin(), findings.end(),
                                    [severity](const Finding& finding) { return finding.severity == severity; });
    if (first != findings.end()) {
      return *first;
    }
  }
  return {"ok", Severity::kNote, "ok", "nothing"};
}

int ExitStatusOf(const std::vector<Finding>& findings) {
  const Finding verdict = VerdictOf(findings);
  return verdict.code == "ok" ? 0 : verdict.severity == Severity::kError ? 2 : 1;
}

void PrintFindingKinds(bool json) {
  if (json) {
    nlohmann::json kinds = nlohmann::json::array();
    for (const FindingKind& kind : kFindingKinds) {
      kinds.push_back({{"code", kind.code}, {"severity", NameOf(kind.severity)}, {"fix", kind.fix}});
    }
    std::printf("%s\n", kinds.dump().c_str());
    return;
  }
  for (const FindingKind& kind : kFindingKinds) {
    std::printf("%-40s %-8s %s\n", kind.code, NameOf(kind.severity), kind.fix);
  }
}

}  // namespace tovhost
