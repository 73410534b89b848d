// The trace output's rule for a line the file takes only in part: nothing
// more is written after it, so that no line is finished by a second write,
// which another process's line could precede. A file-size limit makes the
// partial write natively, in a child process that the limit cannot outlive.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "platform/Platform.h"

namespace {

using namespace tovtest;

TEST(TraceOutput, WritesNothingMoreAfterALineWrittenInPart) {
  TemporaryDirectory folder;
  const fs::path file = folder.Path() / "trace.txt";
  EnvironmentGuard environment;
  SetEnv("TOV_TEST_TRACE_FILE", tovhost::NarrowPath(file));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Past the limit a write is cut short (or fails with EFBIG) instead of
    // raising SIGXFSZ.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit usual{};
    ::getrlimit(RLIMIT_FSIZE, &usual);
    const rlimit small{10, usual.rlim_max};
    tov::platform::TraceOutput output;
    if (!output.OpenFileNamedBy("TOV_TEST_TRACE_FILE") || ::setrlimit(RLIMIT_FSIZE, &small) != 0) {
      ::_exit(2);
    }
    output.Write("first line");  // 11 bytes with its line end: 10 of them go
    ::setrlimit(RLIMIT_FSIZE, &usual);
    output.Write("second");  // would fit now
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "first line");
}

}  // namespace

#endif
