// What the library does when it is loaded and unloaded: it keeps the memory
// manager started for as long as it is loaded. There is no entry routine of
// the library's own; the loader runs these initializers at load, and the
// registered actions at unload, the one registered last first.
#include <cstdlib>

#include "mmgr.h"

#if defined(__MINGW32__)
// The C++ runtime linked into this DLL allocates its emergency exception pool
// when the DLL loads and never frees it on its own: each load and unload would
// leave about 73 KB behind in the host. __freeres frees it.
//
// Its default terminate handler prints the escaping exception's demangled type
// before it aborts; the demangler and the printf it pulls in are a third of
// the DLL. The library throws nothing of its own (only an allocation failure
// passes through), and it writes nothing to its host's console, so this
// definition, which the link takes instead of the runtime's, only aborts.
namespace __gnu_cxx {
void __freeres() noexcept;
[[noreturn]] void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif

namespace {

#if defined(__MINGW32__)
void FreeLinkedCppRuntime() { __gnu_cxx::__freeres(); }

bool ReleaseLinkedCppRuntimeAtUnload() {
  // Registered before the memory manager's stops, so that it runs after them,
  // as the very last unload action, when no code of this DLL runs any more.
  static_cast<void>(std::atexit(FreeLinkedCppRuntime));
  return true;
}

[[maybe_unused]] const bool cppRuntimeRelease = ReleaseLinkedCppRuntimeAtUnload();
#endif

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
