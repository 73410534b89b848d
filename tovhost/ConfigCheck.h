// Checks an install configuration file for what a person editing it should
// know: what the library makes of each line, and what is probably unintended.
#ifndef TOVHOST_CONFIGCHECK_H
#define TOVHOST_CONFIGCHECK_H

#include <string>
#include <vector>

#include "ConfigurationReading.h"

namespace tovhost {

struct ConfigWarning {
  FilePlace place;
  std::string code;     ///< stable, for programs: the message may be reworded
  std::string message;  ///< for a person
};

struct ConfigCheck {
  std::string platformName;
  ConfigurationReading reading;
  std::vector<ConfigWarning> warnings;  ///< in the order of the file
};

ConfigCheck CheckConfiguration(const std::string& path, const std::string& platformName);

/// 0 when the file is clean, 1 when it has warnings, 2 when it cannot be read.
int ExitStatusOf(const ConfigCheck& check);

}  // namespace tovhost

#endif
