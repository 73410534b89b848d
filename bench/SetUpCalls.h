// One set-up call of either side of the native benchmark, the library or its
// floor, each in its shared object loaded afresh, on an installation made in
// a temporary folder; and the 22 variables the call leaves. Used by the
// benchmark's rows (Benchmarks.cpp) and by the check of the floor on the
// edges of the rules (FloorCheck.cpp).
#ifndef TOVINITENV_BENCH_SETUPCALLS_H
#define TOVINITENV_BENCH_SETUPCALLS_H

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FloorPathVariables.h"

namespace bench {

constexpr std::size_t kVariableCount = 22;
constexpr std::size_t kPathVariableCount = 13;

/// The 22 variables a set-up leaves, in a fixed order: the thirteen path
/// variables (the benchmark's own table, which the floors write), the removed
/// default environment, the temporary directory and seven switches. Not taken
/// from the library's own list, so that a name the library stopped writing
/// would still be compared. Made while compiling: no other static object
/// can see it before it is made.
static_assert(std::size(floor_table::kPathVariables) == kPathVariableCount);
inline constexpr std::array<const char*, kVariableCount> kVariables = [] {
  std::array<const char*, kVariableCount> names{};
  std::size_t count = 0;
  for (const floor_table::PathVariable& variable : floor_table::kPathVariables) {
    names[count++] = variable.name;
  }
  for (const char* other :
       {"ZELDefaultEnvironment", "ZELTemp", "QUBSysIRManagementActivation", "KREN_USE_DEFAULT_LCID", "QUBDebugBreakOff",
        "ZELForceNotCertifiedGraphics", "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", "ZELVisNoGraphicalAPI",
        "ICM_DO_NOT_CREATE_PROTOCOL"}) {
    names[count++] = other;
  }
  return names;
}();

/// Each variable's value after a call, in the order of kVariables.
using Snapshot = std::vector<std::optional<std::string>>;

/// "undefined", or the length and the start of the value.
std::string Describe(const std::optional<std::string>& value);

/// One side of the comparison: a shared object beside the program.
struct Side {
  const char* name;
  const char* file;
  const char* symbol;
  const char* freshSymbol;  // returns 0 while no set-up has run in this load
};
extern const Side kLibrary;
extern const Side kFloor;

struct Call {
  double seconds = 0;  // the call alone
  Snapshot variables;
};

/// Loads the side, makes every variable undefined but ZELDefaultEnvironment
/// (which the set-up must remove) and, with `before`, the thirteen path
/// variables (which a set-up assigns, removes or keeps), times one call, takes
/// the variables and unloads. With `marks` it writes a mark before and after
/// the call for strace; a call that is not `counted` does not go through
/// TovBenchTimedCall, so that callgrind leaves it out. Ends the program if
/// the side cannot be loaded or its call does not return 1.
Call CallOnce(const Side& side, bool marks = false, bool counted = true, const char* before = nullptr);

/// Makes the environment exactly PATH (the system's programs), HOME and
/// TEMP, in that order: every getenv and setenv scans it.
void UseOwnEnvironment();

/// What PATH holds after an installation's folders.
extern const char kSystemPath[];

/// What lies on PATH before the installation and its empty folders: nothing,
/// or another installation that a search must pass over.
enum class Decoy {
  kNone,
  kRelativeEntry,       // an installation behind a relative PATH entry
  kDirectoriesAsFiles,  // directories named like the marker and the anchor
};

/// An installation with the marker and the anchor in <root>/Inst/P/code/bin
/// and the configuration Inst/Install_config_P: `configuration`, then
/// `blankMegabytes` MiB of line ends.
struct InstallationPlan {
  std::string configuration;
  int blankMegabytes = 0;
  int foldersBefore = 0;  // empty folders on PATH before the installation
  Decoy decoy = Decoy::kNone;
};

/// Made in the temporary folder and put on PATH; removed again, with PATH as
/// UseOwnEnvironment made it, at the end, or by Fail.
class Installation {
 public:
  explicit Installation(const InstallationPlan& plan);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

 private:
  std::filesystem::path root_;
};

/// Writes the message, removes the current installation and ends the program.
[[noreturn]] void Fail(const std::string& message);

}  // namespace bench

#endif
