// The runtime's preferred language, from the English name of a locale's language.
#ifndef TOVINITENV_STARTUP_PREFERREDLANGUAGE_H
#define TOVINITENV_STARTUP_PREFERREDLANGUAGE_H

#include <string>
#include <string_view>

namespace tov {

/// The two Chinese scripts by their exact names, any name containing
/// "Norwegian" as "Norwegian", a name containing one of the languages the
/// runtime is translated into as the name itself, anything else as "English".
/// Case-sensitive throughout.
std::string SelectPreferredLanguage(std::string_view languageName);

}  // namespace tov

#endif
