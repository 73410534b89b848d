// Loading a module at run time the way a host does: LoadLibrary or dlopen,
// functions by exported name.
#ifndef TOVHOST_HOSTMODULE_H
#define TOVHOST_HOSTMODULE_H

#include <filesystem>
#include <string>

namespace tovhost {

class HostModule {
 public:
  HostModule() = default;
  explicit HostModule(const std::filesystem::path& path);
  ~HostModule();
  HostModule(const HostModule&) = delete;
  HostModule& operator=(const HostModule&) = delete;

  bool IsLoaded() const { return handle_ != nullptr; }
  /// Why the last load failed, in the platform's words.
  const std::string& Error() const { return error_; }

  template <typename Function>
  Function Find(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }
  void Unload();

 private:
  void* Symbol(const char* name) const;
  void* handle_ = nullptr;
  std::string error_;
};

/// The folder of the process's executable.
std::filesystem::path ExecutableDirectory();
/// The process's executable file.
std::filesystem::path ExecutablePath();
/// A path in the process's narrow character set, "\"-separated: on Windows its
/// form in the ANSI code page (as the library and the narrow environment see
/// it), not the UTF-8 of path::string().
std::string NarrowPath(const std::filesystem::path& path);
/// NarrowPath with "\\" as the separator on every platform: a path as the
/// library reports it.
std::string BackslashPath(const std::filesystem::path& path);
/// The file name of a shared library of this build: TOVInitEnv.dll, libTOVInitEnv.so.
std::string SharedLibraryFileName(const std::string& baseName);

}  // namespace tovhost

#endif
