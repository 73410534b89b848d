// The layout derived from a wide anchor path: any characters, any number of
// backslashes, over-long paths, in a test code page of double-byte characters
// whose second byte may be that of "\". Checked against the path's
// components, split and converted here character by character.
//
// Input: pairs of bytes, each a UTF-16 code unit of the anchor path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "environment/RuntimeLayout.h"

namespace {

// ASCII as itself; U+0100..U+01FF as two bytes 0x81..0x84 and 0x40..0x7F
// (0x5C among them: "\"'s byte as a second byte); everything else has no
// narrow form.
std::optional<std::string> CharacterInTestCodePage(wchar_t c) {
  if (c < 0x80) {
    return std::string(1, static_cast<char>(c));
  }
  if (c >= 0x100 && c <= 0x1FF) {
    const unsigned index = static_cast<unsigned>(c) - 0x100;
    return std::string{static_cast<char>(0x81 + index / 64), static_cast<char>(0x40 + index % 64)};
  }
  return std::nullopt;
}

std::optional<std::string> ToTestCodePage(std::wstring_view wide) {
  std::string narrow;
  for (const wchar_t c : wide) {
    const std::optional<std::string> character = CharacterInTestCodePage(c);
    if (!character) {
      return std::nullopt;
    }
    narrow += *character;
  }
  return narrow;
}

tov::platform::NarrowEncoding TestEncoding() {
  tov::platform::NarrowEncoding encoding;
  encoding.kind = tov::platform::NarrowEncoding::Kind::kDoubleByte;
  for (unsigned byte = 0x81; byte <= 0x84; ++byte) {
    encoding.leadByte[byte] = true;
  }
  return encoding;
}

// The narrow form of the wide text, cut to the last whole character that ends
// within `limit` bytes.
std::string Cut(const std::wstring& wide, std::size_t limit) {
  std::string narrow;
  for (const wchar_t c : wide) {
    const std::string character = *CharacterInTestCodePage(c);
    if (narrow.size() + character.size() > limit) {
      break;
    }
    narrow += character;
  }
  return narrow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring anchor;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    anchor += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  }
  const tov::NarrowConversion conversion{ToTestCodePage, TestEncoding()};
  const auto layout = tov::DeriveRuntimeLayout(anchor, conversion);

  std::vector<std::wstring> components{L""};
  for (const wchar_t c : anchor) {
    if (c == L'\\') {
      components.emplace_back();
    } else {
      components.back() += c;
    }
  }
  // The library directory is every component but the file name; it needs at
  // least three backslashes, that is five components in all. It and the
  // platform directory name must have a narrow form.
  const std::size_t count = components.size();
  if (count < 5) {
    FUZZ_CHECK(!layout.has_value());
    return 0;
  }
  const std::wstring libraryDirectory = anchor.substr(0, anchor.rfind(L'\\'));
  const std::wstring& platformName = components[count - 4];
  const bool convertible = ToTestCodePage(libraryDirectory).has_value() && ToTestCodePage(platformName).has_value();
  FUZZ_CHECK(layout.has_value() == convertible);
  if (!layout) {
    return 0;
  }
  FUZZ_CHECK(layout->libraryDirectory == *ToTestCodePage(libraryDirectory));
  FUZZ_CHECK(layout->platformName == Cut(platformName, 255));
  FUZZ_CHECK(layout->fallbackRoot == Cut(libraryDirectory + L"\\..\\..", 1023));
  FUZZ_CHECK(layout->configurationPath ==
             Cut(libraryDirectory + L"\\..\\..\\..\\Install_config_" + platformName, 1023));
  return 0;
}
