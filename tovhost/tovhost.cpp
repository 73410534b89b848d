// tovhost: loads TOVInitEnv as a host application would, runs its start-up
// and reports what it did to the process environment, which locale and
// language it chose, and what the memory manager saw over load and unload.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HostModule.h"
#include "environment/EnvironmentInitializer.h"
#include "environment/PathVariables.h"
#include "environment/RuntimeRoots.h"
#include "platform/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: tovhost [--sample] [--init-only] [--library PATH] [--json] [--help]\n"
    "\n"
    "Loads TOVInitEnv, calls TOVCompInit (or, with --init-only, only\n"
    "TOVInitializeEnvironment) and reports every environment variable the\n"
    "start-up reads or writes, before and after, with the locale, the\n"
    "preferred language and the memory manager's starts and stops.\n"
    "\n"
    "  --sample        lay out a sample installation in a temporary directory\n"
    "                  and put it on the library search path first\n"
    "  --init-only     prepare the environment only\n"
    "  --library PATH  the library to load (default: the one beside tovhost)\n"
    "  --json          print the report as one JSON object\n"
    "  --help          print this text\n"
    "\n"
    "Exit status: 0 when the call returned 1, 1 when it returned 0, 2 when\n"
    "the options are wrong or the library cannot be loaded.\n";

struct Options {
  bool sample = false;
  bool initOnly = false;
  bool json = false;
  bool help = false;
  std::optional<fs::path> library;
};

// Variables the start-up reads only, then those it writes.
const char* const kReadVariables[] = {"TEMP", "QUBSysNLSCoreLegacy"};
const char* const kWrittenVariables[] = {
    "ZELDefaultEnvironment",
    "ZELInstallPath",
    "ZELDllPath",
    "ZELReffilesPath",
    "ZELICPath",
    "ZELDictionaryPath",
    "ZELMsgCatalogPath",
    "ZELFontPath",
    "ZELFeatureCatalogPath",
    "ZELCommandPath",
    "ZELGraphicPath",
    "ZELDefaultCollectionStandard",
    "ZELReferenceSettingPath",
    "ZELUserSettingPath",
    "ZELTemp",
    "QUBSysIRManagementActivation",
    "KREN_USE_DEFAULT_LCID",
    "QUBDebugBreakOff",
    "ZELForceNotCertifiedGraphics",
    "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP",
    "ZELVisNoGraphicalAPI",
    "ICM_DO_NOT_CREATE_PROTOCOL",
};

struct VariableReport {
  std::string name;
  std::optional<std::string> before;
  std::optional<std::string> after;
  std::string change;
};

struct Report {
  std::string library;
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
};

std::optional<std::string> Lookup(const char* name) { return tov::platform::ProcessEnvironment().Lookup(name); }

void Assign(const std::string& name, const std::string& value) {
  tov::platform::PutEnvironment((name + "=" + value).c_str());
}

std::string CorePath(const fs::path& path) { return tovhost::BackslashPath(path); }

// Through the file system's wide interface on Windows (std::ofstream takes the
// path as it is): the narrow one reads the ANSI code page, while path::string()
// gives UTF-8.
bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

// <root>\Inst\P\code\bin holds the anchor and the install marker, and
// <root>\Inst\Install_config_P lists <root>\Inst and <root>\Ext.
std::optional<fs::path> LayOutSample(const fs::path& root) {
  std::error_code error;
  const fs::path bin = root / "Inst" / "P" / "code" / "bin";
  fs::create_directories(bin, error);
  fs::create_directories(root / "Ext", error);
  if (error) {
    return std::nullopt;
  }
  const std::string configuration =
      "TOVInitEnv sample installation\n" + CorePath(root / "Inst") + "\n" + CorePath(root / "Ext") + "\n";
  if (!WriteFile(bin / "KRENBrio.dll", "") || !WriteFile(bin / "VorlanBrioInstall.dll", "") ||
      !WriteFile(root / "Inst" / "Install_config_P", configuration)) {
    return std::nullopt;
  }
  return bin;
}

void PrependToSearchPath(const fs::path& directory) {
#if defined(_WIN32)
  const char separator = ';';
#else
  const char separator = ':';
#endif
  const std::optional<std::string> path = Lookup("PATH");
  Assign("PATH", tovhost::NarrowPath(directory) + (path && !path->empty() ? separator + *path : std::string()));
}

