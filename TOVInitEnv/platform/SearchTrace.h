// The library search, told place by place, for tools that explain to a person
// where a library was found or why not. The library itself asks only for the
// answer (SearchLibrary in Platform.h).
#ifndef TOVINITENV_PLATFORM_SEARCHTRACE_H
#define TOVINITENV_PLATFORM_SEARCHTRACE_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Platform.h"

namespace tov::platform {

/// One place the library search looked at, in order.
struct SearchStep {
  enum class Place {
    kExecutableDirectory,  ///< the folder of the process's executable (Windows)
    kSystemDirectory,      ///< the system folder (Windows)
    kWindowsDirectory,     ///< the Windows folder (Windows)
    kPathEntry,            ///< an entry of "PATH"
  };
  enum class Outcome {
    kFound,          ///< the file is there; the search ends with it
    kAbsent,         ///< no file of that name there
    kDirectory,      ///< a directory of that name, which is no library: passed over
    kEmptyEntry,     ///< an empty "PATH" entry: skipped (it would mean the current directory)
    kRelativeEntry,  ///< a relative "PATH" entry: skipped (it names a place relative to the current directory)
  };
  Place place;
  std::size_t entry;      ///< for kPathEntry, its position in "PATH", from 1
  std::string directory;  ///< as the process's narrow text (a character it lacks shows as "?")
  Outcome outcome;
  /// For kFound in the tools' search: the file's full path as the search
  /// makes it ("." and ".." resolved), the form SearchResult gives; empty
  /// otherwise.
  std::wstring path = std::wstring();
};
using SearchTrace = std::function<void(const SearchStep&)>;

/// A value named twice: a stable code for programs, and words for a person.
/// The library's trace and the tools say the same words for each place and
/// outcome of the search; the tools name their own values with it too.
struct Words {
  const char* code;
  const char* text;
};

inline Words WordsOf(SearchStep::Place place) {
  switch (place) {
    case SearchStep::Place::kExecutableDirectory:
      return {"executableDirectory", "executable's folder"};
    case SearchStep::Place::kSystemDirectory:
      return {"systemDirectory", "system folder"};
    case SearchStep::Place::kWindowsDirectory:
      return {"windowsDirectory", "Windows folder"};
    case SearchStep::Place::kPathEntry:
      break;
  }
  return {"pathEntry", "PATH entry"};
}

inline Words WordsOf(SearchStep::Outcome outcome) {
  switch (outcome) {
    case SearchStep::Outcome::kFound:
      return {"found", "found"};
    case SearchStep::Outcome::kAbsent:
      break;
    case SearchStep::Outcome::kDirectory:
      return {"directory", "skipped: a directory of that name"};
    case SearchStep::Outcome::kEmptyEntry:
      return {"emptyEntry", "skipped: an empty entry"};
    case SearchStep::Outcome::kRelativeEntry:
      return {"relativeEntry", "skipped: a relative entry"};
  }
  return {"absent", "absent"};
}

/// Searches the library search path for a bare file name, telling `trace` of
/// every place looked at, skipped places among them, in order. The current
/// directory is never searched: a file dropped into the working directory must
/// not be able to choose where the runtime loads its libraries from. Each
/// place costs one file-system question.
SearchResult SearchLibrary(const char* fileName, const SearchTrace& trace);

/// The search the environment set-up makes: SearchLibrary above, and in the
/// tools' build the same with the scope a tool has set (SetToolSearchScope).
SearchResult SearchLibraryForSetUp(const char* fileName, const SearchTrace& trace);

/// A path in the file system's own form, as std::filesystem::path::native()
/// gives it: wide on Windows, bytes natively.
#if defined(_WIN32)
using NativePathText = std::wstring;
#else
using NativePathText = std::string;
#endif

/// How a tool's search differs from the library's own, which this process
/// runs and which stops at its first hit.
struct SearchScope {
  /// The folder of another executable, searched first in place of this
  /// process's: the search as a host that lies there sees it. The POSIX
  /// stand-in searches no executable's folder of its own; given one, it
  /// searches it first all the same, so that both builds explain alike.
  std::optional<NativePathText> executableDirectory;
  /// Go on after the first hit, telling every place that is left; the result
  /// is still the first hit, the one the library uses.
  bool everyCopy = false;
};

/// SearchLibrary with `trace`, as `scope` asks. With an empty scope the places
/// and their answers are those of the library's search. Only the tools' build
/// of the platform layer has it (TOVInitEnvToolPlatform): the library does not
/// carry what it never calls.
SearchResult SearchLibrary(const char* fileName, const SearchTrace& trace, const SearchScope& scope);

/// In the tools' build only: the scope of every SearchLibraryForSetUp from
/// now on, so that the library's own set-up, run by a tool to predict
/// what it will do, searches as the tool's explanation does.
void SetToolSearchScope(const SearchScope& scope);

}  // namespace tov::platform

#endif
