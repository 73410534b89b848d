/*
 * Hands the bytes to the library's reader, with the same arguments for the timed count as for the
 * compared entries.
 */
#include "LibraryReader.h"

#include "environment/RuntimeRoots.h"

namespace bench {

std::size_t ReadWithLibrary(std::string_view bytes) { return tov::ReadRuntimeRoots(bytes, "P").size(); }

std::vector<std::string> LibraryEntries(std::string_view bytes) {
  std::vector<std::string> entries;
  for (const std::string_view entry : tov::ReadRuntimeRoots(bytes, "P")) {
    // Copies each view into an owning string, so the result outlives the bytes.
    entries.emplace_back(entry);
  }
  return entries;
}

}  // namespace bench
