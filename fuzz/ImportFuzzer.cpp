// The import-table readers of tovhost, on any bytes as a library file: a PE
// image's import directory and an ELF object's dynamic section. Whatever
// they return must come from the image itself: each name is a terminated
// text of the file, and a table that could not be read names nothing more
// than it read.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "ImportCheck.h"

namespace {

// A name the reader returned is a run of bytes of the image followed by NUL.
bool IsTextOfImage(std::string_view image, const std::string& name) {
  return image.find(std::string_view(name.data(), name.size() + 1)) != std::string_view::npos;
}

void Check(std::string_view image, const tovhost::ImportTable& table) {
  for (const std::string& name : table.names) {
    FUZZ_CHECK(IsTextOfImage(image, name));
  }
  for (const std::string& entry : table.runPath) {
    FUZZ_CHECK(!entry.empty() && entry.find(':') == std::string::npos);
    FUZZ_CHECK(image.find(entry) != std::string_view::npos);
  }
  FUZZ_CHECK(table.runPath.empty() || table.problem.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  const tovhost::ImportTable pe = tovhost::ReadPeImports(image);
  Check(image, pe);
  FUZZ_CHECK(pe.runPath.empty());
  Check(image, tovhost::ReadElfImports(image));
  return 0;
}
