// The install configuration reader and the path variables built from its
// roots, against a reference reading written separately from the reader.
//
// Input: two bytes giving the length of the platform directory name (up to
// 599, beyond the 255 that the layout keeps), that many bytes of the name,
// then the bytes of the configuration file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "environment/PathVariables.h"
#include "environment/RuntimeRoots.h"

namespace {

constexpr std::size_t kLimit = 1023;

// Text mode, then the header line as fgets into 1024 characters reads it,
// then every run of non-delimiters cut into pieces of at most 1023.
tov::RuntimeRootList ReferenceRoots(std::string_view bytes, const std::string& platformName) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else {
      text += bytes[i];
    }
  }
  const std::size_t lineEnd = text.find('\n');
  std::size_t position = lineEnd != std::string::npos && lineEnd < kLimit ? lineEnd + 1 : std::min(kLimit, text.size());

  tov::RuntimeRootList roots;
  static const std::string kDelimiters("\n\r;\0", 4);
  while (position <= text.size()) {
    std::size_t end = text.find_first_of(kDelimiters, position);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string segment = text.substr(position, end - position);
    for (std::size_t piece = 0; piece < segment.size(); piece += kLimit) {
      roots.push_back((segment.substr(piece, kLimit) + "\\" + platformName).substr(0, kLimit));
    }
    position = end + 1;
  }
  return roots;
}

std::string ReferenceVariable(const char* name, const tov::RuntimeRootList& roots, std::string_view suffix) {
  std::string text = std::string(name) + "=";
  for (std::size_t i = 0; i < roots.size(); ++i) {
    text += (i == 0 ? "" : ";") + (roots[i] + std::string(suffix)).substr(0, kLimit);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::size_t nameLength = std::min<std::size_t>((data[0] | (data[1] << 8)) % 600, size - 2);
  std::string name(reinterpret_cast<const char*>(data) + 2, nameLength);
  // A directory name holds no separator.
  std::replace(name.begin(), name.end(), '\\', '_');
  const std::string_view file(reinterpret_cast<const char*>(data) + 2 + nameLength, size - 2 - nameLength);

  const auto layout = tov::DeriveRuntimeLayout("D:\\Inst\\" + name + "\\code\\bin\\KRENBrio.dll");
  FUZZ_CHECK(layout.has_value());
  FUZZ_CHECK(layout->platformName == name.substr(0, 255));

  const tov::RuntimeRootList roots = tov::ReadRuntimeRoots(file, layout->platformName);
  for (const std::string& root : roots) {
    FUZZ_CHECK(!root.empty() && root.size() <= kLimit);
  }
  FUZZ_CHECK(roots == ReferenceRoots(file, layout->platformName));

  // Every row is composed by the same code: the row without a suffix and the
  // row with the longest one cover it.
  const bool nameHasSeparator = layout->platformName.find(';') != std::string::npos;
  for (const tov::PathVariable& variable : {tov::kPathVariables[0], tov::kPathVariables[7]}) {
    const std::string text = tov::ComposePathVariable(variable.name, roots, variable.suffix);
    FUZZ_CHECK(text == ReferenceVariable(variable.name, roots, variable.suffix));
    if (!nameHasSeparator) {
      // Roots never hold ";", so the elements are what lies between them.
      std::size_t start = text.find('=') + 1;
      while (start < text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        FUZZ_CHECK(end - start <= kLimit);
        start = end + 1;
      }
    }
  }
  return 0;
}
