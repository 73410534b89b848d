// The process environment through the C runtime; the same on every platform.
// On Windows that is msvcrt.dll's table, which every module of the process
// using the same msvcrt.dll shares, and whose _putenv also updates the Win32
// environment block. PutEnvironment is the one part that differs.
#include <cstdlib>

#include "Platform.h"

namespace tov::platform {
namespace {

class CRuntimeEnvironment final : public Environment {
 public:
  std::optional<std::string> Lookup(const char* name) const override {
    const char* value = std::getenv(name);
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  }
  bool Assign(const char* text) override { return PutEnvironment(text) == 0; }
};

}  // namespace

Environment& ProcessEnvironment() {
  static CRuntimeEnvironment environment;
  return environment;
}

}  // namespace tov::platform
