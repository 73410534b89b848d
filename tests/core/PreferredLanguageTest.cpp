#include <gtest/gtest.h>

#include "startup/PreferredLanguage.h"

namespace {

TEST(SelectPreferredLanguage, MapsTheEnglishLanguageName) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"Chinese (Traditional)", "Traditional_Chinese"},
      {"Chinese (Simplified)", "Simplified_Chinese"},
      {"Chinese (Simplified, PRC)", "English"},
      {"Chinese", "English"},
      {"chinese (simplified)", "English"},
      {"Norwegian (Bokm\xE5l)", "Norwegian"},
      {"Norwegian Nynorsk", "Norwegian"},
      // A name that holds a translated language is kept whole.
      {"Swiss German", "Swiss German"},
      {"french", "English"},
      {"Arabic", "English"},
      {"Greek", "English"},
      {"Hebrew", "English"},
      {"", "English"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::SelectPreferredLanguage(c.name), c.expected);
  }
}

}  // namespace
