// Texts as the tool shows them: the process's narrow text (the ANSI code page
// on Windows, bytes natively) for the console, UTF-8 for JSON.
#ifndef TOVHOST_HOSTTEXT_H
#define TOVHOST_HOSTTEXT_H

#include <optional>
#include <string>

namespace tovhost {

/// The narrow text in UTF-8. Windows converts from the ANSI code page;
/// natively a byte that is not part of valid UTF-8 becomes U+FFFD.
std::string Utf8(const std::string& narrow);

/// True when every byte of the text belongs to a character of the process's
/// narrow character set (Windows: the ANSI code page; natively UTF-8).
bool IsNarrowText(const std::string& text);

/// A wide path for a person to read, as narrow text (Windows: the ANSI code
/// page, "?" for a character it lacks; natively UTF-8).
std::string DisplayWide(const std::wstring& wide);

/// A value in quotes, or "(undefined)".
std::string Shown(const std::optional<std::string>& value);

}  // namespace tovhost

#endif
