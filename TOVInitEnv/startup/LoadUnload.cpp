// What the library does when it is loaded and unloaded: it keeps the memory
// manager started for as long as it is loaded. There is no entry routine of
// the library's own; the loader runs these initializers at load, and the
// registered stops at unload, the one registered last first.
#include <cstdlib>

#include "mmgr.h"

namespace {

bool StartMemoryManagerUntilUnload() {
  initialize_mmgr_system();
  // atexit in a shared library registers with that library: the stop runs when
  // the library is unloaded (FreeLibrary, dlclose), or at process exit.
  // A failed registration leaves the manager running; nothing can be done
  // about it at load time.
  static_cast<void>(std::atexit(terminate_mmgr_system));
  return true;
}

// Two starts, each paired with its stop. Dynamic initialisation within one
// file runs in the order of definition.
[[maybe_unused]] const bool firstStart = StartMemoryManagerUntilUnload();
[[maybe_unused]] const bool secondStart = StartMemoryManagerUntilUnload();

}  // namespace
