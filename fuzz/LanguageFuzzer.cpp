// The preferred-language mapping: any name gives one of the fixed texts or
// the name itself, as a plain reading of the rules says.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "startup/PreferredLanguage.h"

namespace {

std::string Reference(const std::string& name) {
  if (name == "Chinese (Traditional)") return "Traditional_Chinese";
  if (name == "Chinese (Simplified)") return "Simplified_Chinese";
  if (name.find("Norwegian") != std::string::npos) return "Norwegian";
  for (const char* language :
       {"Czech", "Danish", "Dutch", "English", "Finnish", "French", "German", "Icelandic", "Italian", "Japanese",
        "Korean", "Polish", "Portuguese", "Russian", "Spanish", "Swedish", "Thai"}) {
    if (name.find(language) != std::string::npos) return name;
  }
  return "English";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The name comes from an 85-character buffer: at most 84 characters, no NUL.
  std::string name(reinterpret_cast<const char*>(data), size < 84 ? size : 84);
  name = name.substr(0, name.find('\0'));
  FUZZ_CHECK(tov::SelectPreferredLanguage(name) == Reference(name));
  return 0;
}
