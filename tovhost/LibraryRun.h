// Loading the library as a host does, calling its start-up, and recording what
// it did: every variable before and after, the locale and language, the
// system layer's start and the memory manager's events.
#ifndef TOVHOST_LIBRARYRUN_H
#define TOVHOST_LIBRARYRUN_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ImportCheck.h"

namespace tovhost {

struct VariableReport {
  std::string name;
  std::optional<std::string> before;
  std::optional<std::string> after;
  /// What the library did with it: "read" for the variables it only reads;
  /// for a written one the action by the rules, unless the values observed
  /// contradict it: then what they show ("assigned", "removed", "unchanged").
  std::string action;
  /// The action by the rules, for a written variable.
  std::optional<std::string> predictedAction;
};

/// The change for a person: the action, and the one predicted when they differ.
std::string ChangeText(const VariableReport& variable);

struct RunReport {
  std::string library;
  std::optional<std::string> libraryVersion;  ///< as the file carries it
  std::string call;
  std::optional<std::string> sampleRoot;
  std::int32_t result = 0;
  std::int32_t initialized = 0;
  std::vector<VariableReport> variables;
  std::optional<std::string> localeSwitch;
  std::string localeSource;
  std::string localeId;
  std::optional<std::string> languageName;
  bool systemObserved = false;
  std::vector<std::vector<std::pair<std::string, std::string>>> systemCalls;
  bool memoryObserved = false;
  std::string memoryAfterLoad;
  std::string memoryAfterUnload;
  /// Why the library was not run, when it was not; the rest is then empty.
  std::optional<std::string> notRun;
  /// When it could not be loaded: what it imports, each looked for.
  std::optional<ImportCheck> loadFailure;
};

/// What the library does with each variable it writes, by its rules, decided
/// before it runs: assigned, removed, kept, refused or untouched.
using Actions = std::map<std::string, std::string>;

/// The report, or why the library could not be run.
struct RunOutcome {
  std::optional<RunReport> report;
  std::string error;
  bool loadFailed = false;  ///< the error is the loader's: the library could not be loaded at all
};

/// Loads the library (the stand-ins first: beside it, or in the native kit's
/// lib/TOVInitEnv/standins), calls TOVCompInit or, with initOnly,
/// TOVInitializeEnvironment, and unloads it again. Each written variable's
/// change is the action given, unless the values observed contradict it.
RunOutcome RunLibrary(const std::filesystem::path& libraryPath, bool initOnly, const Actions& actions);

}  // namespace tovhost

#endif
