// The process environment as the library assigns it: _putenv's rules on the
// real environment of this process.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "TestSupport.h"
#include "platform/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using namespace tovtest;
using tov::platform::PutEnvironment;

TEST(ProcessEnvironment, FollowsPutenvRules) {
  EnvironmentGuard guard;
  SetEnv("TOV_PROBE", std::nullopt);
  using tov::platform::LookupEnvironment;

  EXPECT_EQ(PutEnvironment("TOV_PROBE=a=b"), 0);
  EXPECT_EQ(LookupEnvironment("TOV_PROBE"), "a=b");
  EXPECT_EQ(GetEnv("TOV_PROBE"), "a=b");  // seen by the C runtime's getenv

  // The environment keeps its own copy of the text.
  char text[] = "TOV_PROBE=copy";
  EXPECT_EQ(PutEnvironment(text), 0);
  std::memset(text, 'x', sizeof text - 1);
  EXPECT_EQ(LookupEnvironment("TOV_PROBE"), "copy");

  EXPECT_EQ(PutEnvironment("TOV_PROBE="), 0);
  EXPECT_EQ(LookupEnvironment("TOV_PROBE"), std::nullopt);
  EXPECT_EQ(PutEnvironment("TOV_PROBE="), 0);  // removing an undefined variable

  EXPECT_NE(PutEnvironment("TOV_PROBE"), 0);
  EXPECT_NE(PutEnvironment("=value"), 0);
  EXPECT_EQ(LookupEnvironment("TOV_PROBE"), std::nullopt);
}

TEST(ProcessEnvironment, RefusesValuesLongerThanTheEnvironmentHolds) {
  EnvironmentGuard guard;
  using tov::platform::LookupEnvironment;
  ASSERT_EQ(PutEnvironment("TOV_PROBE=before"), 0);

  const std::string longest(32766, 'v');
  EXPECT_EQ(PutEnvironment(("TOV_PROBE=" + longest).c_str()), 0);
  EXPECT_EQ(LookupEnvironment("TOV_PROBE"), longest);

  for (const std::size_t length : {32767u, 100000u}) {
    SCOPED_TRACE(length);
    EXPECT_NE(PutEnvironment(("TOV_PROBE=" + std::string(length, 'w')).c_str()), 0);
    EXPECT_EQ(LookupEnvironment("TOV_PROBE"), longest);
  }
}

// The exact conversion to the narrow character set gives the character's own
// bytes in the code page, or nothing when the code page does not hold it:
// never "?" and never another letter by best fit. The bytes are those of the
// code pages' published tables. Natively the narrow set is UTF-8; on Windows
// the ANSI code page, which the code-page tests set to each of these.
TEST(ExactConversion, GivesTheCharactersOwnBytesOrNothing) {
#if defined(_WIN32)
  const unsigned codePage = GetACP();
#else
  const unsigned codePage = 65001;
#endif
  struct Case {
    const char* name;
    std::wstring wide;
    std::map<unsigned, std::string> held;  ///< by code page; absent: not held
  };
  const std::string ascii = "Inst\\P";
  const Case cases[] = {
      {"empty", L"", {{1252, ""}, {932, ""}, {936, ""}, {949, ""}, {65001, ""}}},
      {"ASCII", L"Inst\\P", {{1252, ascii}, {932, ascii}, {936, ascii}, {949, ascii}, {65001, ascii}}},
      {"e with acute (best fit e in 932 and 949)", L"\u00e9", {{1252, "\xE9"}, {936, "\xA8\xA6"}, {65001, "\xC3\xA9"}}},
      {"l with stroke (best fit l in 1252)", L"\u0142", {{949, "\xA9\xA9"}, {65001, "\xC5\x82"}}},
      {"U+8868, second byte 0x5C in 932",
       L"\u8868",
       {{932, "\x95\x5C"}, {936, "\xB1\xED"}, {949, "\xF8\xFA"}, {65001, "\xE8\xA1\xA8"}}},
      {"Thai", L"\u0e01", {{65001, "\xE0\xB8\x81"}}},
      {"beyond the Basic Multilingual Plane", L"\U0001F600", {{65001, "\xF0\x9F\x98\x80"}}},
      {"a lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), {}},
      {"a held character, then one that is not", L"\u00e9\u0e01", {{65001, "\xC3\xA9\xE0\xB8\x81"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", code page " + std::to_string(codePage));
    const auto found = c.held.find(codePage);
    const std::optional<std::string> expected =
        found != c.held.end() ? std::optional<std::string>(found->second) : std::nullopt;
    EXPECT_EQ(tov::platform::ToAnsiExact(c.wide), expected);
  }
}

}  // namespace
