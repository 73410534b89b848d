#include "LibraryVersion.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#endif

namespace tovhost {

const char* ToolVersion() { return TOVHOST_VERSION; }

#if defined(_WIN32)

namespace {

// A module mapped as data and as an image resource: the loader neither runs
// its entry point nor resolves its imports, so a library whose closed
// libraries are missing still gives its version.
class ResourceModule {
 public:
  explicit ResourceModule(const std::filesystem::path& path)
      : module_(LoadLibraryExW(path.wstring().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceModule() {
    if (module_ != nullptr) {
      FreeLibrary(module_);
    }
  }
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
  HMODULE Get() const { return module_; }

 private:
  HMODULE module_;
};

}  // namespace

// The VS_VERSIONINFO block read by hand, as version.dll's functions would add
// an import to tovhost.exe: three WORDs (its length, the length of its value,
// its type), the key L"VS_VERSION_INFO" with its terminator, padding to a
// 32-bit boundary, then the VS_FIXEDFILEINFO.
std::optional<std::string> LibraryFileVersion(const std::filesystem::path& library) {
  const ResourceModule module(library);
  if (module.Get() == nullptr) {
    return std::nullopt;
  }
  HRSRC resource =
      FindResourceW(module.Get(), MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16) /* RT_VERSION */);
  HGLOBAL loaded = resource != nullptr ? LoadResource(module.Get(), resource) : nullptr;
  const auto* block = loaded != nullptr ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  const DWORD size = resource != nullptr ? SizeofResource(module.Get(), resource) : 0;
  const wchar_t kKey[] = L"VS_VERSION_INFO";
  const std::size_t keyOffset = 3 * sizeof(WORD);
  const std::size_t valueOffset = (keyOffset + sizeof kKey + 3) & ~std::size_t{3};
  if (block == nullptr || size < valueOffset + sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  WORD valueLength = 0;
  std::memcpy(&valueLength, block + sizeof(WORD), sizeof valueLength);
  VS_FIXEDFILEINFO fixed{};
  std::memcpy(&fixed, block + valueOffset, sizeof fixed);
  if (std::memcmp(block + keyOffset, kKey, sizeof kKey) != 0 || valueLength < sizeof fixed ||
      fixed.dwSignature != 0xFEEF04BD) {
    return std::nullopt;
  }
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%u.%u.%u", HIWORD(fixed.dwFileVersionMS),
                                   LOWORD(fixed.dwFileVersionMS), HIWORD(fixed.dwFileVersionLS));
  std::string version(text, static_cast<std::size_t>(length));
  if (LOWORD(fixed.dwFileVersionLS) != 0) {
    version += "." + std::to_string(LOWORD(fixed.dwFileVersionLS));
  }
  return version;
}

#else

namespace {

// The DT_SONAME of a 64-bit ELF file: the dynamic section found by its
// section header, its strings in the section that header links to.
std::optional<std::string> SharedObjectName(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto read = [&bytes](std::uint64_t offset, auto& value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof value) {
      return false;
    }
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return true;
  };
  Elf64_Ehdr header{};
  if (!read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr)) {
    return std::nullopt;
  }
  for (std::uint16_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr dynamic{};
    Elf64_Shdr strings{};
    if (!read(header.e_shoff + i * sizeof(Elf64_Shdr), dynamic) || dynamic.sh_type != SHT_DYNAMIC ||
        !read(header.e_shoff + dynamic.sh_link * sizeof(Elf64_Shdr), strings)) {
      continue;
    }
    for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      if (!read(dynamic.sh_offset + at, entry) || entry.d_tag == DT_NULL) {
        break;
      }
      if (entry.d_tag == DT_SONAME && entry.d_un.d_val < strings.sh_size &&
          strings.sh_offset + strings.sh_size <= bytes.size()) {
        const char* name = bytes.data() + strings.sh_offset + entry.d_un.d_val;
        return std::string(name, strnlen(name, strings.sh_size - entry.d_un.d_val));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> LibraryFileVersion(const std::filesystem::path& library) {
  const std::optional<std::string> soname = SharedObjectName(library);
  const std::size_t so = soname ? soname->find(".so.") : std::string::npos;
  if (so == std::string::npos) {
    return std::nullopt;
  }
  std::string version = soname->substr(so + 4);
  std::error_code error;
  const std::string file = std::filesystem::canonical(library, error).filename().string();
  if (!error && file.size() > soname->size() && file.compare(0, soname->size(), *soname) == 0 &&
      file[soname->size()] == '.') {
    version += file.substr(soname->size());
  }
  return version;
}

#endif

}  // namespace tovhost
