// The English names of languages, by POSIX locale name, with no OS: the POSIX
// stand-in's answer to the question the Windows locale service answers.
#ifndef TOVINITENV_CORE_LANGUAGENAMES_H
#define TOVINITENV_CORE_LANGUAGENAMES_H

#include <string_view>

namespace tov {

/// The English name of the language of a POSIX locale name ("fr_FR.UTF-8@euro"
/// gives "French"; "zh" tells Simplified from Traditional by its territory),
/// in the words the Windows locale service uses for the same language; "C"
/// and "POSIX" are English. Null for a language not listed.
const char* EnglishLanguageNameOf(std::string_view localeName);

}  // namespace tov

#endif
