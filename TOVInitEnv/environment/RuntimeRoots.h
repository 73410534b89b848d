// The runtime root list of this process: where the runtime's directories lie,
// worked out from the location of the anchor library and the install
// configuration file beside the platform directory.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMEROOTS_H
#define TOVINITENV_ENVIRONMENT_RUNTIMEROOTS_H

#include <optional>

#include "ConfigurationReader.h"
#include "RuntimeLayout.h"
#include "RuntimeRootList.h"
#include "SetupObserver.h"

namespace tov {

/// The library whose location defines the installation.
inline constexpr char kAnchorLibrary[] = "KRENBrio.dll";

/// Finds the anchor library and builds the list: the roots of the install
/// configuration file when it can be read, otherwise the fallback root alone.
/// Nothing when the anchor is not usable (not found, its path too long or not
/// convertible even in its short form, too few directory levels). The
/// observer is told of the search, the layout and each root.
std::optional<RuntimeRootList> CollectRuntimeRoots(SetupObserver& observer = NoObserver());

}  // namespace tov

#endif
