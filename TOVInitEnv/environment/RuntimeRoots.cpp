#include "RuntimeRoots.h"

#include "Limits.h"
#include "platform/Platform.h"

namespace tov {

std::optional<RuntimeRootList> CollectRuntimeRoots(SetupObserver& observer) {
  const platform::SearchResult anchor = SearchLibrary(kAnchorLibrary, observer);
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
  observer.Layout(layout ? &*layout : nullptr);
  if (!layout) {
    return std::nullopt;
  }
  // Read in pieces, and no further than it can matter: once "ZELInstallPath"
  // is longer than the environment holds, every path variable is, and the
  // outcome is fixed whatever the rest of the file holds. Nor further than the
  // bound on bytes, whatever the file holds. Each piece is read into the list
  // itself, which keeps the roots where they lie.
  RuntimeRootReader reader(layout->platformName, narrow.encoding, {kEnvironmentValueLimit - 1, kConfigurationByteLimit},
                           observer.Configuration(layout->configurationPath));
  const platform::FileRead read = platform::ReadFileInPieces(
      layout->configurationPath, [&reader](std::size_t size) { return reader.Room(size); },
      [&reader, &observer](std::string_view piece) {
        observer.ConfigurationPiece(piece);
        return reader.FeedRoom(piece.size());
      });
  if (!read) {
    observer.ConfigurationNotRead(read, layout->fallbackRoot);
    return RuntimeRootList{layout->fallbackRoot};
  }
  RuntimeRootList roots = reader.Finish();
  observer.Roots(roots);
  return roots;
}

}  // namespace tov
