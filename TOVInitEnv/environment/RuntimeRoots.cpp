#include "RuntimeRoots.h"

#include "Limits.h"
#include "SetupTrace.h"
#include "platform/Platform.h"

namespace tov {

std::optional<RuntimeRootList> CollectRuntimeRoots(SetupTrace* trace) {
  const platform::SearchResult anchor = SearchLibrary(kAnchorLibrary, trace);
  if (anchor.status != platform::SearchStatus::kFound) {
    return std::nullopt;
  }
  const NarrowConversion narrow = ProcessNarrowConversion();
  std::optional<RuntimeLayout> layout = DeriveRuntimeLayout(anchor.path, narrow);
  if (!layout) {
    // A path the code page cannot hold may still have a short form that it
    // can; the layout rules then run on that form.
    if (const std::optional<std::wstring> shortForm = platform::ShortPathForm(anchor.path)) {
      layout = DeriveRuntimeLayout(*shortForm, narrow);
    }
  }
  if (trace != nullptr) {
    trace->Layout(layout ? &*layout : nullptr);
  }
  if (!layout) {
    return std::nullopt;
  }
  // Read in pieces, and no further than it can matter: once "ZELInstallPath"
  // is longer than the environment holds, every path variable is, and the
  // outcome is fixed whatever the rest of the file holds. Nor further than the
  // bound on bytes, whatever the file holds.
  RootObserver* const observer = trace != nullptr ? trace->Configuration(layout->configurationPath) : nullptr;
  RuntimeRootReader reader(layout->platformName, narrow.encoding,
                           {platform::kEnvironmentValueBufferSize - 1, kConfigurationByteLimit}, observer);
  if (!platform::ReadFileInPieces(layout->configurationPath, [&reader, trace](std::string_view piece) {
        if (trace != nullptr) {
          trace->ConfigurationPiece(piece);
        }
        return reader.Feed(piece);
      })) {
    if (trace != nullptr) {
      trace->ConfigurationUnreadable(layout->fallbackRoot);
    }
    return RuntimeRootList{layout->fallbackRoot};
  }
  RuntimeRootList roots = reader.Finish();
  if (trace != nullptr) {
    trace->Roots(roots);
  }
  return roots;
}

}  // namespace tov
