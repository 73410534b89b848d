// The versions a report names: the tool's own, and the one the library file
// carries, read from the file without loading it to run.
#ifndef TOVHOST_LIBRARYVERSION_H
#define TOVHOST_LIBRARYVERSION_H

#include <filesystem>
#include <optional>
#include <string>

namespace tovhost {

/// The version of this tovhost, the project's.
const char* ToolVersion();

/// The version the library file carries, or nothing when it carries none or
/// cannot be read. On Windows the fixed file version of its version resource
/// ("1.0.0", and a fourth number only when it is not 0), read with the module
/// mapped as data: none of its code runs. Natively what the shared object
/// carries: its SONAME ("libTOVInitEnv.so.1" gives "1"), completed by the name
/// of the file its path leads to when that continues the SONAME, as the link
/// chain libTOVInitEnv.so -> .so.1 -> .so.1.0.0 of a build or an install has it
/// ("1.0.0").
std::optional<std::string> LibraryFileVersion(const std::filesystem::path& library);

}  // namespace tovhost

#endif
