// The library search, told place by place, for tools that explain to a person
// where a library was found or why not. The library itself asks only for the
// answer (SearchLibrary in Platform.h).
#ifndef TOVINITENV_PLATFORM_SEARCHTRACE_H
#define TOVINITENV_PLATFORM_SEARCHTRACE_H

#include <cstddef>
#include <functional>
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
};
using SearchTrace = std::function<void(const SearchStep&)>;

/// SearchLibrary, with `trace` told of every place looked at, skipped places
/// among them, in order. The places and their answers are the same as without
/// a trace; only the telling is added.
SearchResult SearchLibrary(const char* fileName, const SearchTrace& trace);

}  // namespace tov::platform

#endif
