// The library search, the same on every platform: the walk over the places
// the platform names, which the set-up and the tools both make.
#ifndef TOVINITENV_ENVIRONMENT_LIBRARYSEARCH_H
#define TOVINITENV_ENVIRONMENT_LIBRARYSEARCH_H

#include "platform/Platform.h"
#include "platform/SearchTrace.h"

namespace tov {

/// Searches the library search path for a bare file name, telling `trace` of
/// every place looked at, skipped places among them, in order: the
/// executable's folder, the system and Windows folders (Windows), then the
/// absolute entries of "PATH"; an empty or relative entry is told and skipped.
/// A step's texts are the search's own, valid while the step is told.
/// The current directory is never searched: a file dropped into the working
/// directory must not be able to choose where the runtime loads its libraries
/// from. A directory of the name is no library and does not hide one further
/// down. Each place searched costs one file-system question. The search ends
/// at the first hit unless `scope` asks for every copy; `scope` may also name
/// another executable's folder, searched first in place of this process's.
platform::SearchResult SearchLibrary(const char* fileName, platform::SearchTrace trace,
                                     const platform::SearchScope& scope = platform::SearchScope());

}  // namespace tov

#endif
