// tovhost: loads TOVInitEnv as a host application would, runs its start-up
// and reports what it did to the process environment, which locale and
// language it chose, and what the memory manager saw over load and unload.
// With --explain it first says why, by the library's own rules; with
// --check-config it checks an install configuration file instead.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "ConfigCheck.h"
#include "Explanation.h"
#include "HostModule.h"
#include "HostText.h"
#include "ImportCheck.h"
#include "LibraryRun.h"
#include "LibraryVersion.h"
#include "Options.h"
#include "Reports.h"
#include "SampleInstallation.h"
#include "Variables.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "tovhost: %s\n", message.c_str());
  return 2;
}

// The library beside the tool, as in a build and on Windows; in an installed
// native tree, where the tool is in bin/ and the library in lib/, that one.
std::filesystem::path DefaultLibrary() {
  const std::string name = tovhost::SharedLibraryFileName("TOVInitEnv");
  const std::filesystem::path beside = tovhost::ExecutableDirectory() / name;
  const std::filesystem::path installed = tovhost::ExecutableDirectory().parent_path() / "lib" / name;
  std::error_code error;
  return !std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error) ? installed : beside;
}

std::filesystem::path LibraryOf(const tovhost::Options& options) {
  return options.library ? *options.library : DefaultLibrary();
}

int CheckConfig(const tovhost::Options& options) {
  const tovhost::ConfigCheck check = tovhost::CheckConfiguration(
      tovhost::NarrowPath(*options.checkConfig),
      tovhost::ChoosePlatformName(tovhost::NarrowPath(options.checkConfig->filename()), options.platformName));
  if (options.json) {
    const std::filesystem::path library = LibraryOf(options);
    tovhost::PrintConfigCheckJson(check, tovhost::BackslashPath(library), tovhost::LibraryFileVersion(library));
  } else {
    tovhost::PrintConfigCheckText(check);
  }
  return tovhost::ExitStatusOf(check);
}

// The explanation with the reason the library was not run in its place;
// returns the exit status of its findings.
int ExplainWithoutRun(const tovhost::Options& options, const tovhost::Explanation& explanation,
                      const std::filesystem::path& libraryPath, const std::optional<std::string>& libraryVersion,
                      const std::string& reason, std::optional<tovhost::ImportCheck> imports) {
  tovhost::RunReport report;
  report.library = tovhost::BackslashPath(libraryPath);
  report.libraryVersion = libraryVersion;
  report.call = options.initOnly ? "TOVInitializeEnvironment" : "TOVCompInit";
  report.notRun = reason;
  report.loadFailure = std::move(imports);
  if (options.json) {
    tovhost::PrintExplanationJson(explanation, report, {});
  } else {
    tovhost::PrintExplanationText(explanation, report, {});
  }
  std::fflush(stdout);
  return tovhost::ExitStatusOf(tovhost::FindingsOf(explanation, report, {}));
}

}  // namespace

int main(int argc, char** argv) {
  const tovhost::ConsoleCodePage console;
  const tovhost::ParsedCommandLine parsed = tovhost::ParseCommandLine(argc, argv);
  if (parsed.exitStatus) {
    return *parsed.exitStatus;
  }
  const tovhost::Options& options = parsed.options;
  if (options.version) {
    const std::filesystem::path library = LibraryOf(options);
    tovhost::PrintVersions(tovhost::BackslashPath(library), tovhost::LibraryFileVersion(library));
    return 0;
  }
  if (options.findings) {
    tovhost::PrintFindingKinds(options.json);
    return 0;
  }
  if (options.checkConfig) {
    return CheckConfig(options);
  }

  std::optional<tovhost::SampleInstallation> sample;
  if (options.sample != tovhost::SampleKind::kNone) {
    sample.emplace(options.sample);
    if (!sample->IsReady()) {
      return Fail("cannot lay out the sample installation in " + tovhost::BackslashPath(sample->Root()));
    }
    tovhost::PrependToSearchPath(sample->LibraryDirectory());
    if (!tovhost::Lookup("TEMP")) {
      std::error_code error;
      tovhost::Assign("TEMP", tovhost::NarrowPath(std::filesystem::temp_directory_path(error)));
    }
  }

  std::optional<std::filesystem::path> hostExecutable;
  if (options.hostExecutable) {
    std::error_code error;
    hostExecutable = std::filesystem::absolute(*options.hostExecutable, error);
    if (error || !std::filesystem::is_regular_file(*hostExecutable, error)) {
      return Fail("no executable " + tovhost::NarrowPath(*options.hostExecutable));
    }
  }

  // Worked out before the library runs: afterwards the environment holds what
  // it did, and the rules would be applied to their own result.
  const tovhost::Explanation explanation = tovhost::Explain(hostExecutable);
  const std::filesystem::path libraryPath = LibraryOf(options);
  // Read from the file before it is loaded: the version of what runs.
  const std::optional<std::string> libraryVersion = tovhost::LibraryFileVersion(libraryPath);
  if (hostExecutable) {
    // Run here, the library would search tovhost's folder, not the host's:
    // the explanation is the answer. Whether the host's loader can load the
    // library is read from its import table, without loading it.
    tovhost::ImportCheck imports = tovhost::CheckImports(libraryPath, hostExecutable);
    const bool loadable = imports.problem.empty() && std::all_of(imports.imports.begin(), imports.imports.end(),
                                                                 [](const auto& i) { return i.foundAt.has_value(); });
    std::string reason = "the explanation is for " + *explanation.hostExecutable +
                         ", and run here the library would search tovhost's folder instead";
    if (!loadable) {
      reason = imports.problem.empty() ? "a library it imports is not where the host's loader looks"
                                       : "its imports cannot be read: " + imports.problem;
    }
    return ExplainWithoutRun(options, explanation, libraryPath, libraryVersion, reason,
                             loadable ? std::nullopt : std::optional<tovhost::ImportCheck>(std::move(imports)));
  }
  tovhost::RunOutcome outcome = tovhost::RunLibrary(libraryPath, options.initOnly, tovhost::ActionsOf(explanation));
  if (!outcome.report) {
    if (options.explain && outcome.loadFailed) {
      // The explanation does not need the library, and is most wanted when
      // the library cannot be loaded: it comes first, then what is missing.
      ExplainWithoutRun(options, explanation, libraryPath, libraryVersion, outcome.error,
                        tovhost::CheckImports(libraryPath));
    }
    return Fail(outcome.error);
  }
  tovhost::RunReport& report = *outcome.report;
  report.libraryVersion = libraryVersion;
  if (sample) {
    report.sampleRoot = tovhost::BackslashPath(sample->Root());
  }

  // One exit status in every mode: that of the findings, the run's own among
  // them (a set-up that returns 0 is TEMP undefined, an error).
  const std::vector<tovhost::Difference> differences = tovhost::Compare(explanation, report);
  if (options.explain) {
    if (options.json) {
      tovhost::PrintExplanationJson(explanation, report, differences);
    } else {
      tovhost::PrintExplanationText(explanation, report, differences);
    }
  } else if (options.json) {
    tovhost::PrintRunJson(report);
  } else {
    tovhost::PrintRunText(report);
  }
  const int status = tovhost::ExitStatusOf(tovhost::FindingsOf(explanation, report, differences));
  return report.result == 1 ? status : 2;
}