// What the library does with each variable it writes, by its own rules (the
// environment code is linked into this tool), decided before it runs: the
// library's own calls cannot be watched from the host, and a before/after
// comparison alone cannot tell a value assigned again from a value kept, or
// the removal of an undefined variable from leaving it alone.
//   assigned, removed, kept (defined, and kept without the install marker),
//   refused (longer than the environment holds; the value stays), untouched
std::map<std::string, std::string> LibraryActions() {
  std::map<std::string, std::string> actions;
  for (const char* name : kWrittenVariables) {
    actions[name] = "untouched";
  }
  tov::platform::Environment& environment = tov::platform::ProcessEnvironment();
  if (!environment.IsDefined("TEMP")) {
    return actions;  // the set-up returns 0 at once
  }
  const bool markerPresent = tov::IsInstallMarkerPresent();
  const bool keep = !markerPresent;
  const auto ruled = [&](const char* name) { return keep && environment.IsDefined(name) ? "kept" : "assigned"; };
  const bool defaultRemoved = !keep || !environment.IsDefined("ZELDefaultEnvironment");
  actions["ZELDefaultEnvironment"] = defaultRemoved ? "removed" : "kept";
  if (defaultRemoved) {
    if (const std::optional<tov::RuntimeRootList> roots = tov::CollectRuntimeRoots()) {
      for (const tov::PathVariable& variable : tov::kPathVariables) {
        const std::string text = tov::ComposePathVariable(variable.name, *roots, variable.suffix);
        std::string action = ruled(variable.name);
        if (action == "assigned" && roots->empty()) {
          action = "removed";
        } else if (action == "assigned" && tov::platform::ExceedsEnvironmentValueLimit(text.c_str())) {
          action = "refused";
        }
        actions[variable.name] = action;
      }
    }
  }
  if (environment.LookupPath("TEMP")) {
    actions["ZELTemp"] = ruled("ZELTemp");
  }
  for (const char* name :
       {"QUBSysIRManagementActivation", "KREN_USE_DEFAULT_LCID", "QUBDebugBreakOff", "ZELForceNotCertifiedGraphics",
        "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", "ICM_DO_NOT_CREATE_PROTOCOL"}) {
    actions[name] = ruled(name);
  }
  if (markerPresent) {
    actions["ZELVisNoGraphicalAPI"] = "assigned";
  }
  return actions;
}

// The action by the rules, unless what was observed contradicts it (another
// version of the library, or a fault): then what the values show, marked.
std::string Change(const std::string& action, const std::optional<std::string>& before,
                   const std::optional<std::string>& after) {
  const bool consistent = (action == "assigned" && after) || (action == "removed" && !after) ||
                          ((action == "kept" || action == "untouched" || action == "refused") && before == after);
  if (consistent) {
    return action;
  }
  if (before == after) {
    return "unchanged, not " + action;
  }
  return (after ? "assigned" : "removed") + std::string(", not ") + action;
}

std::string LocaleIdText(const tov::platform::LocaleId& locale) {
#if defined(_WIN32)
  char text[16];
  std::snprintf(text, sizeof text, "0x%04lX", static_cast<unsigned long>(locale));
  return text;
#else
  return locale;
#endif
}

// The locale TOVCompInit chooses, asked of the platform the same way.
void DescribeLocale(Report& report) {
  report.localeSwitch = Lookup("KREN_USE_DEFAULT_LCID");
  const bool thread = report.localeSwitch && *report.localeSwitch == "TRUE";
  report.localeSource = thread ? "thread" : "user default";
  const tov::platform::LocaleId locale = thread ? tov::platform::ThreadLocale() : tov::platform::UserDefaultLocale();
  report.localeId = LocaleIdText(locale);
  char name[85] = {};
  if (tov::platform::EnglishLanguageName(locale, name, sizeof name) != 0) {
    report.languageName = name;
  }
}

std::string MemoryEvents(const tovhost::HostModule& memoryManager) {
  const auto count = memoryManager.Find<std::int32_t (*)()>("mmgr_standin_event_count");
  const auto event = memoryManager.Find<char (*)(std::int32_t)>("mmgr_standin_event");
  std::string events;
  if (count != nullptr && event != nullptr) {
    // The stand-in keeps the order of its first events only ('\0' past them).
    for (std::int32_t i = 0; i < count() && event(i) != '\0'; ++i) {
      events += event(i) == 'S' ? "start " : "stop ";
    }
  }
  if (!events.empty()) {
    events.pop_back();
  }
  return events;
}

void ReadSystemCalls(const tovhost::HostModule& system, Report& report) {
  const auto calls = system.Find<std::int32_t (*)()>("ZELStandInSystemInitCount");
  const auto pairs = system.Find<std::int32_t (*)(std::int32_t)>("ZELStandInPairCount");
  const auto key = system.Find<const char* (*)(std::int32_t, std::int32_t)>("ZELStandInKey");
  const auto value = system.Find<const char* (*)(std::int32_t, std::int32_t)>("ZELStandInValue");
  report.systemObserved = calls != nullptr && pairs != nullptr && key != nullptr && value != nullptr;
  if (!report.systemObserved) {
    return;
  }
  for (std::int32_t call = 0; call < calls(); ++call) {
    const std::int32_t count = pairs(call);
    std::vector<std::pair<std::string, std::string>> map;
    map.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::int32_t pair = 0; pair < count; ++pair) {
      map.emplace_back(key(call, pair), value(call, pair));
    }
    report.systemCalls.push_back(std::move(map));
  }
}

