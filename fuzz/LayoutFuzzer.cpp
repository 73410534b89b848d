// The layout derived from an anchor path: any bytes, any number of
// backslashes, over-long paths; checked against the path's components.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "environment/RuntimeRoots.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string anchor(reinterpret_cast<const char*>(data), size);
  const auto layout = tov::DeriveRuntimeLayout(anchor);

  std::vector<std::string> components{""};
  for (const char c : anchor) {
    if (c == '\\') {
      components.emplace_back();
    } else {
      components.back() += c;
    }
  }
  // The library directory is every component but the file name; it needs at
  // least three backslashes, that is five components in all.
  const std::size_t count = components.size();
  FUZZ_CHECK(layout.has_value() == (count >= 5));
  if (!layout) {
    return 0;
  }
  const std::string libraryDirectory = anchor.substr(0, anchor.rfind('\\'));
  const std::string& platformName = components[count - 4];

  FUZZ_CHECK(layout->libraryDirectory == libraryDirectory);
  FUZZ_CHECK(layout->platformName.size() <= 255);
  FUZZ_CHECK(layout->platformName == platformName.substr(0, 255));
  FUZZ_CHECK(layout->fallbackRoot.size() <= 1023);
  FUZZ_CHECK(layout->fallbackRoot == (libraryDirectory + "\\..\\..").substr(0, 1023));
  FUZZ_CHECK(layout->configurationPath.size() <= 1023);
  FUZZ_CHECK(layout->configurationPath ==
             (libraryDirectory + "\\..\\..\\..\\Install_config_" + platformName).substr(0, 1023));
  return 0;
}
