// Assignments with the length the caller knows, through both environments
// the library uses: the process-wide one and the one of a set-up. Names of
// every length reach the real environment whole, on either side of the room
// the POSIX stand-in keeps on the stack for a name.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "platform/Platform.h"

namespace {

using namespace tovtest;

TEST(EnvironmentAssignment, TakesTheGivenLengthForNamesOfAnyLength) {
  EnvironmentGuard guard;
  tov::platform::SetUpEnvironment setUp;
  struct Case {
    const char* name;
    tov::platform::Environment& environment;
  };
  const Case environments[] = {{"process environment", tov::platform::ProcessEnvironment()},
                               {"set-up environment", setUp}};
  for (const Case& c : environments) {
    for (const std::size_t nameLength : {1u, 15u, 16u, 254u, 255u, 256u, 257u, 300u}) {
      SCOPED_TRACE(std::string(c.name) + ", name of " + std::to_string(nameLength));
      const std::string name = "T" + std::string(nameLength - 1, 'N');
      const std::string text = name + "=value";
      SetEnv(name, std::nullopt);
      EXPECT_TRUE(c.environment.Assign(text.c_str(), text.size()));
      EXPECT_EQ(GetEnv(name), "value");
      const std::string removal = name + "=";
      EXPECT_TRUE(c.environment.Assign(removal.c_str(), removal.size()));
      EXPECT_EQ(GetEnv(name), std::nullopt);
    }
    const std::string tooLong = "TOV_PROBE=" + std::string(tov::platform::kEnvironmentValueBufferSize, 'v');
    EXPECT_FALSE(c.environment.Assign(tooLong.c_str(), tooLong.size())) << c.name;
    EXPECT_FALSE(c.environment.Assign("=value", 6)) << c.name;
    EXPECT_FALSE(c.environment.Assign("TOV_PROBE", 9)) << c.name;
  }
}

}  // namespace
