// The preferred-language mapping against its table of rules, transcribed row
// by row: the first row whose test the name passes decides; "equals" compares
// the whole name and "contains" looks for the word at every place in it, both
// case-sensitively; a row's result is a fixed text or the name itself; a name
// that no row takes gives "English".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "startup/PreferredLanguage.h"

namespace {

enum class Test { kEquals, kContainsAnyOf };

struct Rule {
  Test test;
  std::vector<std::string_view> words;
  std::optional<std::string_view> result;  ///< nothing: the name itself, unchanged
};

const Rule kRules[] = {
    {Test::kEquals, {"Chinese (Traditional)"}, "Traditional_Chinese"},
    {Test::kEquals, {"Chinese (Simplified)"}, "Simplified_Chinese"},
    {Test::kContainsAnyOf, {"Norwegian"}, "Norwegian"},
    {Test::kContainsAnyOf,
     {"Czech", "Danish", "Dutch", "English", "Finnish", "French", "German", "Icelandic", "Italian", "Japanese",
      "Korean", "Polish", "Portuguese", "Russian", "Spanish", "Swedish", "Thai"},
     std::nullopt},
};
constexpr std::string_view kNoRule = "English";

// Whether `word` stands in `name` at some place, byte by byte.
bool StandsIn(std::string_view word, std::string_view name) {
  for (std::size_t place = 0; place + word.size() <= name.size(); ++place) {
    std::size_t same = 0;
    while (same < word.size() && name[place + same] == word[same]) {
      ++same;
    }
    if (same == word.size()) {
      return true;
    }
  }
  return false;
}

bool Passes(const Rule& rule, std::string_view name) {
  for (const std::string_view word : rule.words) {
    if (rule.test == Test::kEquals ? name == word : StandsIn(word, name)) {
      return true;
    }
  }
  return false;
}

std::string Reference(std::string_view name) {
  for (const Rule& rule : kRules) {
    if (Passes(rule, name)) {
      return std::string(rule.result.value_or(name));
    }
  }
  return std::string(kNoRule);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The name comes from an 85-character buffer: at most 84 characters, no NUL.
  std::string name(reinterpret_cast<const char*>(data), size < 84 ? size : 84);
  name = name.substr(0, name.find('\0'));
  FUZZ_CHECK(tov::SelectPreferredLanguage(name) == Reference(name));
  return 0;
}
