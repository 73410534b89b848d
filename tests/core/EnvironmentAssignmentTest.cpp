// Assignments with the length the caller knows, through both environments
// the library uses: the process-wide one and the one of a set-up. Names of
// every length reach the real environment whole, on either side of the room
// the POSIX stand-in keeps on the stack for a name.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "core/Limits.h"
#include "platform/Platform.h"

namespace {

using namespace tovtest;

TEST(EnvironmentAssignment, TakesTheGivenLengthForNamesOfAnyLength) {
  EnvironmentGuard guard;
  tov::platform::SetupEnvironment setUp;
  struct Case {
    const char* name;
    tov::platform::Environment& environment;
  };
  const Case environments[] = {{"process environment", tov::platform::ProcessEnvironment()},
                               {"set-up environment", setUp}};
  // Each text assigned as it is, and with its name given apart as well, which
  // the POSIX set-up passes to setenv without taking it out of the text.
  for (const bool named : {false, true}) {
    for (const Case& c : environments) {
      const auto assign = [&c, named](const std::string& name, const std::string& text) {
        return named ? c.environment.AssignNamed(name.c_str(), text.c_str(), text.size())
                     : c.environment.Assign(text.c_str(), text.size());
      };
      const std::string form = std::string(c.name) + (named ? ", name given apart" : "");
      for (const std::size_t nameLength : {1u, 15u, 16u, 254u, 255u, 256u, 257u, 300u}) {
        SCOPED_TRACE(form + ", name of " + std::to_string(nameLength));
        const std::string name = "T" + std::string(nameLength - 1, 'N');
        SetEnv(name, std::nullopt);
        EXPECT_TRUE(assign(name, name + "=value"));
        EXPECT_EQ(GetEnv(name), "value");
        EXPECT_TRUE(assign(name, name + "="));
        EXPECT_EQ(GetEnv(name), std::nullopt);
      }
      SCOPED_TRACE(form);
      const std::string longest(tov::kEnvironmentValueLimit - 1, 'v');
      EXPECT_TRUE(assign("TOV_PROBE", "TOV_PROBE=" + longest));
      EXPECT_EQ(GetEnv("TOV_PROBE"), longest);
      EXPECT_FALSE(assign("TOV_PROBE", "TOV_PROBE=" + longest + "v"));
      EXPECT_EQ(GetEnv("TOV_PROBE"), longest);
      EXPECT_FALSE(assign("", "=value"));
      EXPECT_FALSE(assign("TOV_PROBE", "TOV_PROBE"));
      SetEnv("TOV_PROBE", std::nullopt);
    }
  }
}

}  // namespace
