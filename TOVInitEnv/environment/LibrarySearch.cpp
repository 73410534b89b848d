#include "LibrarySearch.h"

#include <cstring>
#include <utility>

#include "core/Limits.h"

namespace tov {
namespace {

using platform::SearchStep;

// The answer for a file found at `path` (its library form, if it has one):
// the path when it fits the search buffer.
platform::SearchResult ResultFor(std::optional<std::wstring>&& path) {
  platform::SearchResult result;
  if (!path) {
    result.status = platform::SearchStatus::kNotConvertible;
  } else if (path->size() >= kSearchPathLimit) {
    result.status = platform::SearchStatus::kTooLong;
  } else {
    result.status = platform::SearchStatus::kFound;
    result.path = std::move(*path);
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

platform::SearchResult SearchLibrary(const char* fileName, platform::SearchTrace trace,
                                     const platform::SearchScope& scope) {
  const std::string_view name(fileName, std::strlen(fileName));
  platform::SearchResult first;
  bool hit = false;
  platform::SearchPlaces places(scope.executableDirectory, name);
  platform::SearchPlace place;
  while (places.Next(place)) {
    const auto tell = [&trace, &place](SearchStep::Outcome outcome, std::wstring_view path) {
      trace(SearchStep{place.place, place.entry, place.directory, outcome, path});
    };
    if (!place.absolute) {
      tell(place.directory.empty() ? SearchStep::Outcome::kEmptyEntry : SearchStep::Outcome::kRelativeEntry, {});
      continue;
    }
    platform::PlaceProbe probe = places.Probe(place);
    if (probe.kind != platform::PathKind::kFile) {
      tell(OutcomeOf(probe.kind), {});
      continue;
    }
    platform::SearchResult here = ResultFor(std::move(probe.path));
    tell(SearchStep::Outcome::kFound, here.path);
    if (hit) {
      continue;
    }
    hit = true;
    first = std::move(here);
    if (!scope.everyCopy) {
      break;
    }
  }
  return first;
}

}  // namespace tov
