#include "LibraryVersion.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "ImportCheck.h"

#if defined(_WIN32)
#include <windows.h>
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

// The SONAME as the import reader finds it, in the file read no further than a
// library can be long.
std::optional<std::string> LibraryFileVersion(const std::filesystem::path& library) {
  std::string problem;
  const std::optional<std::string> image = ReadImage(library, problem);
  const std::optional<std::string> soname =
      image ? std::optional<std::string>(ReadElfImports(*image).soname) : std::nullopt;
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
