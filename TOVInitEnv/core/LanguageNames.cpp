#include "LanguageNames.h"

namespace tov {

const char* EnglishLanguageNameOf(std::string_view localeName) {
  if (localeName == "C" || localeName == "POSIX" || localeName.substr(0, 2) == "C.") {
    return "English";
  }
  const std::size_t end = localeName.find_first_of(".@");
  const std::string_view languageAndTerritory = localeName.substr(0, end);
  const std::size_t underscore = languageAndTerritory.find('_');
  const std::string_view language = languageAndTerritory.substr(0, underscore);
  const std::string_view territory =
      underscore == std::string_view::npos ? std::string_view() : languageAndTerritory.substr(underscore + 1);

  if (language == "zh") {
    const bool traditional = territory == "TW" || territory == "HK" || territory == "MO";
    return traditional ? "Chinese (Traditional)" : "Chinese (Simplified)";
  }
  struct Language {
    std::string_view code;
    const char* name;
  };
  static constexpr Language kLanguages[] = {
      {"ar", "Arabic"},
      {"cs", "Czech"},
      {"da", "Danish"},
      {"de", "German"},
      {"el", "Greek"},
      {"en", "English"},
      {"es", "Spanish"},
      {"fi", "Finnish"},
      {"fr", "French"},
      {"he", "Hebrew"},
      {"is", "Icelandic"},
      {"it", "Italian"},
      {"ja", "Japanese"},
      {"ko", "Korean"},
      {"nb", "Norwegian Bokm\xC3\xA5l"},
      {"nl", "Dutch"},
      {"nn", "Norwegian Nynorsk"},
      {"no", "Norwegian Bokm\xC3\xA5l"},
      {"pl", "Polish"},
      {"pt", "Portuguese"},
      {"ru", "Russian"},
      {"sv", "Swedish"},
      {"th", "Thai"},
  };
  for (const Language& entry : kLanguages) {
    if (entry.code == language) {
      return entry.name;
    }
  }
  return nullptr;
}

}  // namespace tov
