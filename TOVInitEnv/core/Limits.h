// The limits that the operating system sets on what the library hands it,
// named once for the platform layer, the set-up and the tools.
#ifndef TOVINITENV_CORE_LIMITS_H
#define TOVINITENV_CORE_LIMITS_H

#include <cstddef>

namespace tov {

/// The most a variable's value can hold, terminator included (Windows'
/// documented maximum). msvcrt's _putenv does not refuse a longer value: under
/// Wine it crashes the process inside SetEnvironmentVariableA. So a longer
/// value is refused before the environment sees it, on both platforms.
inline constexpr std::size_t kEnvironmentValueLimit = 32767;

/// The longest path the library search gives, in wide characters with a
/// terminator, as a 1024-character search buffer would hold it; a file found
/// at a longer path is reported without its path (kTooLong).
inline constexpr std::size_t kSearchPathLimit = 1024;

}  // namespace tov

// tovhost names these limits in the platform's namespace, where they were
// first stated.
namespace tov::platform {
using tov::kEnvironmentValueLimit;
using tov::kSearchPathLimit;
}  // namespace tov::platform

#endif
