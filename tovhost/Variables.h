// The variables the start-up reads and writes, and the tool's access to the
// process environment: through the library's own platform layer, so that the
// tool sees and changes what the library sees.
#ifndef TOVHOST_VARIABLES_H
#define TOVHOST_VARIABLES_H

#include <filesystem>
#include <optional>
#include <string>

#include "environment/EnvironmentInitializer.h"

namespace tovhost {

/// The variables the start-up reads and writes, as the library lists them.
using tov::kReadVariables;
using tov::kWrittenVariables;

std::optional<std::string> Lookup(const char* name);
void Assign(const std::string& name, const std::string& value);

/// Puts the directory first on the library search path ("PATH").
void PrependToSearchPath(const std::filesystem::path& directory);

}  // namespace tovhost

#endif
