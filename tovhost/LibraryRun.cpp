#include "LibraryRun.h"

#include <cstdio>

#include "HostModule.h"
#include "Variables.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace tovhost {
namespace {

// The action by the rules, unless what was observed contradicts it (another
// version of the library, or a fault): then what the values show.
std::string Change(const std::string& action, const std::optional<std::string>& before,
                   const std::optional<std::string>& after) {
  // "assigned" asks only that a value exists afterwards, so an assignment of the same value still
  // counts. "kept" with "a" before and "b" after is contradicted and becomes "assigned" below.
  const bool consistent = (action == "assigned" && after) || (action == "removed" && !after) ||
                          ((action == "kept" || action == "untouched" || action == "refused") && before == after);
  if (consistent) {
    return action;
  }
  // Two empty optionals compare equal, so a variable absent both before and after is "unchanged",
  // not "removed".
  return before == after ? "unchanged" : after ? "assigned" : "removed";
}

std::string LocaleIdText(const tov::platform::LocaleId& locale) {
#if defined(_WIN32)
  // The prefix, at most eight digits of a 32-bit value and the terminator take 11 characters;
  // 0x409 is padded to "0x0409".
  char text[16];
  std::snprintf(text, sizeof text, "0x%04lX", static_cast<unsigned long>(locale));
  return text;
#else
  return locale;
#endif
}

// The locale TOVCompInit chooses, asked of the platform the same way.
void DescribeLocale(RunReport& report) {
  report.localeSwitch = Lookup("KREN_USE_DEFAULT_LCID");
  // Only the exact text "TRUE" selects the thread's locale; "true", "1" or no value at all means
  // the user default.
  const bool thread = report.localeSwitch && *report.localeSwitch == "TRUE";
  report.localeSource = thread ? "thread" : "user default";
  const tov::platform::LocaleId locale = thread ? tov::platform::ThreadLocale() : tov::platform::UserDefaultLocale();
  report.localeId = LocaleIdText(locale);
  char name[85] = {};
  if (tov::platform::EnglishLanguageName(locale, name, sizeof name) != 0) {
    report.languageName = name;
  }
}

// Where the stand-ins are for a library in the given folder: beside it, as in
// a build and in a test's installation; else in the folder of its own that
// the native development kit keeps them in, lib/TOVInitEnv/standins beside
// lib/libTOVInitEnv.so (cmake/Packaging.cmake), so that its lib/ holds only
// what a real installation has. The real closed libraries, beside the library
// or found by the loader, have no stand-in records in either case.
fs::path StandInDirectory(const fs::path& libraryDirectory) {
  const fs::path kit = libraryDirectory / "TOVInitEnv" / "standins";
  std::error_code error;
  return !fs::exists(libraryDirectory / SharedLibraryFileName("mmgr"), error) &&
                 fs::exists(kit / SharedLibraryFileName("mmgr"), error)
             ? kit
             : libraryDirectory;
}

std::string MemoryEvents(const HostModule& memoryManager) {
  const auto count = memoryManager.Find<std::int32_t (*)()>("mmgr_standin_event_count");
  const auto event = memoryManager.Find<char (*)(std::int32_t)>("mmgr_standin_event");
  std::string events;
  if (count != nullptr && event != nullptr) {
    // The stand-in keeps the order of its first events only ('\0' past them).
    for (std::int32_t i = 0; i < count() && event(i) != '\0'; ++i) {
      events += event(i) == 'S' ? "start " : "stop ";
    }
  }
  // pop_back on an empty string is undefined, hence the test; otherwise it drops the space left
  // after the last word.
  if (!events.empty()) {
    events.pop_back();
  }
  return events;
}

void ReadSystemCalls(const HostModule& system, RunReport& report) {
  const auto calls = system.Find<std::int32_t (*)()>("ZELStandInSystemInitCount");
  const auto pairs = system.Find<std::int32_t (*)(std::int32_t)>("ZELStandInPairCount");
  const auto key = system.Find<const char* (*)(std::int32_t, std::int32_t)>("ZELStandInKey");
  const auto value = system.Find<const char* (*)(std::int32_t, std::int32_t)>("ZELStandInValue");
  // All four functions or none: with one missing, the loops below would call through a null
  // pointer.
  report.systemObserved = calls != nullptr && pairs != nullptr && key != nullptr && value != nullptr;
  if (!report.systemObserved) {
    return;
  }
  for (std::int32_t call = 0; call < calls(); ++call) {
    const std::int32_t count = pairs(call);
    std::vector<std::pair<std::string, std::string>> map;
    // A negative count cast to size_t would become a huge reservation and throw, so it reserves
    // nothing.
    map.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::int32_t pair = 0; pair < count; ++pair) {
      map.emplace_back(key(call, pair), value(call, pair));
    }
    report.systemCalls.push_back(std::move(map));
  }
}

}  // namespace

