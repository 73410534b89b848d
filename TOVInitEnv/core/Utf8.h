// UTF-8 to wide text and back, with no OS: the POSIX stand-in's narrow
// character set, and the encoding of the trace file. Wide text is UTF-16 where
// wchar_t has 16 bits (Windows) and code points where it has 32.
#ifndef TOVINITENV_CORE_UTF8_H
#define TOVINITENV_CORE_UTF8_H

#include <optional>
#include <string>
#include <string_view>

namespace tov {

/// How WideFromUtf8 gives the ASCII characters of its text: as they are, or
/// with "/" as "\" and no "\" of the text's own (nothing for a text that holds
/// one), as a POSIX path becomes the form the library reads in the pass that
/// decodes it.
enum class AsciiForm { kAsIs, kBackslashForSlash };

/// The wide form of well-formed UTF-8; nothing for anything else (a stray
/// continuation byte, a character cut short, an over-long form, a surrogate,
/// a value beyond U+10FFFF), which names no character.
std::optional<std::wstring> WideFromUtf8(std::string_view text, AsciiForm ascii = AsciiForm::kAsIs);

/// The UTF-8 form of wide text; nothing when it holds a lone surrogate or a
/// value beyond U+10FFFF, which have none.
std::optional<std::string> Utf8FromWide(std::wstring_view wide);

}  // namespace tov

#endif
