#include "ImportCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "HostModule.h"

#if defined(_WIN32)
#include "HostText.h"
#include "environment/LibrarySearch.h"
#include "platform/SearchTrace.h"
#else
#include <elf.h>
#endif

namespace fs = std::filesystem;

namespace tovhost {
namespace {

// A library file is read whole, up to this size: far more than any library
// of an installation, and a bound on what a wrong --library costs.
constexpr std::uintmax_t kImageSizeLimit = 256u << 20;

// A little-endian value of the image at `offset`, when the image holds it.
// Both builds run on little-endian machines, as both file formats here are.
template <typename T>
std::optional<T> ValueAt(std::string_view image, std::uint64_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) {
    return std::nullopt;
  }
  T value;
  std::memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

// A terminated name at `offset`, when it ends inside the image and within a
// name's usual length.
std::optional<std::string> NameAt(std::string_view image, std::uint64_t offset) {
  constexpr std::size_t kNameLimit = 4096;
  if (offset >= image.size()) {
    return std::nullopt;
  }
  const std::string_view rest = image.substr(offset, kNameLimit);
  const std::size_t end = rest.find('\0');
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(rest.substr(0, end));
}

ImportTable Unreadable(std::string problem) {
  ImportTable table;
  table.problem = std::move(problem);
  return table;
}

// The PE headers, as far as the import directory needs them.
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kImportDescriptorSize = 20;

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t virtualSize;
  std::uint32_t rawSize;
  std::uint32_t rawOffset;
};

// Where an address of the loaded image lies in the file: in the section that
// holds it, within the bytes the file has for that section.
std::optional<std::uint64_t> FileOffsetOf(const std::vector<Section>& sections, std::uint32_t address) {
  for (const Section& section : sections) {
    const std::uint32_t size = section.virtualSize != 0 ? section.virtualSize : section.rawSize;
    if (address >= section.virtualAddress && address - section.virtualAddress < size &&
        address - section.virtualAddress < section.rawSize) {
      return std::uint64_t{section.rawOffset} + (address - section.virtualAddress);
    }
  }
  return std::nullopt;
}

#if !defined(_WIN32)
// The file offset of a virtual address of an ELF object: in the loadable
// segment that maps it from the file.
std::optional<std::uint64_t> ElfFileOffsetOf(std::string_view image, const Elf64_Ehdr& header, std::uint64_t address) {
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    const auto segment = ValueAt<Elf64_Phdr>(image, header.e_phoff + std::uint64_t{i} * header.e_phentsize);
    if (segment && segment->p_type == PT_LOAD && address >= segment->p_vaddr &&
        address - segment->p_vaddr < segment->p_filesz) {
      return segment->p_offset + (address - segment->p_vaddr);
    }
  }
  return std::nullopt;
}
#endif

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

#if defined(_WIN32)
// Where the loader finds an import of a library loaded by its full path, as
// tovhost loads it. tovhost loads the two closed libraries from beside the
// library before it, and a host that loads with
// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR looks there too, so the library's own
// folder comes first; then the places of the library search itself: the
// executable's folder, the system folder, the Windows folder, the absolute
// entries of "PATH" as the command shell reads them. Not modelled: the current
// directory (after the Windows folder), the known-DLL list and API sets (every
// known DLL lies in the system folder too), redirection by manifest.
void Locate(ImportedLibrary& imported, const fs::path& library, const std::optional<fs::path>& hostExecutable) {
  const fs::path beside = library.parent_path() / fs::u8path(imported.name);
  if (IsRegularFile(beside)) {
    imported.foundAt = NarrowPath(beside);
    imported.place = "the library's folder";
    return;
  }
  tov::SearchLibrary(
      imported.name.c_str(),
      [&imported](const tov::platform::SearchStep& step) {
        if (step.outcome == tov::platform::SearchStep::Outcome::kFound && !imported.foundAt) {
          imported.foundAt = DisplayWide(std::wstring(step.path));
          imported.place = std::string("the ") + tov::platform::WordsOf(step.place).text;
        }
      },
      hostExecutable ? tov::platform::SearchScope{hostExecutable->parent_path().native(), false}
                     : tov::platform::SearchScope{});
}

ImportTable ReadImports(std::string_view image) { return ReadPeImports(image); }
const char* const kPlaces = "the library's folder, the executable's folder, the system and Windows folders, PATH";
#else
// One place the loader looks in, for a person and for the search.
struct Place {
  std::string what;
  fs::path directory;
};

