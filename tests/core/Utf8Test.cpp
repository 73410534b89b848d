// The UTF-8 codec of the core, both ways, at the boundaries of each length of
// a character and with one malformed byte of each kind. Wide text is UTF-16 on
// Windows, so the rows beyond U+FFFF check the surrogate pairs there.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/Utf8.h"

namespace {

template <typename Text>
Text Repeat(const Text& text, int times) {
  Text repeated;
  for (int i = 0; i < times; ++i) {
    repeated += text;
  }
  return repeated;
}
std::string Repeat(const char* text, int times) { return Repeat(std::string(text), times); }
std::wstring Repeat(const wchar_t* text, int times) { return Repeat(std::wstring(text), times); }

TEST(Utf8, DecodesWellFormedTextAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string utf8;
    std::optional<std::wstring> wide;
  };
  const Case cases[] = {
      {"empty", "", L""},
      {"ASCII up to U+007F", "a\x7F", L"a\x7F"},
      {"two bytes from U+0080", "\xC2\x80", L"\u0080"},
      {"two bytes up to U+07FF", "\xDF\xBF", L"\u07FF"},
      {"three bytes from U+0800", "\xE0\xA0\x80", L"\u0800"},
      {"three bytes up to U+FFFF", "\xEF\xBF\xBF", L"\uFFFF"},
      {"four bytes from U+10000", "\xF0\x90\x80\x80", L"\U00010000"},
      {"four bytes up to U+10FFFF", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
      {"mixed", "C:\\caf\xC3\xA9\\\xE6\x97\xA5", L"C:\\caf\u00E9\\\u65E5"},
      // Beyond a short string's own buffer: each form is written at once into
      // a string of the most it can take, which must not be too short.
      {"a run of the longest characters", Repeat("\xF0\x9F\x98\x80", 20), Repeat(L"\U0001F600", 20)},
      {"a run of three-byte characters", Repeat("\xE6\x97\xA5", 20), Repeat(L"\u65E5", 20)},
      {"a run of ASCII", std::string(40, 'a'), std::wstring(40, L'a')},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"over-long two bytes", "\xC0\xAF", std::nullopt},
      {"over-long three bytes", "\xE0\x9F\xBF", std::nullopt},
      {"over-long four bytes", "\xF0\x8F\xBF\xBF", std::nullopt},
      {"a surrogate", "\xED\xA0\x80", std::nullopt},
      {"a stray continuation byte", "a\x80", std::nullopt},
      {"cut short at the end", "a\xE6\x97", std::nullopt},
      {"a lead byte without its continuation", "\xC3(", std::nullopt},
      {"a five-byte form", "\xF8\x88\x80\x80\x80", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::WideFromUtf8(c.utf8), c.wide);
    if (c.wide) {
      EXPECT_EQ(tov::Utf8FromWide(*c.wide), c.utf8);
    }
  }
}

// A text is often a part of a longer one (an entry of "PATH", a piece of a
// path): a character cut short at its end is refused, whatever bytes follow.
TEST(Utf8, ACharacterCutShortByTheTextsEndIsRefused) {
  const std::string_view whole = "/\xE6\x97\xA5/\xF0\x9F\x98\x80";
  EXPECT_EQ(tov::WideFromUtf8(whole.substr(0, 3)), std::nullopt);
  EXPECT_EQ(tov::WideFromUtf8(whole.substr(0, 7)), std::nullopt);
  EXPECT_EQ(tov::WideFromUtf8(whole.substr(0, 4)), L"/\u65E5");
}

TEST(Utf8, RefusesWideTextWithoutAUtf8Form) {
  struct Case {
    const char* name;
    std::wstring wide;
  };
  const Case cases[] = {
    {"a lone high surrogate", std::wstring(1, static_cast<wchar_t>(0xD800))},
    {"a high surrogate before a letter", std::wstring{static_cast<wchar_t>(0xDBFF), L'a'}},
    {"a lone low surrogate", std::wstring{L'a', static_cast<wchar_t>(0xDC00)}},
    {"a pair the wrong way round", std::wstring{static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xD800)}},
#if WCHAR_MAX > 0xFFFF
    {"beyond U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000))},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::Utf8FromWide(c.wide), std::nullopt);
  }
}

}  // namespace
