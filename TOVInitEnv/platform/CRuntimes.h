// The C runtimes of a Windows process, for the environment's assignments.
// Windows only: a part of PlatformWindows.cpp that the set-up's environment
// holds, declared here so that a test can drive the search without a module list.
#ifndef TOVINITENV_PLATFORM_CRUNTIMES_H
#define TOVINITENV_PLATFORM_CRUNTIMES_H

#if defined(_WIN32)

#include <array>
#include <cstddef>
#include <vector>

namespace tov::platform {

/// The C runtimes loaded in the process, found at the first assignment and
/// held by a reference each until the set goes. Each keeps a table of its
/// own; an assignment goes to the _putenv of each.
class CRuntimes {
 public:
  /// Lists the process's modules (HMODULEs) into `modules`; false when the
  /// list cannot be had.
  using ModuleLister = bool (*)(std::vector<void*>& modules);

  /// `lister` is the process's own list (K32EnumProcessModules) unless given.
  explicit CRuntimes(ModuleLister lister = nullptr) : lister_(lister) {}
  ~CRuntimes() { Release(); }
  CRuntimes(const CRuntimes&) = delete;
  CRuntimes& operator=(const CRuntimes&) = delete;

  /// Assigns "NAME=value" through every runtime found; _putenv's result, the
  /// UCRT's when it is loaded, else msvcrt's, else the first runtime's, else
  /// the library's own runtime's. When a runtime refuses, the runtimes are
  /// found again and the text is assigned once more through them.
  int Put(const char* text);

 private:
  struct Runtime {
    void* module;  ///< held by a reference of its own
    int (*put)(const char*);
  };

  int PutThroughEach(const char* text, bool& refused) const;
  void Find();
  void Release();

  ModuleLister lister_;
  bool found_ = false;
  std::size_t count_ = 0;
  std::size_t decider_ = 0;             ///< whose result counts: the UCRT, else msvcrt, else the first
  std::array<Runtime, 19> runtimes_{};  // as many as the runtimes known
};

}  // namespace tov::platform

#endif

#endif
