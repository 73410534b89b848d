#include "LibraryReader.h"

#include "environment/RuntimeRoots.h"

namespace bench {

// The list writes its entries out when they are first looked at: each is
// looked at here, as the split builds each of its own.
std::size_t ReadWithLibrary(std::string_view bytes) {
  std::size_t count = 0;
  for (const std::string_view entry : tov::ReadRuntimeRoots(bytes, "P")) {
    count += entry.empty() ? 0 : 1;
  }
  return count;
}

std::vector<std::string> LibraryEntries(std::string_view bytes) {
  std::vector<std::string> entries;
  for (const std::string_view entry : tov::ReadRuntimeRoots(bytes, "P")) {
    // Copies each view into an owning string, so the result outlives the bytes.
    entries.emplace_back(entry);
  }
  return entries;
}

}  // namespace bench
