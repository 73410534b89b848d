// The process environment as the library sees it; the same on every platform.
// LookupEnvironment and PutEnvironment are the parts that differ.
#include "Platform.h"

namespace tov::platform {
namespace {

class SharedProcessEnvironment final : public Environment {
 public:
  constexpr SharedProcessEnvironment() = default;
  std::optional<std::string> Lookup(const char* name) const override { return LookupEnvironment(name); }
  bool IsDefined(const char* name) const override { return IsEnvironmentVariableDefined(name); }
  std::optional<std::string> LookupPath(const char* name) const override { return LookupPathExact(name); }
  bool Assign(const char* text) override { return PutEnvironment(text) == 0; }
  bool Assign(const char* text, std::size_t length) override { return PutEnvironment(text, length) == 0; }
};

// Constant-initialised and trivially destructible: no guard at first use, no
// destructor registered at load, nothing left behind at unload.
SharedProcessEnvironment processEnvironment;

}  // namespace

Environment& ProcessEnvironment() { return processEnvironment; }

std::optional<std::string> SetupEnvironment::LookupPath(const char* name) const { return LookupPathExact(name); }

}  // namespace tov::platform
