/*
 * Loads a shared library, looks up its exports by name, and turns paths into the forms the library
 * uses. The constructor either fills the handle or records the platform's reason; lookups and
 * unloading both test that handle, so they do nothing useful but no harm after a failed load.
 * Pointers obtained from a lookup are valid only while the module stays loaded. The path helpers
 * build on one another, from wide path to narrow text to backslashes.
 */
#include "HostModule.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tovhost {

HostModule::HostModule(const std::filesystem::path& path) {
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(LoadLibraryW(path.wstring().c_str()));
  if (handle_ == nullptr) {
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
  }
#else
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror clears its message when read, so it is called once and kept; it may also return
    // null.
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "dlopen failed";
  }
#endif
}

HostModule::~HostModule() { Unload(); }

void* HostModule::Symbol(const char* name) const {
  if (handle_ == nullptr) {
    return nullptr;
  }
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return ::dlsym(handle_, name);
#endif
}

void HostModule::Unload() {
  if (handle_ == nullptr) {
    return;
  }
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  ::dlclose(handle_);
#endif
  // Clearing the handle makes a second call, such as the destructor's after an explicit Unload,
  // return early.
  handle_ = nullptr;
}

std::filesystem::path ExecutablePath() {
#if defined(_WIN32)
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // The call returns the characters written, so this cuts the unused tail; a failure returns 0 and
  // gives an empty path.
  path.resize(length);
  return path;
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

std::filesystem::path ExecutableDirectory() { return ExecutablePath().parent_path(); }

std::string NarrowPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring wide = std::filesystem::path(path).make_preferred().wstring();
  if (wide.empty()) {
    return std::string();
  }
  const int length = static_cast<int>(wide.size());
  // The first call only measures. With an explicit length no terminator is counted, so size is
  // exactly the bytes of the result.
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(), size, nullptr, nullptr);
  }
  return narrow;
#else
  return path.string();
#endif
}

std::string BackslashPath(const std::filesystem::path& path) {
  std::string text = NarrowPath(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string SharedLibraryFileName(const std::string& baseName) {
#if defined(_WIN32)
  return baseName + ".dll";
#else
  return "lib" + baseName + ".so";
#endif
}

}  // namespace tovhost
