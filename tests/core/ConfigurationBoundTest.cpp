// The install configuration is read no further than the bound on bytes,
// whatever it holds: real files of 100 MB in a temporary install tree, found
// by the real library search, and the bytes the process reads counted by the
// kernel (Linux: /proc/self/io).
#if defined(__linux__)

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "environment/Limits.h"
#include "environment/RuntimeRoots.h"

namespace {

using namespace tovtest;

// Bytes this process has read through read() and its kin.
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

constexpr std::uintmax_t kFileSize = 100u << 20;

// "header\n", then `fill` up to 100 MB, then a root that lies past the bound.
void WriteFilled(const fs::path& path, char fill) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "header\n";
  if (fill == '\0') {
    out.close();
    fs::resize_file(path, kFileSize);  // sparse: quick to make, as long to read
    out.open(path, std::ios::binary | std::ios::app);
  } else {
    const std::string block(1u << 20, fill);
    for (std::uintmax_t written = 7; written < kFileSize; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  out << "/late/root\n";
  ASSERT_TRUE(out.good());
}

TEST(ConfigurationBound, NothingButDelimitersIsReadNoFurtherThanTheBound) {
  const struct {
    const char* name;
    char fill;
  } cases[] = {
      {"100 MB of NUL bytes", '\0'},
      {"100 MB of blank lines", '\n'},
      {"100 MB of \";\"", ';'},
  };
  // A link to /dev/zero, which never ends, is no regular file and is not read
  // at all (HostileInputTest).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentGuard guard;
    TemporaryDirectory directory;
    const InstallTree tree = MakeInstallTree(directory.Path(), true, std::nullopt);
    WriteFilled(tree.configuration, c.fill);
    SetSearchPath({tree.bin});

    const std::uint64_t before = BytesRead();
    const std::optional<tov::RuntimeRootList> roots = tov::CollectRuntimeRoots();
    const std::uint64_t read = BytesRead() - before;

    ASSERT_TRUE(roots.has_value());
    EXPECT_TRUE(roots->empty()) << (*roots)[0];
    // The bound, and the few bytes of /proc/self/io itself.
    EXPECT_GE(read, tov::kConfigurationByteLimit);
    EXPECT_LE(read, tov::kConfigurationByteLimit + 4096);
  }
}

}  // namespace

#endif