// JSON is UTF-8, while the report's texts are narrow: in the ANSI code page on
// Windows, bytes natively. Each is converted to UTF-8 first; natively a byte
// that is not part of valid UTF-8 is given as U+FFFD.
std::string Utf8(const std::string& narrow) {
#if defined(_WIN32)
  if (narrow.empty()) {
    return narrow;
  }
  const int length = static_cast<int>(narrow.size());
  const int wideSize = MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, nullptr, 0);
  std::wstring wide(wideSize > 0 ? static_cast<std::size_t>(wideSize) : 0, L'\0');
  MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, wide.data(), wideSize);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, utf8.data(), size, nullptr, nullptr);
  return utf8;
#else
  std::string utf8;
  for (std::size_t i = 0; i < narrow.size();) {
    const auto byte = static_cast<unsigned char>(narrow[i]);
    const std::size_t length = byte < 0x80           ? 1
                               : (byte >> 5) == 0x6  ? 2
                               : (byte >> 4) == 0xE  ? 3
                               : (byte >> 3) == 0x1E ? 4
                                                     : 0;
    bool valid = length > 0 && i + length <= narrow.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(narrow[i + k]) >> 6) == 0x2;
    }
    if (valid) {
      utf8.append(narrow, i, length);
      i += length;
    } else {
      utf8 += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return utf8;
#endif
}

