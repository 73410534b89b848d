// Links against the installed library through its import library and calls
// all four functions.
#include <cstdio>

#include "TOVInitEnv.h"

int main() {
  const int marker = VELMORA_PLIV_INTERNAL_TOVInitEnv();
  const int before = TOVEnvironmentIsInitialized();
  const int started = TOVCompInit();
  const int after = TOVEnvironmentIsInitialized();
  const int again = TOVInitializeEnvironment();
  std::printf("consumer: marker %d, before %d, compinit %d, after %d, again %d\n", marker, before, started, after,
              again);
  return marker == 1 && before == 0 && started == 1 && after == 1 && again == 1 ? 0 : 1;
}
