// Checks an install configuration file for what a person editing it should
// know: what the library makes of each line, and what is probably unintended.
#ifndef TOVHOST_CONFIGCHECK_H
#define TOVHOST_CONFIGCHECK_H

#include <optional>
#include <string>
#include <vector>

#include "ConfigurationReading.h"
#include "Findings.h"

namespace tovhost {

struct ConfigWarning {
  FilePlace place;
  std::string code;     ///< stable, for programs: the message may be reworded
  std::string message;  ///< for a person
};

/// The platform directory name a file is checked with, and where it came
/// from: "option" (--platform), "fileName" (Install_config_<name>, as the
/// library names the file) or "default" ("P").
struct PlatformNameChoice {
  std::string name;
  const char* from = "default";
};

/// The name given, else the one in the file's name, else "P".
PlatformNameChoice ChoosePlatformName(const std::string& fileName, const std::optional<std::string>& given);

struct ConfigCheck {
  std::string platformName;
  const char* platformNameFrom = "default";
  ConfigurationReading reading;
  std::vector<ConfigWarning> warnings;  ///< in the order of the file
};

ConfigCheck CheckConfiguration(const std::string& path, const PlatformNameChoice& platform);

/// What the file's encoding means for what the library reads, one warning
/// for each thing that is not plain text in the ANSI code page.
std::vector<ConfigWarning> EncodingWarnings(const ConfigurationReading& reading);

/// The finding a warning of the file is: its severity and what to do, from
/// the table of findings.
Finding FindingOf(const ConfigWarning& warning);

/// 2 when the file cannot be read or has an error, 1 when it has a warning,
/// 0 otherwise (notes only, or nothing).
int ExitStatusOf(const ConfigCheck& check);

}  // namespace tovhost

#endif
