// Texts as the tool shows them: the process's narrow text (the ANSI code page
// on Windows, bytes natively) for the console, UTF-8 for JSON.
#ifndef TOVHOST_HOSTTEXT_H
#define TOVHOST_HOSTTEXT_H

#include <optional>
#include <string>
#include <string_view>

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

/// The narrow text with each byte that is no character of the process's
/// narrow character set, and each control character, written as \xNN: a
/// person sees what the bytes are rather than what a terminal makes of them.
std::string Escaped(const std::string& text);

/// A value in quotes, escaped, or "(undefined)".
std::string Shown(const std::optional<std::string>& value);

/// UTF-8 text in the process's narrow character set, when it holds every
/// character of it.
std::optional<std::string> NarrowFromUtf8(std::string_view utf8);

/// The process's narrow character set, named for a person: "the ANSI code
/// page 1252".
std::string AnsiCodePageName();

/// While it lives, a console that standard output writes to shows the tool's
/// narrow text as the ANSI code page has it: a console shows bytes in its own
/// output code page (the OEM one unless changed), where "\xE9" is not "\u00E9".
/// The console's code page is restored when it goes, as the console outlives
/// the tool. Output to a file or a pipe keeps its bytes as they are.
class ConsoleCodePage {
 public:
  ConsoleCodePage();
  ~ConsoleCodePage();
  ConsoleCodePage(const ConsoleCodePage&) = delete;
  ConsoleCodePage& operator=(const ConsoleCodePage&) = delete;

 private:
  /// The console's output code page before, 0 when there is no console (and
  /// natively, where no console is set).
  [[maybe_unused]] unsigned int saved_ = 0;
};

}  // namespace tovhost

#endif
