#include "EnvironmentInitializer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Limits.h"
#include "PathVariables.h"
#include "SetupTrace.h"
#include "TOVInitEnv.h"

namespace tov {
namespace {

// 0 at every load of the library; 1 once a preparation has completed. Relaxed
// atomics: calls are still not serialised, and two threads may both run the
// preparation, but reading and writing the flag from two threads is no data race.
std::atomic<std::int32_t> environmentInitialized{0};

// The list of what is written holds the path variables as they are assigned:
// after the default environment's removal, in their own order.
constexpr bool PathVariablesListedInOrder() {
  for (std::size_t i = 0; i < kPathVariables.size(); ++i) {
    if (std::string_view(kWrittenVariables[i + 1]) != kPathVariables[i].name) {
      return false;
    }
  }
  return std::string_view(kWrittenVariables[0]) == "ZELDefaultEnvironment";
}
static_assert(PathVariablesListedInOrder());

struct Switch {
  std::string_view name;
  std::string_view value;
};

}  // namespace

bool IsInstallMarkerPresent(SetupTrace* trace) {
  if (trace == nullptr) {
    return platform::IsOnLibrarySearchPath(kInstallMarkerLibrary);
  }
  return SearchLibrary(kInstallMarkerLibrary, trace).status != platform::SearchStatus::kNotFound;
}

bool AssignVariable(platform::Environment& environment, std::string_view name, std::string_view value,
                    bool keepExisting, const platform::NarrowEncoding& encoding) {
  if (keepExisting && environment.IsDefined(name.data())) {
    return false;
  }
  // The value as a value buffer holds it (1023 bytes, ending on a whole
  // character), formatted after the name into the assignment's buffer.
  const std::string_view kept = value.substr(0, WholeCharacterPrefix(encoding, value, kValueBufferSize - 1));
  if (name.size() + 1 + kept.size() < kAssignmentBufferSize) {
    // Every name the set-up writes: the text fits whole, and is copied
    // together in place.
    std::array<char, kAssignmentBufferSize> text;
    std::memcpy(text.data(), name.data(), name.size());
    text[name.size()] = '=';
    if (!kept.empty()) {
      std::memcpy(text.data() + name.size() + 1, kept.data(), kept.size());
    }
    const std::size_t length = name.size() + 1 + kept.size();
    text[length] = '\0';
    return environment.AssignNamed(name, text.data(), length);
  }
  BoundedText<kAssignmentBufferSize> text(name, encoding);
  text.Append("=").Append(kept);
  return environment.AssignNamed(name, text.CStr(), text.View().size());
}

bool PrepareEnvironment(platform::Environment& environment, SetupTrace* trace) {
  if (!environment.IsDefined("TEMP")) {
    if (trace != nullptr) {
      trace->Note("TEMP is not defined: nothing is assigned");
    }
    return false;
  }
  // Without the install marker the user's own settings win: a defined
  // variable is left as it is.
  const bool keepExisting = !IsInstallMarkerPresent(trace);
  if (trace != nullptr) {
    trace->Mode(keepExisting);
  }

  // A user's default environment, kept, stays in charge of the path variables.
  // Removing it goes through the same buffers as any other assignment.
  if (!keepExisting || !environment.IsDefined("ZELDefaultEnvironment")) {
    if (AssignVariable(environment, "ZELDefaultEnvironment", "", false)) {
      AssignPathVariables(environment, keepExisting, trace);
    }
  } else if (trace != nullptr) {
    trace->Note("ZELDefaultEnvironment is defined and kept: the path variables are left alone");
  }

  // TEMP is looked up again rather than reused: the set-up reads what holds now.
  // Only an exact narrow form names the folder; a "?" in place of a character
  // the code page lacks would name nothing, so without one ZELTemp stays.
  if (const std::optional<std::string> temp = environment.LookupPath("TEMP")) {
    AssignVariable(environment, "ZELTemp", *temp, keepExisting, platform::AnsiEncoding());
  }

  const bool legacyLocale = environment.IsDefined("QUBSysNLSCoreLegacy");
  const Switch switches[] = {
      {"QUBSysIRManagementActivation", "NO"},
      {"KREN_USE_DEFAULT_LCID", legacyLocale ? "FALSE" : "TRUE"},
      {"QUBDebugBreakOff", "YES"},
      {"ZELForceNotCertifiedGraphics", "YES"},
      {"ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", "TRUE"},
  };
  for (const Switch& row : switches) {
    AssignVariable(environment, row.name, row.value, keepExisting);
  }

  if (trace != nullptr) {
    trace->Note("ZELVisNoGraphicalAPI: the install marker is searched for again");
  }
  if (IsInstallMarkerPresent(trace)) {
    AssignVariable(environment, "ZELVisNoGraphicalAPI", "1", keepExisting);
  }
  AssignVariable(environment, "ICM_DO_NOT_CREATE_PROTOCOL", "TRUE", keepExisting);
  return true;
}

std::int32_t InitializeEnvironment(SetupTrace* trace) {
  if (environmentInitialized.load(std::memory_order_relaxed) != 0) {
    if (trace != nullptr) {
      trace->Note("the environment was prepared by an earlier call: nothing is assigned again");
    }
    return 1;
  }
  // The C runtimes are found once for the whole set-up and held until it ends.
  platform::SetUpEnvironment environment;
  bool prepared = false;
  if (trace == nullptr) {
    prepared = PrepareEnvironment(environment);
  } else {
    TracedEnvironment traced(environment, *trace);
    prepared = PrepareEnvironment(traced, trace);
    trace->Variables();
  }
  if (!prepared) {
    return 0;
  }
  environmentInitialized.store(1, std::memory_order_relaxed);
  return 1;
}

}  // namespace tov

std::int32_t TOVInitializeEnvironment() {
  // Once prepared, a call returns at once, and is not traced.
  if (tov::environmentInitialized.load(std::memory_order_relaxed) != 0) {
    return 1;
  }
  const std::unique_ptr<tov::SetupTrace> trace = tov::SetupTrace::Open("TOVInitializeEnvironment");
  const std::int32_t result = tov::InitializeEnvironment(trace.get());
  if (trace) {
    trace->Result("TOVInitializeEnvironment", result);
  }
  return result;
}

std::int32_t TOVEnvironmentIsInitialized() { return tov::environmentInitialized.load(std::memory_order_relaxed); }
