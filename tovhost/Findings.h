// What tovhost finds about an installation or a configuration file, each
// finding with a stable code, a severity and one line on what to do about it.
// Every code is in one table, kFindingKinds, which the reports, --help's exit
// statuses and the README's table of findings follow.
#ifndef TOVHOST_FINDINGS_H
#define TOVHOST_FINDINGS_H

#include <string>
#include <string_view>
#include <vector>

namespace tovhost {

/// How much a finding matters to the host.
enum class Severity {
  kError,    ///< the host will not get what the installation means
  kWarning,  ///< it may not
  kNote,     ///< harmless, but worth knowing
};
const char* NameOf(Severity severity);

struct FindingKind {
  const char* code;  ///< stable, for programs
  Severity severity;
  const char* fix;  ///< what to do, when a finding has nothing more precise to say
};

/// Every finding tovhost reports, explanation and configuration check alike.
extern const std::vector<FindingKind> kFindingKinds;

/// The kind of that code; an unknown code is an error of its own, so that a
/// finding added without its row is never taken lightly.
const FindingKind& KindOf(std::string_view code);

struct Finding {
  std::string code;
  Severity severity = Severity::kError;
  std::string message;  ///< for a person: what was found
  std::string fix;      ///< for a person: what to do about it, in one line
};

/// A finding of that code, its severity from the table; its fix the one given,
/// else the table's.
Finding MakeFinding(const std::string& code, std::string message, std::string fix = std::string());

/// The verdict of findings in the order they were found: the first error,
/// else the first warning; notes alone leave it "ok".
Finding VerdictOf(const std::vector<Finding>& findings);

/// The exit status for those findings: 2 with an error, 1 with a warning, 0
/// otherwise (notes only, or nothing).
int ExitStatusOf(const std::vector<Finding>& findings);

/// The table of every finding, as text (a line each) or as one JSON array.
void PrintFindingKinds(bool json);

}  // namespace tovhost

#endif
