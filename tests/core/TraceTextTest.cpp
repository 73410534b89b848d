// The trace's own text: the time of its header and a long value shortened.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "environment/SetupTrace.h"

namespace {

TEST(UtcText, GivesTheCivilDateOfEachSecond) {
  struct Case {
    long long seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {68256000, "1972-03-01T00:00:00Z"},   // the day after a leap day
      {951782400, "2000-02-29T00:00:00Z"},  // a leap day of a year divisible by 400
      {1798680000, "2026-12-31T01:20:00Z"},
      {4102444799, "2099-12-31T23:59:59Z"},  // the last second of a day and a year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(tov::UtcText(c.seconds), c.text);
  }
}

TEST(ShownValue, ShortensALongValueInTheMiddleOnWholeCharacters) {
  EXPECT_EQ(tov::ShownValue(std::nullopt), "undefined");
  EXPECT_EQ(tov::ShownValue(std::string("a\tb")), "\"a\\x09b\"");
  // Up to 240 bytes a value is shown whole.
  const std::string whole(240, 'v');
  EXPECT_EQ(tov::ShownValue(whole), "\"" + whole + "\"");
  // Longer, its first and last 80 bytes with its length.
  const std::string longer = std::string(80, 'a') + std::string(81, 'm') + std::string(80, 'z');
  EXPECT_EQ(tov::ShownValue(longer),
            "\"" + std::string(80, 'a') + "\" ... \"" + std::string(80, 'z') + "\" (241 characters)");
}

}  // namespace
