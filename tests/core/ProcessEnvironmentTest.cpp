// The process environment as the library assigns it: _putenv's rules on the
// real environment of this process.
#include <gtest/gtest.h>

#include <cstring>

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
  tov::platform::Environment& environment = tov::platform::ProcessEnvironment();

  EXPECT_TRUE(environment.Assign("TOV_PROBE=a=b"));
  EXPECT_EQ(environment.Lookup("TOV_PROBE"), "a=b");
  EXPECT_EQ(GetEnv("TOV_PROBE"), "a=b");  // seen by the C runtime's getenv

  // The environment keeps its own copy of the text.
  char text[] = "TOV_PROBE=copy";
  EXPECT_TRUE(environment.Assign(text));
  std::memset(text, 'x', sizeof text - 1);
  EXPECT_EQ(environment.Lookup("TOV_PROBE"), "copy");

  EXPECT_TRUE(environment.Assign("TOV_PROBE="));
  EXPECT_EQ(environment.Lookup("TOV_PROBE"), std::nullopt);
  EXPECT_TRUE(environment.Assign("TOV_PROBE="));  // removing an undefined variable

  EXPECT_NE(PutEnvironment("TOV_PROBE"), 0);
  EXPECT_NE(PutEnvironment("=value"), 0);
  EXPECT_EQ(environment.Lookup("TOV_PROBE"), std::nullopt);
}

TEST(ProcessEnvironment, RefusesValuesLongerThanTheEnvironmentHolds) {
  EnvironmentGuard guard;
  tov::platform::Environment& environment = tov::platform::ProcessEnvironment();
  ASSERT_TRUE(environment.Assign("TOV_PROBE=before"));

  const std::string longest(32766, 'v');
  EXPECT_TRUE(environment.Assign(("TOV_PROBE=" + longest).c_str()));
  EXPECT_EQ(environment.Lookup("TOV_PROBE"), longest);

  for (const std::size_t length : {32767u, 100000u}) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(environment.Assign(("TOV_PROBE=" + std::string(length, 'w')).c_str()));
    EXPECT_EQ(environment.Lookup("TOV_PROBE"), longest);
  }
}

}  // namespace
