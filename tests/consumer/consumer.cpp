// Links against the installed library through its import library.
#include <cstdio>

#include "TOVInitEnv.h"

int main() {
  const int marker = VELMORA_PLIV_INTERNAL_TOVInitEnv();
  const int initialized = TOVEnvironmentIsInitialized();
  std::printf("consumer: marker %d, initialized %d\n", marker, initialized);
  return marker == 1 && initialized == 0 ? 0 : 1;
}