std::string ChangeText(const VariableReport& variable) {
  return variable.predictedAction && *variable.predictedAction != variable.action
             ? variable.action + ", not " + *variable.predictedAction
             : variable.action;
}

RunOutcome RunLibrary(const fs::path& libraryPath, bool initOnly, const Actions& actions) {
  RunOutcome outcome;
  RunReport report;
  report.library = BackslashPath(libraryPath);
  report.call = initOnly ? "TOVInitializeEnvironment" : "TOVCompInit";

  std::vector<std::optional<std::string>> before;
  for (const char* name : kReadVariables) {
    before.push_back(Lookup(name));
  }
  for (const tov::WrittenVariable& variable : kWrittenVariables) {
    before.push_back(Lookup(variable.name.data()));
  }

  // The stand-ins, loaded first so that the library binds to these very
  // modules (the loader takes a loaded library for the name it needs) and
  // their records stay readable after its unload.
  const fs::path directory = StandInDirectory(libraryPath.parent_path());
  const HostModule memoryManager(directory / SharedLibraryFileName("mmgr"));
  const HostModule system(directory / SharedLibraryFileName("ZELSysTS"));
  report.memoryObserved = memoryManager.Find<std::int32_t (*)()>("mmgr_standin_event_count") != nullptr;

  HostModule library(libraryPath);
  if (!library.IsLoaded()) {
    outcome.error = "cannot load " + report.library + ": " + library.Error();
    outcome.loadFailed = true;
    return outcome;
  }
  report.memoryAfterLoad = MemoryEvents(memoryManager);
  // On Windows the library exports MSVC's names, whichever compiler built it.
#if defined(_WIN32)
  const char* const kCall = initOnly ? "?TOVInitializeEnvironment@@YAHXZ" : "?TOVCompInit@@YAHXZ";
  const char* const kQuery = "?TOVEnvironmentIsInitialized@@YAHXZ";
#else
  const char* const kCall = initOnly ? "_Z24TOVInitializeEnvironmentv" : "_Z11TOVCompInitv";
  const char* const kQuery = "_Z27TOVEnvironmentIsInitializedv";
#endif
  const auto call = library.Find<std::int32_t (*)()>(kCall);
  const auto query = library.Find<std::int32_t (*)()>(kQuery);
  if (call == nullptr || query == nullptr) {
    outcome.error = report.library + " does not export " + (call == nullptr ? kCall : kQuery);
    return outcome;
  }
  report.result = call();
  report.initialized = query();
  if (!initOnly && report.result == 1) {
    DescribeLocale(report);
  }
  ReadSystemCalls(system, report);
  library.Unload();
  report.memoryAfterUnload = MemoryEvents(memoryManager);

  std::size_t index = 0;
  for (const char* name : kReadVariables) {
    report.variables.push_back({name, before[index], Lookup(name), "read", std::nullopt});
    ++index;
  }
  for (const tov::WrittenVariable& variable : kWrittenVariables) {
    const char* name = variable.name.data();
    const auto found = actions.find(name);
    const std::string action = found != actions.end() ? found->second : "untouched";
    const std::optional<std::string> after = Lookup(name);
    report.variables.push_back({name, before[index], after, Change(action, before[index], after), action});
    ++index;
  }
  outcome.report = std::move(report);
  return outcome;
}

}  // namespace tovhost