std::string Json(const std::string& narrow) {
  std::string quoted = "\"";
  for (const char c : Utf8(narrow)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string Json(const std::optional<std::string>& text) { return text ? Json(*text) : "null"; }

void PrintJson(const Report& r) {
  std::string out = "{";
  out += "\"library\":" + Json(r.library) + ",\"call\":" + Json(r.call) + ",\"sampleRoot\":" + Json(r.sampleRoot);
  out += ",\"result\":" + std::to_string(r.result) + ",\"environmentInitialized\":" + std::to_string(r.initialized);
  out += ",\"variables\":[";
  for (std::size_t i = 0; i < r.variables.size(); ++i) {
    const VariableReport& v = r.variables[i];
    out += (i == 0 ? "" : ",") + std::string("{\"name\":") + Json(v.name) + ",\"before\":" + Json(v.before) +
           ",\"after\":" + Json(v.after) + ",\"change\":" + Json(v.change) + "}";
  }
  out += "],\"locale\":{\"switch\":" + Json(r.localeSwitch) + ",\"source\":" + Json(r.localeSource) +
         ",\"id\":" + Json(r.localeId) + ",\"languageName\":" + Json(r.languageName) + "}";
  out += ",\"systemInit\":{\"observed\":" + std::string(r.systemObserved ? "true" : "false") + ",\"calls\":[";
  for (std::size_t i = 0; i < r.systemCalls.size(); ++i) {
    out += i == 0 ? "{" : ",{";
    for (std::size_t j = 0; j < r.systemCalls[i].size(); ++j) {
      out += (j == 0 ? "" : ",") + Json(r.systemCalls[i][j].first) + ":" + Json(r.systemCalls[i][j].second);
    }
    out += "}";
  }
  out += "]},\"memoryManager\":{\"observed\":" + std::string(r.memoryObserved ? "true" : "false") +
         ",\"afterLoad\":" + Json(r.memoryAfterLoad) + ",\"afterUnload\":" + Json(r.memoryAfterUnload) + "}}";
  std::printf("%s\n", out.c_str());
}

std::string Shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "(undefined)"; }

void PrintText(const Report& r) {
  std::printf("library:  %s\n", r.library.c_str());
  if (r.sampleRoot) {
    std::printf("sample:   %s\n", r.sampleRoot->c_str());
  }
  std::printf("call:     %s() = %d, TOVEnvironmentIsInitialized() = %d\n\n", r.call.c_str(), r.result, r.initialized);
  for (const VariableReport& v : r.variables) {
    std::printf("%-42s %-9s\n    before: %s\n    after:  %s\n", v.name.c_str(), v.change.c_str(),
                Shown(v.before).c_str(), Shown(v.after).c_str());
  }
  if (r.call == "TOVCompInit") {
    std::printf("\nlocale:   %s locale %s (KREN_USE_DEFAULT_LCID %s)\n", r.localeSource.c_str(), r.localeId.c_str(),
                Shown(r.localeSwitch).c_str());
    std::printf("language: %s\n", r.languageName ? r.languageName->c_str() : "(no name: system layer not started)");
    if (!r.systemObserved) {
      std::printf("system layer: not observable (not the stand-in library)\n");
    }
    for (const auto& call : r.systemCalls) {
      std::printf("QUBSystemInit:");
      for (const auto& [key, value] : call) {
        std::printf(" %s = %s", key.c_str(), value.c_str());
      }
      std::printf("\n");
    }
  }
  if (r.memoryObserved) {
    std::printf("\nmemory manager after load:   %s\n", r.memoryAfterLoad.c_str());
    std::printf("memory manager after unload: %s\n", r.memoryAfterUnload.c_str());
  } else {
    std::printf("\nmemory manager: not observable (not the stand-in library)\n");
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tovhost: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--sample") {
      options.sample = true;
    } else if (argument == "--init-only") {
      options.initOnly = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--library" && i + 1 < argc) {
      options.library = fs::path(argv[++i]);
    } else {
      return Fail("unknown or incomplete option '" + std::string(argument) + "' (try --help)");
    }
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  const fs::path libraryPath = options.library
                                   ? *options.library
                                   : tovhost::ExecutableDirectory() / tovhost::SharedLibraryFileName("TOVInitEnv");
  Report report;
  report.library = CorePath(libraryPath);
  report.call = options.initOnly ? "TOVInitializeEnvironment" : "TOVCompInit";

  std::error_code error;
  const fs::path sampleRoot =
      fs::temp_directory_path(error) /
      ("tovhost-sample-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  if (options.sample) {
    const std::optional<fs::path> bin = LayOutSample(sampleRoot);
    if (!bin) {
      fs::remove_all(sampleRoot, error);
      return Fail("cannot lay out the sample installation in " + CorePath(sampleRoot));
    }
    report.sampleRoot = CorePath(sampleRoot);
    PrependToSearchPath(*bin);
    if (!Lookup("TEMP")) {
      Assign("TEMP", tovhost::NarrowPath(fs::temp_directory_path(error)));
    }
  }

  std::map<std::string, std::string> actions = LibraryActions();
  std::vector<std::optional<std::string>> before;
  for (const char* name : kReadVariables) {
    before.push_back(Lookup(name));
  }
  for (const char* name : kWrittenVariables) {
    before.push_back(Lookup(name));
  }

  // The stand-ins beside the library, loaded first so that the library binds
  // to these very modules and their records stay readable after its unload.
  const fs::path directory = libraryPath.parent_path();
  tovhost::HostModule memoryManager(directory / tovhost::SharedLibraryFileName("mmgr"));
  tovhost::HostModule system(directory / tovhost::SharedLibraryFileName("ZELSysTS"));
  report.memoryObserved = memoryManager.Find<std::int32_t (*)()>("mmgr_standin_event_count") != nullptr;

  tovhost::HostModule library(libraryPath);
  if (!library.IsLoaded()) {
    if (options.sample) {
      fs::remove_all(sampleRoot, error);
    }
    return Fail("cannot load " + CorePath(libraryPath) + ": " + library.Error());
  }
  report.memoryAfterLoad = MemoryEvents(memoryManager);
  // On Windows the library exports MSVC's names, whichever compiler built it.
#if defined(_WIN32)
  const char* const kCall = options.initOnly ? "?TOVInitializeEnvironment@@YAHXZ" : "?TOVCompInit@@YAHXZ";
  const char* const kQuery = "?TOVEnvironmentIsInitialized@@YAHXZ";
#else
  const char* const kCall = options.initOnly ? "_Z24TOVInitializeEnvironmentv" : "_Z11TOVCompInitv";
  const char* const kQuery = "_Z27TOVEnvironmentIsInitializedv";
#endif
  const auto call = library.Find<std::int32_t (*)()>(kCall);
  const auto query = library.Find<std::int32_t (*)()>(kQuery);
  if (call == nullptr || query == nullptr) {
    if (options.sample) {
      fs::remove_all(sampleRoot, error);
    }
    return Fail(CorePath(libraryPath) + " does not export " + (call == nullptr ? kCall : kQuery));
  }
  report.result = call();
  report.initialized = query();
  if (!options.initOnly && report.result == 1) {
    DescribeLocale(report);
  }
  ReadSystemCalls(system, report);
  library.Unload();
  report.memoryAfterUnload = MemoryEvents(memoryManager);

  std::size_t index = 0;
  for (const char* name : kReadVariables) {
    report.variables.push_back({name, before[index], Lookup(name), "read"});
    ++index;
  }
  for (const char* name : kWrittenVariables) {
    report.variables.push_back({name, before[index], Lookup(name), Change(actions[name], before[index], Lookup(name))});
    ++index;
  }

  if (options.sample) {
    fs::remove_all(sampleRoot, error);
  }
  if (options.json) {
    PrintJson(report);
  } else {
    PrintText(report);
  }
  return report.result == 1 ? 0 : 1;
}
