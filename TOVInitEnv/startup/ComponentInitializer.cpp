// TOVCompInit: prepares the environment, then starts the system layer with
// the user's preferred language.
#include <cstdint>

#include "PreferredLanguage.h"
#include "QUBSystem.h"
#include "TOVInitEnv.h"
#include "platform/Platform.h"

namespace tov {
namespace {

// The English language name as the Windows locale service returns it: at most
// 84 characters and the terminator.
constexpr int kLanguageNameBufferSize = 85;

platform::LocaleId ChooseLocale() {
  // "TRUE" exactly selects the thread's locale; anything else, the word in
  // another case or an undefined variable included, the user's default.
  const std::optional<std::string> useDefault = platform::ProcessEnvironment().Lookup("KREN_USE_DEFAULT_LCID");
  return useDefault && *useDefault == "TRUE" ? platform::ThreadLocale() : platform::UserDefaultLocale();
}

}  // namespace
}  // namespace tov

std::int32_t TOVCompInit() {
  if (TOVInitializeEnvironment() == 0) {
    return 0;
  }
  char languageName[tov::kLanguageNameBufferSize] = {};
  if (tov::platform::EnglishLanguageName(tov::ChooseLocale(), languageName, tov::kLanguageNameBufferSize) == 0) {
    return 1;
  }
  const std::string preferred = tov::SelectPreferredLanguage(languageName);
  // The map lives for this call only; the system layer copies what it keeps.
  QUBSysHashMapString settings;
  settings.Put("sys.nls.core.preferredlang", preferred.c_str());
  QUBSystemInit(settings);
  return 1;
}
