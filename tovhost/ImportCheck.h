// Why a library cannot be loaded: the libraries it imports, read from its own
// file (the import table of a PE image, the DT_NEEDED entries of an ELF
// object), each looked for where the loader looks for it.
#ifndef TOVHOST_IMPORTCHECK_H
#define TOVHOST_IMPORTCHECK_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovhost {

/// What a library's file says it needs from the loader.
struct ImportTable {
  std::vector<std::string> names;    ///< the imported libraries, in the file's order
  std::vector<std::string> runPath;  ///< ELF: DT_RUNPATH, or DT_RPATH when there is none, split at ":"
  bool runPathIsRPath = false;       ///< ELF: the run path is DT_RPATH, searched before LD_LIBRARY_PATH
  std::string soname;                ///< ELF: DT_SONAME; empty when there is none
  std::string problem;               ///< why the table could not be read; empty when it was
};

/// A library's file, read whole when it is a file no larger than a library
/// can be; nothing, and why in `problem`, otherwise.
std::optional<std::string> ReadImage(const std::filesystem::path& path, std::string& problem);

/// The import table of a 64-bit or 32-bit PE image (its import directory;
/// delay-loaded imports are not needed to load and are left out).
ImportTable ReadPeImports(std::string_view image);

#if !defined(_WIN32)
/// The DT_NEEDED names, the run path and the SONAME of a 64-bit little-endian
/// ELF object.
ImportTable ReadElfImports(std::string_view image);
#endif

struct ImportedLibrary {
  std::string name;
  std::optional<std::string> foundAt;  ///< the first place that holds it; nothing when none does
  std::string place;                   ///< which of the loader's places that is
};

struct ImportCheck {
  std::vector<ImportedLibrary> imports;
  std::string places;   ///< where each was looked for, for a person
  std::string problem;  ///< why the imports could not be read; empty when they were
};

/// Reads the library's imports (PE on Windows, ELF natively) and looks for
/// each of them, as the loader of this process would, or on Windows as that
/// of a process of `hostExecutable` (its folder in place of this one's).
ImportCheck CheckImports(const std::filesystem::path& library,
                         const std::optional<std::filesystem::path>& hostExecutable = std::nullopt);

}  // namespace tovhost

#endif
