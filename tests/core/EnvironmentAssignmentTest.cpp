// Assignments through the environments the library and the tools use: the
// process environment of a set-up, and the one in memory, which must keep the
// same rules. Names of every length reach the real environment whole, on
// either side of the room a short buffer would keep for a name.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "TestSupport.h"
#include "core/Environment.h"
#include "core/Limits.h"
#include "platform/Platform.h"

namespace {

using namespace tovtest;

TEST(EnvironmentAssignment, KeepsTheRulesOfTheProcessEnvironment) {
  EnvironmentGuard guard;
  tov::platform::SetupEnvironment setUp;
  tov::MemoryEnvironment memory;
  struct Case {
    const char* name;
    tov::Environment& environment;
    bool real;  ///< seen by the C runtime's getenv too
  };
  const Case environments[] = {{"set-up environment", setUp, true}, {"environment in memory", memory, false}};
  for (const Case& c : environments) {
    tov::Environment& environment = c.environment;
    const auto seen = [&c, &environment](const std::string& name) {
      const std::optional<std::string> value = environment.Lookup(name.c_str());
      if (c.real) {
        EXPECT_EQ(GetEnv(name), value) << name;
      }
      EXPECT_EQ(environment.IsDefined(name.c_str()), value.has_value()) << name;
      return value;
    };
    for (const std::size_t nameLength : {1u, 15u, 16u, 254u, 255u, 256u, 257u, 300u}) {
      SCOPED_TRACE(std::string(c.name) + ", name of " + std::to_string(nameLength));
      const std::string name = "T" + std::string(nameLength - 1, 'N');
      SetEnv(name, std::nullopt);
      EXPECT_TRUE(environment.Assign(name.c_str(), "value"));
      EXPECT_EQ(seen(name), "value");
      EXPECT_TRUE(environment.Assign(name.c_str(), ""));  // an empty value removes
      EXPECT_EQ(seen(name), std::nullopt);
      EXPECT_TRUE(environment.Assign(name.c_str(), ""));  // and removing an undefined one is accepted
    }
    SCOPED_TRACE(c.name);
    // The value is taken to its length, which its terminator ends.
    const char text[] = "a=b\0tail";
    EXPECT_TRUE(environment.Assign("TOV_PROBE", tov::TerminatedText::Of(text, 3)));
    EXPECT_EQ(seen("TOV_PROBE"), "a=b");
    const std::string longest(tov::kEnvironmentValueLimit - 1, 'v');
    EXPECT_TRUE(environment.Assign("TOV_PROBE", longest));
    EXPECT_EQ(seen("TOV_PROBE"), longest);
    EXPECT_FALSE(environment.Assign("TOV_PROBE", longest + "v"));
    EXPECT_EQ(seen("TOV_PROBE"), longest);
    // No name, or a name that would make another of "NAME=value".
    EXPECT_FALSE(environment.Assign("", "value"));
    EXPECT_FALSE(environment.Assign("TOV=PROBE", "value"));
    EXPECT_EQ(seen("TOV"), std::nullopt);
    EXPECT_EQ(seen("TOV_PROBE"), longest);
    SetEnv("TOV_PROBE", std::nullopt);
  }
}

// The environment in memory reads through another for what it was not given,
// and never changes that other.
TEST(EnvironmentAssignment, TheEnvironmentInMemoryReadsThroughAndKeepsItsChanges) {
  tov::MemoryEnvironment under;
  ASSERT_TRUE(under.Assign("KEPT", "under"));
  ASSERT_TRUE(under.Assign("CHANGED", "under"));
  ASSERT_TRUE(under.Assign("REMOVED", "under"));
  tov::MemoryEnvironment over(&under);
  ASSERT_TRUE(over.Assign("CHANGED", "over"));
  ASSERT_TRUE(over.Assign("REMOVED", ""));
  ASSERT_TRUE(over.Assign("ADDED", "over"));
  for (const auto& [name, value] :
       std::initializer_list<std::pair<const char*, std::optional<std::string>>>{{"KEPT", "under"},
                                                                                 {"CHANGED", "over"},
                                                                                 {"REMOVED", std::nullopt},
                                                                                 {"ADDED", "over"},
                                                                                 {"NONE", std::nullopt}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(over.Lookup(name), value);
    EXPECT_EQ(over.LookupPath(name), value);
    EXPECT_EQ(over.IsDefined(name), value.has_value());
  }
  EXPECT_EQ(under.Lookup("CHANGED"), "under");
  EXPECT_EQ(under.Lookup("REMOVED"), "under");
  EXPECT_FALSE(under.IsDefined("ADDED"));
  EXPECT_EQ(over.Defined(), (std::map<std::string, std::string>{{"ADDED", "over"}, {"CHANGED", "over"}}));
}

}  // namespace
