// A host of the runtime that is not tovhost: it loads TOVInitEnv from its own
// folder, as a runtime's programs do, calls TOVCompInit and says what it
// returned. The check of broken installations runs it with the trace on.
#include <cstdint>
#include <cstdio>

#include "HostModule.h"
#include "TestSupport.h"

int main() {
  const tovhost::HostModule library(tovhost::ExecutableDirectory() / tovhost::SharedLibraryFileName("TOVInitEnv"));
  if (!library.IsLoaded()) {
    std::printf("host: TOVInitEnv cannot be loaded: %s\n", library.Error().c_str());
    return 2;
  }
  using Function = std::int32_t (*)();
  const auto compInit = library.Find<Function>(tovtest::LibraryExportNames().compInit);
  if (compInit == nullptr) {
    std::printf("host: TOVInitEnv exports no TOVCompInit\n");
    return 2;
  }
  std::printf("host: TOVCompInit() = %d\n", static_cast<int>(compInit()));
  return 0;
}
