// The tools' build of the platform: the library's own search, which the
// environment set-up calls, made with the scope a tool has set (another
// executable's folder first), so that the set-up the tool runs to predict the
// values searches as the tool's explanation does. Built into the tools'
// platform library only, whose platform sources leave this search out.
#include "SearchTrace.h"

namespace tov::platform {
namespace {
SearchScope toolScope;
}  // namespace

void SetToolSearchScope(const SearchScope& scope) { toolScope = scope; }

SearchResult SearchLibraryForSetUp(const char* fileName, const SearchTrace& trace) {
  return SearchLibrary(fileName, trace, toolScope);
}

}  // namespace tov::platform
