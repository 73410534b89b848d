/*
 * Converts text between the narrow character set, UTF-8 and wide strings, and makes it fit to show
 * to a person. On Windows the conversions go through UTF-16 and the ANSI code page; elsewhere
 * narrow text is treated as UTF-8 already. Shown relies on Escaped, which asks IsNarrowText about
 * one character at a time, and outside Windows that test is whether Utf8 leaves the text
 * unchanged. ConsoleCodePage switches the console's output for its own lifetime, so it must
 * outlive the output it is meant for.
 */
#include "HostText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "HostModule.h"
#include "environment/CharacterEncoding.h"
#include "platform/Platform.h"

namespace tovhost {

std::string Utf8(const std::string& narrow) {
#if defined(_WIN32)
  // A zero length makes MultiByteToWideChar fail, so empty text is answered before any conversion.
  if (narrow.empty()) {
    return narrow;
  }
  const int length = static_cast<int>(narrow.size());
  const int wideSize = MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, nullptr, 0);
  std::wstring wide(wideSize > 0 ? static_cast<std::size_t>(wideSize) : 0, L'\0');
  MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, wide.data(), wideSize);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, utf8.data(), size, nullptr, nullptr);
  return utf8;
#else
  std::string utf8;
  for (std::size_t i = 0; i < narrow.size();) {
    const auto byte = static_cast<unsigned char>(narrow[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    const std::size_t length = byte < 0x80           ? 1
                               : (byte >> 5) == 0x6  ? 2
                               : (byte >> 4) == 0xE  ? 3
                               : (byte >> 3) == 0x1E ? 4
                                                     : 0;
    bool valid = length > 0 && i + length <= narrow.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(narrow[i + k]) >> 6) == 0x2;
    }
    if (valid) {
      utf8.append(narrow, i, length);
      i += length;
    } else {
      // U+FFFD replaces one byte only, and reading resumes at the next. For C3 41, C3 asks for two
      // bytes but 41 is no continuation, so the result is U+FFFD followed by "A".
      utf8 += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return utf8;
#endif
}

bool IsNarrowText(const std::string& text) {
#if defined(_WIN32)
  // A byte the code page leaves undefined fails the conversion, or (in the
  // Western code pages) converts to a C1 control character, which no text
  // of a configuration means.
  if (text.empty()) {
    return true;
  }
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) {
    return false;
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size);
  return std::none_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= 0x80 && c <= 0x9F; });
#else
  // Utf8 copies sequences it accepts and turns a rejected byte into three others, so equality
  // means nothing was rejected.
  return Utf8(text) == text;
#endif
}

std::string DisplayWide(const std::wstring& wide) {
  if (std::optional<std::string> exact = tov::platform::ToAnsiExact(wide)) {
    return *exact;
  }
#if defined(_WIN32)
  return NarrowPath(std::filesystem::path(wide));  // "?" for each character the code page lacks
#else
  return "?";  // no UTF-8 form: the wide text holds no character (a lone surrogate)
#endif
}

std::string Escaped(const std::string& text) {
  // Printable ASCII only. Bytes from 0x80 up fail whether char is signed or not: as negative
  // values they miss the lower bound, as positive ones the upper.
  const auto plain = [](char c) { return c >= 0x20 && c < 0x7F; };
  if (std::all_of(text.begin(), text.end(), plain)) {
    return text;
  }
  const tov::platform::NarrowEncoding encoding = tov::platform::AnsiEncoding();
  std::string escaped;
  const auto escape = [&escaped](char c) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    escaped += "\\x";
    // High half first: a line feed, 0x0A, gives digits 0 and A, hence \x0A.
    escaped += kDigits[byte >> 4];
    escaped += kDigits[byte & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      plain(text[i]) ? static_cast<void>(escaped += text[i]) : escape(text[i]);
      ++i;
      continue;
    }
    // The length depends on the encoding, so a multibyte character is tested and copied whole
    // rather than split.
    const std::size_t length = tov::CharacterLength(encoding, text, i);
    const std::string character = text.substr(i, length);
    if (IsNarrowText(character)) {
      escaped += character;
      i += length;
    } else {
      escape(text[i]);  // the bytes after it may begin a character of their own
      ++i;
    }
  }
  return escaped;
}

std::string Shown(const std::optional<std::string>& value) {
  return value ? "\"" + Escaped(*value) + "\"" : "(undefined)";
}

std::optional<std::string> NarrowFromUtf8(std::string_view utf8) {
#if defined(_WIN32)
  // Empty input is valid and must return early, since the size of 0 it would produce below is read
  // as a failure.
  if (utf8.empty()) {
    return std::string();
  }
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (size <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), size);
  // Text that is valid UTF-8 can still give nothing here, when the code page has no exact form for
  // it.
  return tov::platform::ToAnsiExact(wide);
#else
  return std::string(utf8);
#endif
}

std::string AnsiCodePageName() {
#if defined(_WIN32)
  return "the ANSI code page " + std::to_string(GetACP());
#else
  return "UTF-8, the narrow character set";
#endif
}

ConsoleCodePage::ConsoleCodePage() {
#if defined(_WIN32)
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a real console, so output redirected to a file or pipe leaves
  // the code page alone.
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0) {
    saved_ = GetConsoleOutputCP();
    if (saved_ == GetACP() || SetConsoleOutputCP(GetACP()) == 0) {
      // Zero tells the destructor there is nothing to restore, because the code page already
      // matched or could not be changed.
      saved_ = 0;
    }
  }
#endif
}

ConsoleCodePage::~ConsoleCodePage() {
#if defined(_WIN32)
  if (saved_ != 0) {
    // Buffered text must reach the console while the ANSI code page is still set; flushed later,
    // its non-ASCII bytes would be shown by the restored one.
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(saved_);
  }
#endif
}

}  // namespace tovhost
