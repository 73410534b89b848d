// The POSIX stand-in's English language names, read from a locale name as the
// C library writes it.
#include <gtest/gtest.h>

#include <string>

#include "core/LanguageNames.h"

namespace {

TEST(EnglishLanguageNameOf, ReadsTheLanguageOfALocaleName) {
  struct Case {
    const char* locale;
    const char* name;  // null: unknown
  };
  const Case cases[] = {
      {"fr_FR.UTF-8", "French"},
      {"fr_FR.UTF-8@euro", "French"},
      {"de@euro", "German"},
      {"ja", "Japanese"},
      {"C", "English"},
      {"POSIX", "English"},
      {"C.UTF-8", "English"},
      {"zh_TW.UTF-8", "Chinese (Traditional)"},
      {"zh_HK", "Chinese (Traditional)"},
      {"zh_MO.UTF-8", "Chinese (Traditional)"},
      {"zh_CN.UTF-8", "Chinese (Simplified)"},
      {"zh_SG", "Chinese (Simplified)"},
      {"zh", "Chinese (Simplified)"},
      {"nb_NO.UTF-8", "Norwegian Bokm\xC3\xA5l"},
      {"no_NO", "Norwegian Bokm\xC3\xA5l"},
      {"nn_NO", "Norwegian Nynorsk"},
      {"cy_GB.UTF-8", nullptr},
      {"Ca_ES", nullptr},
      {"french", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const char* name = tov::EnglishLanguageNameOf(c.locale);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    }
  }
}

}  // namespace
