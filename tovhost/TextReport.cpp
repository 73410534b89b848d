// The reports as text for a person, in the process's narrow character set.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "HostText.h"
#include "LibraryVersion.h"
#include "Reports.h"
#include "environment/Limits.h"

namespace tovhost {
namespace {

using tov::platform::SearchStep;

std::string PlaceText(const FilePlace& place, bool withColumn = true) {
  std::string text = "line " + std::to_string(place.line);
  if (withColumn && place.column != 1) {
    text += ", column " + std::to_string(place.column);
  }
  return text;
}

void PrintCopies(const SearchExplanation& search) {
  // With fewer than two copies nothing can be shadowed, and the search result already says it all.
  if (search.copies.size() < 2) {
    return;
  }
  std::printf("  every copy on the search path:\n");
  for (const SearchCopy& copy : search.copies) {
    // The joined string is a temporary that lives until the end of this statement, so its c_str()
    // is still valid while printf reads it.
    std::printf("    %-50s %s\n", copy.path.c_str(),
                copy.shadowedBy ? ("not used: shadowed by " + *copy.shadowedBy).c_str() : "used");
  }
}

// The run that did not happen, and why; for a library that cannot be loaded,
// each library it imports and where the loader finds it.
void PrintNotRun(const RunReport& report) {
  // notRun must be set, as it is read without a test; PrintExplanationText calls this only then.
  std::printf("\nrun: not run: %s\n", report.notRun->c_str());
  // No import check comes with a run that was left out for another reason, such as an explanation
  // made for another host executable whose imports were all found.
  if (!report.loadFailure) {
    return;
  }
  const ImportCheck& check = *report.loadFailure;
  if (!check.problem.empty()) {
    std::printf("  its imports: %s\n", check.problem.c_str());
  }
  if (!check.imports.empty()) {
    std::printf("  its imports, each looked for in %s:\n", check.places.c_str());
  }
  for (const ImportedLibrary& imported : check.imports) {
    if (imported.foundAt) {
      std::printf("    %-24s found: %s (%s)\n", imported.name.c_str(), imported.foundAt->c_str(),
                  imported.place.c_str());
    } else {
      std::printf("    %-24s MISSING: in none of these places\n", imported.name.c_str());
    }
  }
}

void PrintSearch(const char* title, const SearchExplanation& search) {
  std::printf("%s: %s\n", title, search.fileName.c_str());
  for (const SearchPlaceShown& step : search.steps) {
    std::string place = tov::platform::WordsOf(step.place).text;
    // Entries of the path share one place name, so the entry's number is added to tell them apart.
    if (step.place == SearchStep::Place::kPathEntry) {
      place += " " + std::to_string(step.entry);
    }
    // The widths are minimums: a longer directory pushes the outcome to the right and is not cut.
    std::printf("  %-22s %-50s %s\n", place.c_str(), Shown(step.directory).c_str(),
                tov::platform::WordsOf(step.outcome).text);
  }
  // Too long and not convertible are hits as well, but without a usable path, so found is printed
  // for kFound alone. The copies follow whatever the status is.
  switch (search.status) {
    case tov::platform::SearchStatus::kFound:
      std::printf("  first hit: %s\n", search.found.c_str());
      break;
    case tov::platform::SearchStatus::kTooLong:
      std::printf("  first hit: a path longer than the search takes\n");
      break;
    case tov::platform::SearchStatus::kNotConvertible:
      std::printf("  first hit: a path with no form the library reads\n");
      break;
    case tov::platform::SearchStatus::kNotFound:
      std::printf("  not found; the current directory is never searched\n");
      break;
  }
  PrintCopies(search);
}

// A null list means that the missing folders are not known, and then no entry counts as missing.
bool IsAmong(const std::string& entry, const std::vector<std::string>* entries) {
  return entries != nullptr && std::find(entries->begin(), entries->end(), entry) != entries->end();
}

// With the folders of the root list that do not exist, when they are known.
void PrintConfiguration(const ConfigurationReading& reading, bool fallback, const std::string& fallbackRoot,
                        const std::vector<std::string>* missingFolders = nullptr) {
  std::printf("configuration: %s\n", reading.path.c_str());
  // With the fallback in force the file gave no roots, so the reading's status serves as the
  // reason and nothing about its contents is printed.
  if (fallback) {
    std::printf("  %s, so the fallback root stands alone: %s%s\n", WordsOf(reading.status).text, fallbackRoot.c_str(),
                IsAmong(fallbackRoot, missingFolders) ? "  (no such folder)" : "");
    return;
  }
  std::printf("  read, %llu bytes; line 1 is the header and is skipped: %s\n",
              static_cast<unsigned long long>(reading.size), Shown(reading.header).c_str());
  if (reading.encoding != TextEncoding::kAnsi) {
    std::printf("  text: %s, read as bytes in %s\n", WordsOf(reading.encoding).text, AnsiCodePageName().c_str());
  }
  // A set, because each listed root is looked up in it. When the missing folders are not known it
  // stays empty and no root is marked.
  const std::set<std::string> missing = missingFolders != nullptr
                                            ? std::set<std::string>(missingFolders->begin(), missingFolders->end())
                                            : std::set<std::string>();
  std::size_t listed = 0;
  for (const ConfigurationItem& item : reading.items) {
    // The first kDetailLimit items are printed in full; the next one prints the count of the rest
    // and ends the loop. The rest is taken from the totals of roots and empty tokens: 240 roots
    // and 10 empty tokens leave 250 less the limit. The subtraction is unsigned, so those totals
    // together must not be below the limit here.
    if (listed++ == kDetailLimit) {
      std::printf("  ... %llu more lines and tokens are not listed here; every root is checked\n",
                  static_cast<unsigned long long>(reading.rootCount + reading.emptyTokenCount - kDetailLimit));
      break;
    }
    // The root as the file has it comes first, then the entry made from it; the notes after it
    // tell when the two differ by a split or a cut.
    if (item.isRoot) {
      std::printf("  %-20s root %s -> %s%s%s%s\n", PlaceText(item.place).c_str(), Shown(item.root).c_str(),
                  Escaped(item.entry).c_str(),
                  item.pieceOfLonger ? "  (a piece of a root longer than 1023 characters)" : "",
                  item.entryCut ? "  (cut to 1023 characters)" : "",
                  missing.count(item.entry) != 0 ? "  (no such folder)" : "");
    } else {
      std::printf("  %-20s %s\n", PlaceText(item.place).c_str(),
                  item.blankLine ? "blank line: gives nothing" : "empty root between \";\": gives nothing");
    }
  }
  // Two separate limits can end the reading early: here the length of the variable being built,
  // below the number of bytes taken from the file. Each names the place where it struck.
  if (reading.stoppedAt) {
    std::printf("  reading stopped at %s: ZELInstallPath is already longer than the environment holds\n",
                PlaceText(*reading.stoppedAt).c_str());
  }
  if (reading.truncatedAt) {
    std::printf("  reading stopped at %s: no more than the first %llu bytes of the file are read\n",
                PlaceText(*reading.truncatedAt).c_str(), static_cast<unsigned long long>(tov::kConfigurationByteLimit));
  }
}

void PrintVersionLine(const RunReport& r) {
  std::printf("versions: tovhost %s, library %s\n", ToolVersion(),
              r.libraryVersion ? r.libraryVersion->c_str() : "(none the file carries)");
}

}  // namespace

void PrintVersions(const std::string& libraryPath, const std::optional<std::string>& libraryVersion) {
  std::printf("tovhost %s\nlibrary %s: %s\n", ToolVersion(), libraryPath.c_str(),
              libraryVersion ? libraryVersion->c_str() : "no version (not found, or none the file carries)");
}

void PrintRunText(const RunReport& r) {
  std::printf("library:  %s\n", r.library.c_str());
  PrintVersionLine(r);
  if (r.sampleRoot) {
    std::printf("sample:   %s\n", r.sampleRoot->c_str());
  }
  std::printf("call:     %s() = %d, TOVEnvironmentIsInitialized() = %d\n\n", r.call.c_str(), r.result, r.initialized);
  for (const VariableReport& v : r.variables) {
    std::printf("%-42s %s\n    before: %s\n    after:  %s\n", v.name.c_str(), ChangeText(v).c_str(),
                Shown(v.before).c_str(), Shown(v.after).c_str());
  }
  // Locale, language and system layer are reported for TOVCompInit alone; a run with --init-only
  // prepares just the environment and has nothing to show for them.
  if (r.call == "TOVCompInit") {
    std::printf("\nlocale:   %s locale %s (KREN_USE_DEFAULT_LCID %s)\n", r.localeSource.c_str(), r.localeId.c_str(),
                Shown(r.localeSwitch).c_str());
    std::printf("language: %s\n", r.languageName ? r.languageName->c_str() : "(no name: system layer not started)");
    if (!r.systemObserved) {
      std::printf("system layer: not observable (not the stand-in library)\n");
    }
    // One output line for each recorded call, with its keys and values side by side.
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

// A finding in two lines: what, with its severity, and what to do.
void PrintFinding(const Finding& finding) {
  std::printf("%s: %s\n  fix: %s\n", NameOf(finding.severity), finding.message.c_str(), finding.fix.c_str());
}

// The verdict last: "ok", or the first cause with what to do about it.
void PrintVerdict(const Finding& verdict) {
  // The code "ok" marks a verdict without a cause, so no message or fix is printed for it.
  if (verdict.code == "ok") {
    std::printf("verdict: ok\n");
    return;
  }
  std::printf("verdict: %s: %s\n  fix: %s\n", NameOf(verdict.severity), verdict.message.c_str(), verdict.fix.c_str());
}

void PrintExplanationText(const Explanation& e, const RunReport& report, const std::vector<Difference>& differences) {
  // The verdict is drawn from the findings of the explanation, the run and the differences
  // together, and worked out first because a missing TEMP puts its message at the top.
  const std::vector<Finding> findings = FindingsOf(e, report, differences);
  const Finding verdict = VerdictOf(findings);
  // What stops the set-up before everything else comes first as well as last.
  if (!e.tempDefined) {
    std::printf("%s\n\n", verdict.message.c_str());
  }
  std::printf("library:  %s\n", report.library.c_str());
  PrintVersionLine(report);
  if (report.sampleRoot) {
    std::printf("sample:   %s\n", report.sampleRoot->c_str());
  }
  if (e.hostExecutable) {
    std::printf("host:     %s (explained as its process would see it)\n", e.hostExecutable->c_str());
  }
  std::printf("TEMP:     %s\n\n", e.tempDefined ? "defined: the set-up runs" : "not defined: the set-up returns 0");
  PrintSearch("install marker", e.marker);
  std::printf("  mode: %s, as %s\n\n", e.keepMode ? "keep" : "assign", e.modeReason.c_str());
  PrintSearch("anchor", e.anchor);
  if (e.layout) {
    std::printf("  narrow form: %s\n",
                e.layout->narrowPath ? e.layout->narrowPath->c_str() : "none (a character the ANSI code page lacks)");
    if (e.layout->shortForm) {
      std::printf("  short form used: %s\n", e.layout->shortForm->c_str());
    }
    // Two optionals are nested here: the outer one is the anchor's layout result, the inner one
    // the layout itself, empty when the path was not usable, and then unusable holds the reason.
    if (const auto& layout = e.layout->layout) {
      std::printf("  library directory: %s\n  platform directory name: %s\n  fallback root: %s\n",
                  layout->libraryDirectory.c_str(), Shown(layout->platformName).c_str(), layout->fallbackRoot.c_str());
    } else {
      std::printf("  not usable: %s\n", e.layout->unusable.c_str());
    }
  }
  if (e.configuration) {
    std::printf("\n");
    // Counts on a configuration coming only with a usable layout: fallbackRoot is reached through
    // both optionals without a test.
    PrintConfiguration(*e.configuration, e.fallback, e.layout->layout->fallbackRoot, &e.missingRootFolders);
  }
  std::printf("\nvariables, by the library's rules:\n");
  for (const VariableExplanation& v : e.variables) {
    std::printf("%-42s %s\n    before:    %s\n    predicted: %s\n", v.name.c_str(), v.rule.c_str(),
                Shown(v.before).c_str(), Shown(v.predicted).c_str());
    // A kept variable gets an extra line with the value it would otherwise have had, since its
    // predicted value does not show that.
    if (v.action == Action::kKept) {
      std::printf("    would be:  %s\n", Shown(v.wouldBe).c_str());
    }
  }
  std::printf("\n");
  // These are the explanation's own findings. The verdict draws on a wider list, so its cause can
  // be one that is not printed here; differences appear as the DIFFERS lines below.
  for (const Finding& finding : e.findings) {
    PrintFinding(finding);
  }
  // Has to end here: without a run the list of differences is empty, and the lines below would
  // claim that every variable has the predicted value.
  if (report.notRun) {
    PrintNotRun(report);
    PrintVerdict(verdict);
    return;
  }
  std::printf("\nrun: %s() = %d\n", report.call.c_str(), report.result);
  if (differences.empty()) {
    std::printf("every variable has the predicted value\n");
  }
  for (const Difference& d : differences) {
    // "DIFFERS " takes 8 characters and the name 34, which makes 42; the empty field of 42 on the
    // second line thus sets "observed" right under "predicted".
    std::printf("DIFFERS %-34s predicted %s\n%-42s observed  %s\n", d.name.c_str(), Shown(d.predicted).c_str(), "",
                Shown(d.observed).c_str());
  }
  PrintVerdict(verdict);
}

void PrintConfigCheckText(const ConfigCheck& check) {
  const ConfigurationReading& reading = check.reading;
  // An unreadable file has no lines, roots or warnings to show, so the status alone is printed.
  if (reading.status != ConfigurationReading::Status::kRead) {
    std::printf("configuration: %s\n  cannot be read: %s\n", reading.path.c_str(), WordsOf(reading.status).text);
    return;
  }
  // No fallback applies to a file checked by itself, so the root passed is empty and unused.
  // Without a list of missing folders no root is marked here.
  PrintConfiguration(reading, false, std::string());
  // Comparing with a std::string compares the characters, also where the other side is a plain
  // char pointer. Any other origin is reported as the default.
  std::printf("platform directory name: %s (%s)\n", Shown(check.platformName).c_str(),
              check.platformNameFrom == std::string("option")     ? "given by --platform"
              : check.platformNameFrom == std::string("fileName") ? "from the file's name"
                                                                  : "the default: give --platform for another");
  if (check.warnings.empty()) {
    std::printf("no findings\n");
  }
  for (const ConfigWarning& warning : check.warnings) {
    // The warning supplies the place, and the finding made from it the severity, message and fix.
    const Finding finding = FindingOf(warning);
    std::printf("%s: %s: %s\n  fix: %s\n", NameOf(finding.severity), PlaceText(warning.place).c_str(),
                finding.message.c_str(), finding.fix.c_str());
  }
}

}  // namespace tovhost
