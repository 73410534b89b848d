// tovhost: loads TOVInitEnv as a host application would, runs its start-up
// and reports what it did to the process environment, which locale and
// language it chose, and what the memory manager saw over load and unload.
// With --explain it first says why, by the library's own rules; with
// --check-config it checks an install configuration file instead.
#include <cstdio>
#include <optional>
#include <string>

#include "ConfigCheck.h"
#include "Explanation.h"
#include "HostModule.h"
#include "HostText.h"
#include "LibraryRun.h"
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

int CheckConfig(const tovhost::Options& options) {
  const tovhost::ConfigCheck check = tovhost::CheckConfiguration(
      tovhost::NarrowPath(*options.checkConfig),
      tovhost::ChoosePlatformName(tovhost::NarrowPath(options.checkConfig->filename()), options.platformName));
  if (options.json) {
    tovhost::PrintConfigCheckJson(check);
  } else {
    tovhost::PrintConfigCheckText(check);
  }
  return tovhost::ExitStatusOf(check);
}

}  // namespace

int main(int argc, char** argv) {
  const tovhost::ConsoleCodePage console;
  const tovhost::ParsedCommandLine parsed = tovhost::ParseCommandLine(argc, argv);
  if (parsed.exitStatus) {
    return *parsed.exitStatus;
  }
  const tovhost::Options& options = parsed.options;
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

  // Worked out before the library runs: afterwards the environment holds what
  // it did, and the rules would be applied to their own result.
  const tovhost::Explanation explanation = tovhost::Explain();
  const std::filesystem::path libraryPath = options.library ? *options.library : DefaultLibrary();
  tovhost::RunOutcome outcome = tovhost::RunLibrary(libraryPath, options.initOnly, tovhost::ActionsOf(explanation));
  if (!outcome.report) {
    return Fail(outcome.error);
  }
  tovhost::RunReport& report = *outcome.report;
  if (sample) {
    report.sampleRoot = tovhost::BackslashPath(sample->Root());
  }

  if (options.explain) {
    const std::vector<tovhost::Difference> differences = tovhost::Compare(explanation, report);
    if (options.json) {
      tovhost::PrintExplanationJson(explanation, report, differences);
    } else {
      tovhost::PrintExplanationText(explanation, report, differences);
    }
    if (!differences.empty()) {
      return 1;
    }
  } else if (options.json) {
    tovhost::PrintRunJson(report);
  } else {
    tovhost::PrintRunText(report);
  }
  return report.result == 1 ? 0 : 1;
}
