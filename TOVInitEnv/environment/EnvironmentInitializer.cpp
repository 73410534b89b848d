#include "EnvironmentInitializer.h"

#include <atomic>
#include <cstdint>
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

// A name or value of the table of written variables, each a literal.
TerminatedText FromTable(std::string_view text) { return TerminatedText::Of(text.data(), text.size()); }

// One written variable given `value` by `rule`, unless keepExisting is set
// and it is defined; the observer is told which rule decided.
void AssignByRule(Environment& environment, const WrittenVariable& variable, const TerminatedText& value, Rule rule,
                  bool keepExisting, SetupObserver& observer,
                  const platform::NarrowEncoding& encoding = kSingleByteEncoding) {
  if (keepExisting && environment.IsDefined(variable.name.data())) {
    observer.Decided(variable, Rule::kKeptDefined);
    return;
  }
  const bool accepted = AssignVariable(environment, variable.name, value, false, encoding);
  observer.Decided(variable, accepted ? rule : Rule::kRefusedByEnvironment);
}

// The default environment, and the path variables after it. A user's default
// environment, kept, stays in charge of the path variables; removing it goes
// through the same buffers as any other assignment, and only once it is gone
// are the path variables assigned.
void AssignDefaultEnvironmentAndPaths(Environment& environment, const WrittenVariable& variable, bool keepExisting,
                                      SetupObserver& observer) {
  Rule pathRule = Rule::kDefaultEnvironmentInCharge;
  if (!keepExisting || !environment.IsDefined(variable.name.data())) {
    const bool removed = AssignVariable(environment, variable.name, "", false);
    observer.Decided(variable, removed ? Rule::kDefaultEnvironmentRemoved : Rule::kRefusedByEnvironment);
    if (removed) {
      AssignPathVariables(environment, keepExisting, observer);
      return;
    }
    pathRule = Rule::kRemovalRefused;
  } else {
    observer.Decided(variable, Rule::kDefaultEnvironmentKept);
  }
  for (const WrittenVariable& pathVariable : kWrittenVariables) {
    if (pathVariable.kind == VariableKind::kPathVariable) {
      observer.Decided(pathVariable, pathRule);
    }
  }
}

}  // namespace

bool IsInstallMarkerPresent(SetupObserver& observer) {
  return SearchLibrary(kInstallMarkerLibrary, observer).status != platform::SearchStatus::kNotFound;
}

bool AssignVariable(Environment& environment, std::string_view name, TerminatedText value, bool keepExisting,
                    const platform::NarrowEncoding& encoding) {
  if (keepExisting && environment.IsDefined(name.data())) {
    return false;
  }
  // The value as the buffers of "NAME=value" hold it: 1023 bytes at most, and
  // no more than the 1279 of the whole text leave after the name, ending on a
  // whole character. A name that leaves no room for the value is refused
  // rather than given a value cut to nothing, which would remove it.
  const std::size_t afterName = name.size() + 1 < kAssignmentLimit - 1 ? kAssignmentLimit - 2 - name.size() : 0;
  const std::size_t room = afterName < kValueLimit - 1 ? afterName : kValueLimit - 1;
  const std::size_t kept = WholeCharacterPrefix(encoding, value.View(), room);
  if (kept == value.View().size()) {
    return environment.Assign(name.data(), value);
  }
  if (kept == 0) {
    return false;
  }
  return environment.Assign(name.data(), std::string(value.View().substr(0, kept)));
}

bool PrepareEnvironment(Environment& environment, SetupObserver& observer) {
  if (!environment.IsDefined("TEMP")) {
    for (const WrittenVariable& variable : kWrittenVariables) {
      observer.Decided(variable, Rule::kTempUndefined);
    }
    return false;
  }
  // Without the install marker the user's own settings win: a defined
  // variable is left as it is.
  const bool keepExisting = !IsInstallMarkerPresent(observer);
  observer.Mode(keepExisting);

  // Each variable in the order of the table; the path variables are assigned
  // with the default environment, which comes before them.
  for (const WrittenVariable& variable : kWrittenVariables) {
    switch (variable.kind) {
      case VariableKind::kDefaultEnvironment:
        AssignDefaultEnvironmentAndPaths(environment, variable, keepExisting, observer);
        break;
      case VariableKind::kPathVariable:
        break;
      case VariableKind::kTemporaryFolder:
        // TEMP is looked up again rather than reused: the set-up reads what
        // holds now. Only an exact narrow form names the folder; a "?" in
        // place of a character the code page lacks would name nothing, so
        // without one ZELTemp stays.
        if (const std::optional<std::string> temp = environment.LookupPath("TEMP")) {
          AssignByRule(environment, variable, *temp, Rule::kValueOfTemp, keepExisting, observer,
                       platform::AnsiEncoding());
        } else {
          observer.Decided(variable, Rule::kTempNotNarrow);
        }
        break;
      case VariableKind::kSwitch:
        AssignByRule(environment, variable, FromTable(variable.value), Rule::kFixedSwitch, keepExisting, observer);
        break;
      case VariableKind::kLocaleSwitch:
        // QUBSysNLSCoreLegacy is looked up first, whatever its value; then
        // the switch follows the rule of every other.
        if (environment.IsDefined("QUBSysNLSCoreLegacy")) {
          AssignByRule(environment, variable, FromTable(variable.legacyValue), Rule::kLegacyLocaleDefined, keepExisting,
                       observer);
        } else {
          AssignByRule(environment, variable, FromTable(variable.value), Rule::kLegacyLocaleUndefined, keepExisting,
                       observer);
        }
        break;
      case VariableKind::kMarkerSwitch:
        // The install marker is searched for again; only when it is found
        // does it give the switch.
        if (IsInstallMarkerPresent(observer)) {
          AssignByRule(environment, variable, FromTable(variable.value), Rule::kFixedSwitch, keepExisting, observer);
        } else {
          observer.Decided(variable, Rule::kOnlyWithMarker);
        }
        break;
    }
  }
  return true;
}

std::int32_t InitializeEnvironment(SetupObserver& observer) {
  if (environmentInitialized.load(std::memory_order_relaxed) != 0) {
    observer.PreparedEarlier();
    return 1;
  }
  // The C runtimes are found once for the whole set-up and held until it ends.
  platform::SetupEnvironment environment;
  if (!PrepareEnvironment(environment, observer)) {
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
  tov::SetupObserver& observer = tov::ObserverOr(trace.get());
  const std::int32_t result = tov::InitializeEnvironment(observer);
  observer.Result("TOVInitializeEnvironment", result);
  return result;
}

std::int32_t TOVEnvironmentIsInitialized() { return tov::environmentInitialized.load(std::memory_order_relaxed); }
