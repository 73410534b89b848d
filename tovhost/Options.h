// The command line of tovhost.
#ifndef TOVHOST_OPTIONS_H
#define TOVHOST_OPTIONS_H

#include <filesystem>
#include <optional>
#include <string>

namespace tovhost {

enum class SampleKind {
  kNone,
  kComplete,  ///< marker, anchor, a configuration of two roots
  kBroken,    ///< no marker, and a configuration with a blank line and ";;"
};

struct Options {
  SampleKind sample = SampleKind::kNone;
  bool initOnly = false;
  bool json = false;
  bool explain = false;
  bool version = false;
  bool findings = false;  ///< --findings: the table of every finding tovhost reports
  std::optional<std::filesystem::path> library;
  /// With --explain: the executable whose process is explained, in place of tovhost's.
  std::optional<std::filesystem::path> hostExecutable;
  std::optional<std::filesystem::path> checkConfig;
  std::optional<std::string> platformName;  ///< --platform, when given
};

/// The options, or the exit status to end with at once (0 after --help,
/// 2 for a wrong command line, with the message printed).
struct ParsedCommandLine {
  Options options;
  std::optional<int> exitStatus;
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

}  // namespace tovhost

#endif
