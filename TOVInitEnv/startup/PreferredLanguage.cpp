/*
 * Maps a language name to the runtime's by trying exact Chinese names, then substrings, and falls
 * back to English, so an empty name gives "English".
 */
#include "PreferredLanguage.h"

namespace tov {
namespace {

// The languages whose names the runtime takes as they are.
constexpr std::string_view kTranslatedLanguages[] = {
    "Czech",    "Danish", "Dutch",  "English",    "Finnish", "French",  "German",  "Icelandic", "Italian",
    "Japanese", "Korean", "Polish", "Portuguese", "Russian", "Spanish", "Swedish", "Thai",
};

}  // namespace

std::string SelectPreferredLanguage(std::string_view languageName) {
  if (languageName == "Chinese (Traditional)") {
    return "Traditional_Chinese";
  }
  if (languageName == "Chinese (Simplified)") {
    return "Simplified_Chinese";
  }
  if (languageName.find("Norwegian") != std::string_view::npos) {
    return "Norwegian";
  }
  // Table order cannot change the result, since a hit returns the whole input: "Swiss German"
  // matches "German" and stays "Swiss German".
  for (const std::string_view language : kTranslatedLanguages) {
    if (languageName.find(language) != std::string_view::npos) {
      return std::string(languageName);
    }
  }
  return "English";
}

}  // namespace tov
