/*
 * Reads and changes the process environment through the platform layer, and builds the search path
 * on top of that.
 */
#include "Variables.h"

#include "HostModule.h"
#include "platform/Platform.h"

namespace tovhost {

std::optional<std::string> Lookup(const char* name) { return tov::platform::LookupEnvironment(name); }

void Assign(const std::string& name, const std::string& value) {
  tov::platform::PutEnvironment((name + "=" + value).c_str());
}

void PrependToSearchPath(const std::filesystem::path& directory) {
#if defined(_WIN32)
  const char separator = ';';
#else
  const char separator = ':';
#endif
  const std::optional<std::string> path = Lookup("PATH");
  // An unset or empty PATH gets no separator, which would leave an empty entry at the end: "/s"
  // before "/usr/bin" gives "/s:/usr/bin", alone just "/s".
  Assign("PATH", NarrowPath(directory) + (path && !path->empty() ? separator + *path : std::string()));
}

}  // namespace tovhost
