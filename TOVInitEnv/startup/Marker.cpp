// The marker by which the runtime recognises this module.
#include <cstdint>

#include "TOVInitEnv.h"

extern "C" std::int32_t VELMORA_PLIV_INTERNAL_TOVInitEnv() { return 1; }
