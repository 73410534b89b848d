#include "LibrarySearch.h"

#include <utility>

#include "core/Limits.h"

namespace tov {
namespace {

using platform::SearchStep;

// The answer for a file found at `path`: the library's form of it when it has
// one that fits the search buffer.
platform::SearchResult ResultFor(const platform::NativePathText& path) {
  platform::SearchResult result;
  std::optional<std::wstring> form = platform::LibraryPathForm(path);
  if (!form) {
    result.status = platform::SearchStatus::kNotConvertible;
  } else if (form->size() >= kSearchPathLimit) {
    result.status = platform::SearchStatus::kTooLong;
  } else {
    result.status = platform::SearchStatus::kFound;
    result.path = std::move(*form);
  }
  return result;
}

SearchStep::Outcome OutcomeOf(platform::PathKind kind) {
  switch (kind) {
    case platform::PathKind::kFile:
      return SearchStep::Outcome::kFound;
    case platform::PathKind::kDirectory:
      return SearchStep::Outcome::kDirectory;
    case platform::PathKind::kAbsent:
      break;
  }
  return SearchStep::Outcome::kAbsent;
}

}  // namespace

platform::SearchResult SearchLibrary(const char* fileName, const platform::SearchTrace& trace,
                                     const platform::SearchScope& scope) {
  platform::SearchResult first;
  bool hit = false;
  platform::VisitLibrarySearchPlaces(scope.executableDirectory, [&](const platform::SearchPlace& place) {
    SearchStep::Outcome outcome =
        place.directory.empty() ? SearchStep::Outcome::kEmptyEntry : SearchStep::Outcome::kRelativeEntry;
    platform::SearchResult here;
    if (place.absolute) {
      outcome = OutcomeOf(platform::ProbeSearchPlace(place.directory, fileName));
      if (outcome == SearchStep::Outcome::kFound) {
        here = ResultFor(platform::FoundPath(place.directory, fileName));
      }
    }
    if (trace) {
      trace(SearchStep{place.place, place.entry, platform::DisplayPath(place.directory), outcome, here.path});
    }
    if (outcome == SearchStep::Outcome::kFound && !hit) {
      hit = true;
      first = std::move(here);
      return scope.everyCopy;
    }
    return true;
  });
  return first;
}

}  // namespace tov