// The names separated by `separators`, without the empty ones.
std::vector<std::string> Split(std::string_view text, const char* separators) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    if (end > start) {
      parts.emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

// The places the dynamic loader looks in for a needed name without "/":
// DT_RPATH (when there is no DT_RUNPATH), LD_LIBRARY_PATH, DT_RUNPATH, then
// the default directories, "$ORIGIN" read as the library's folder. As on
// Windows, the library's own folder comes first: tovhost loads the two closed
// libraries from there before the library, and the loader then takes them by
// their names. Not modelled: ld.so.cache (only the directories Debian lists
// by default are looked in), the other "$" tokens, hwcaps subdirectories,
// secure-execution rules.
std::vector<Place> LoaderPlaces(const fs::path& library, const ImportTable& table) {
  std::vector<Place> places = {{"the library's folder", library.parent_path()}};
  const auto addRunPath = [&places, &library, &table]() {
    for (std::string entry : table.runPath) {
      for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
        for (std::size_t at; (at = entry.find(token)) != std::string::npos;) {
          entry.replace(at, std::strlen(token), library.parent_path().string());
        }
      }
      places.push_back({table.runPathIsRPath ? "DT_RPATH" : "DT_RUNPATH", entry});
    }
  };
  if (table.runPathIsRPath) {
    addRunPath();
  }
  if (const char* libraryPath = std::getenv("LD_LIBRARY_PATH")) {
    for (const std::string& entry : Split(libraryPath, ":;")) {
      places.push_back({"LD_LIBRARY_PATH", entry});
    }
  }
  if (!table.runPathIsRPath) {
    addRunPath();
  }
#if defined(__x86_64__)
  for (const char* directory : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"}) {
    places.push_back({"the default directories", directory});
  }
#endif
  for (const char* directory : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}) {
    places.push_back({"the default directories", directory});
  }
  return places;
}

ImportTable ReadImports(std::string_view image) { return ReadElfImports(image); }
const char* const kPlaces =
    "the library's folder, its run path, LD_LIBRARY_PATH and the default directories (ld.so.cache not read)";
#endif

}  // namespace

std::optional<std::string> ReadImage(const fs::path& path, std::string& problem) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kImageSizeLimit) {
    problem =
        error ? "cannot be read: " + error.message() : "is larger than a library (" + std::to_string(size) + " bytes)";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) {
    problem = "cannot be read";
    return std::nullopt;
  }
  return image;
}

ImportTable ReadPeImports(std::string_view image) {
  const auto headerOffset = ValueAt<std::uint32_t>(image, 0x3C);
  if (image.substr(0, 2) != "MZ" || !headerOffset || *headerOffset > image.size() ||
      image.substr(*headerOffset, 4) != std::string_view("PE\0\0", 4)) {
    return Unreadable("not a PE image");
  }
  const std::uint64_t coff = std::uint64_t{*headerOffset} + 4;
  const auto sectionCount = ValueAt<std::uint16_t>(image, coff + 2);
  const auto optionalSize = ValueAt<std::uint16_t>(image, coff + 16);
  const std::uint64_t optional = coff + 20;
  const auto magic = ValueAt<std::uint16_t>(image, optional);
  if (!sectionCount || !optionalSize || !magic || (*magic != kPe32Magic && *magic != kPe32PlusMagic)) {
    return Unreadable("its PE headers are cut short or unknown");
  }
  // The data directories follow the optional header's fixed part, which is
  // 16 bytes longer in PE32+ (64-bit addresses).
  const std::uint64_t directories = optional + (*magic == kPe32PlusMagic ? 112 : 96);
  const auto directoryCount = ValueAt<std::uint32_t>(image, directories - 4);
  const auto importAddress = ValueAt<std::uint32_t>(image, directories + std::uint64_t{8} * kImportDirectory);
  if (!directoryCount || !importAddress ||
      directories + std::uint64_t{8} * (kImportDirectory + 1) > optional + *optionalSize) {
    return Unreadable("its PE headers are cut short");
  }
  ImportTable table;
  if (*directoryCount <= kImportDirectory || *importAddress == 0) {
    return table;  // imports nothing
  }
  std::vector<Section> sections;
  const std::uint64_t sectionTable = optional + *optionalSize;
  for (std::uint16_t i = 0; i < *sectionCount; ++i) {
    const std::uint64_t at = sectionTable + std::uint64_t{i} * kSectionHeaderSize;
    const auto virtualSize = ValueAt<std::uint32_t>(image, at + 8);
    const auto virtualAddress = ValueAt<std::uint32_t>(image, at + 12);
    const auto rawSize = ValueAt<std::uint32_t>(image, at + 16);
    const auto rawOffset = ValueAt<std::uint32_t>(image, at + 20);
    if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) {
      return Unreadable("its section table is cut short");
    }
    sections.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
  }
  // The import descriptors, up to the one of zeros that ends them; a table
  // that runs off its section is read as far as it goes, and said to be cut.
  for (std::uint32_t address = *importAddress;; address += kImportDescriptorSize) {
    const std::optional<std::uint64_t> at = FileOffsetOf(sections, address);
    const auto nameAddress = at ? ValueAt<std::uint32_t>(image, *at + 12) : std::nullopt;
    const auto thunks = at ? ValueAt<std::uint32_t>(image, *at + 16) : std::nullopt;
    if (!nameAddress || !thunks) {
      table.problem = "its import table is cut short";
      return table;
    }
    if (*nameAddress == 0 && *thunks == 0) {
      return table;
    }
    const std::optional<std::uint64_t> nameAt = FileOffsetOf(sections, *nameAddress);
    const std::optional<std::string> name = nameAt ? NameAt(image, *nameAt) : std::nullopt;
    if (!name) {
      table.problem = "an imported library's name lies outside the file";
      return table;
    }
    table.names.push_back(*name);
  }
}

