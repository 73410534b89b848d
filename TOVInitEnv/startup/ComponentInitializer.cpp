// TOVCompInit: prepares the environment, then starts the system layer with
// the user's preferred language.
#include <cstdint>
#include <memory>

#include "PreferredLanguage.h"
#include "QUBSystem.h"
#include "TOVInitEnv.h"
#include "environment/EnvironmentInitializer.h"
#include "environment/SetupTrace.h"
#include "platform/Platform.h"

namespace tov {
namespace {

// The English language name as the Windows locale service returns it: at most
// 84 characters and the terminator.
constexpr int kLanguageNameBufferSize = 85;

platform::LocaleId ChooseLocale(SetupObserver& observer) {
  // "TRUE" exactly selects the thread's locale; anything else, the word in
  // another case or an undefined variable included, the user's default.
  const std::optional<std::string> useDefault = platform::LookupEnvironment("KREN_USE_DEFAULT_LCID");
  const bool threadLocale = useDefault && *useDefault == "TRUE";
  platform::LocaleId locale = threadLocale ? platform::ThreadLocale() : platform::UserDefaultLocale();
  observer.Locale(threadLocale, locale);
  return locale;
}

std::int32_t CompInit(SetupObserver& observer) {
  if (InitializeEnvironment(observer) == 0) {
    return 0;
  }
  char languageName[kLanguageNameBufferSize] = {};
  const bool named = platform::EnglishLanguageName(ChooseLocale(observer), languageName, kLanguageNameBufferSize) != 0;
  observer.LanguageName(named ? languageName : nullptr);
  if (!named) {
    return 1;
  }
  const std::string preferred = SelectPreferredLanguage(languageName);
  // The map lives for this call only; the system layer copies what it keeps.
  QUBSysHashMapString settings;
  settings.Put("sys.nls.core.preferredlang", preferred.c_str());
  observer.SystemInit(preferred);
  QUBSystemInit(settings);
  return 1;
}

}  // namespace
}  // namespace tov

std::int32_t TOVCompInit() {
  const std::unique_ptr<tov::SetupTrace> trace = tov::SetupTrace::Open("TOVCompInit");
  tov::SetupObserver& observer = tov::ObserverOr(trace.get());
  const std::int32_t result = tov::CompInit(observer);
  observer.Result("TOVCompInit", result);
  return result;
}
