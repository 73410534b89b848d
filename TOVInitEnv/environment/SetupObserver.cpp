#include "SetupObserver.h"

#include "LibrarySearch.h"

namespace tov {
namespace {

// Has no state: one for the whole process, constant-initialised, with nothing
// to run or free at unload.
class Unwatched final : public SetupObserver {
 public:
  constexpr Unwatched() = default;
};
Unwatched unwatched;

}  // namespace

SetupObserver& NoObserver() { return unwatched; }

platform::SearchResult SearchLibrary(const char* fileName, SetupObserver& observer) {
  platform::SearchResult result = SearchLibrary(
      fileName, [&observer, fileName](const platform::SearchStep& step) { observer.SearchStep(fileName, step); },
      observer.SearchScope());
  observer.Searched(fileName, result);
  return result;
}

}  // namespace tov