#if !defined(_WIN32)
ImportTable ReadElfImports(std::string_view image) {
  const auto header = ValueAt<Elf64_Ehdr>(image, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) {
    return Unreadable("not an ELF object");
  }
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB ||
      header->e_phentsize < sizeof(Elf64_Phdr)) {
    return Unreadable("not a 64-bit little-endian ELF object");
  }
  std::optional<Elf64_Phdr> dynamic;
  for (std::uint16_t i = 0; i < header->e_phnum && !dynamic; ++i) {
    const auto segment = ValueAt<Elf64_Phdr>(image, header->e_phoff + std::uint64_t{i} * header->e_phentsize);
    if (!segment) {
      return Unreadable("its program headers are cut short");
    }
    if (segment->p_type == PT_DYNAMIC) {
      dynamic = segment;
    }
  }
  ImportTable table;
  if (!dynamic) {
    return table;  // linked statically: it needs nothing
  }
  std::vector<std::uint64_t> needed;
  std::optional<std::uint64_t> strings;
  std::optional<std::uint64_t> runPath;
  std::optional<std::uint64_t> rPath;
  std::optional<std::uint64_t> soname;
  for (std::uint64_t at = dynamic->p_offset; at - dynamic->p_offset < dynamic->p_filesz; at += sizeof(Elf64_Dyn)) {
    const auto entry = ValueAt<Elf64_Dyn>(image, at);
    if (!entry) {
      return Unreadable("its dynamic section is cut short");
    }
    if (entry->d_tag == DT_NULL) {
      break;
    }
    const std::uint64_t value = entry->d_un.d_val;
    switch (entry->d_tag) {
      case DT_NEEDED:
        needed.push_back(value);
        break;
      case DT_STRTAB:
        strings = ElfFileOffsetOf(image, *header, value);
        break;
      case DT_RUNPATH:
        runPath = value;
        break;
      case DT_RPATH:
        rPath = value;
        break;
      case DT_SONAME:
        soname = value;
        break;
      default:
        break;
    }
  }
  if (!strings) {
    return needed.empty() ? table : Unreadable("its string table lies outside the file");
  }
  const auto text = [&image, &strings](std::uint64_t offset) { return NameAt(image, *strings + offset); };
  for (const std::uint64_t offset : needed) {
    const std::optional<std::string> name = text(offset);
    if (!name) {
      return Unreadable("a needed library's name lies outside the file");
    }
    table.names.push_back(*name);
  }
  if (soname) {
    table.soname = text(*soname).value_or(std::string());
  }
  // DT_RUNPATH, when there is one, makes the loader ignore DT_RPATH.
  table.runPathIsRPath = !runPath && rPath;
  if (const std::optional<std::uint64_t> chosen = runPath ? runPath : rPath) {
    if (const std::optional<std::string> path = text(*chosen)) {
      table.runPath = Split(*path, ":");
    }
  }
  return table;
}
#endif

ImportCheck CheckImports(const fs::path& library, const std::optional<fs::path>& hostExecutable) {
  ImportCheck check;
  check.places = kPlaces;
  const std::optional<std::string> image = ReadImage(library, check.problem);
  if (!image) {
    return check;
  }
  const ImportTable table = ReadImports(*image);
  check.problem = table.problem;
#if !defined(_WIN32)
  // The dynamic loader's places do not depend on the executable's folder.
  static_cast<void>(hostExecutable);
  const std::vector<Place> places = LoaderPlaces(library, table);
#endif
  for (const std::string& name : table.names) {
    ImportedLibrary imported{name, std::nullopt, std::string()};
    if (name.find('/') != std::string::npos) {
      // A needed name with "/" is a path, taken as it is.
      if (IsRegularFile(name)) {
        imported.foundAt = name;
        imported.place = "its own path";
      }
    } else {
#if defined(_WIN32)
      Locate(imported, library, hostExecutable);
#else
      for (const Place& place : places) {
        if (!place.directory.empty() && IsRegularFile(place.directory / name)) {
          imported.foundAt = NarrowPath(place.directory / name);
          imported.place = place.what;
          break;
        }
      }
#endif
    }
    check.imports.push_back(std::move(imported));
  }
  return check;
}

}  // namespace tovhost
