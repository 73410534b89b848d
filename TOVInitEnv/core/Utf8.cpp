#include "Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tov {
namespace {

constexpr bool kUtf16 = sizeof(wchar_t) == 2;

bool IsSurrogate(std::uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

wchar_t* PutWide(wchar_t* out, std::uint32_t code) {
  if (kUtf16 && code >= 0x10000) {
    code -= 0x10000;
    *out++ = static_cast<wchar_t>(0xD800 + (code >> 10));
    *out++ = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    return out;
  }
  *out++ = static_cast<wchar_t>(code);
  return out;
}

// Each byte gives at most one wide character (a pair takes four bytes), so
// the text is written at once into a string of its length, which is cut to
// what was written at the end: one allocation and no growth.
template <AsciiForm kAscii>
std::optional<std::wstring> Decode(std::string_view text) {
  if (kAscii == AsciiForm::kBackslashForSlash && std::memchr(text.data(), '\\', text.size()) != nullptr) {
    return std::nullopt;  // looked for at once by the C library, before any is decoded
  }
  std::wstring wide(text.size(), L'\0');
  wchar_t* out = wide.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = in + text.size();
  while (in != end) {
    const unsigned char byte = *in;
    if (byte < 0x80) {
      if constexpr (kAscii == AsciiForm::kBackslashForSlash) {
        *out++ = byte == '/' ? L'\\' : static_cast<wchar_t>(byte);
      } else {
        *out++ = static_cast<wchar_t>(byte);
      }
      ++in;
      continue;
    }
    const int length = (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || end - in < length) {
      return std::nullopt;
    }
    std::uint32_t code = byte & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) {
      if ((in[k] >> 6) != 0x2) {
        return std::nullopt;
      }
      code = (code << 6) | (in[k] & 0x3Fu);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || IsSurrogate(code)) {
      return std::nullopt;  // over-long forms, beyond Unicode, surrogates
    }
    out = PutWide(out, code);
    in += length;
  }
  wide.resize(static_cast<std::size_t>(out - wide.data()));
  return wide;
}

}  // namespace

std::optional<std::wstring> WideFromUtf8(std::string_view text, AsciiForm ascii) {
  return ascii == AsciiForm::kAsIs ? Decode<AsciiForm::kAsIs>(text) : Decode<AsciiForm::kBackslashForSlash>(text);
}

// A wide character takes at most three bytes (four for a pair of two, or for
// one beyond U+FFFF where wchar_t has 32 bits): the text is written at once
// into a string that holds the most it can take, cut to what was written.
std::optional<std::string> Utf8FromWide(std::wstring_view wide) {
  constexpr std::size_t kMostPerCharacter = kUtf16 ? 3 : 4;
  std::string narrow(wide.size() * kMostPerCharacter, '\0');
  char* out = narrow.data();
  for (std::size_t i = 0; i < wide.size(); ++i) {
    auto code = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
    if (code < 0x80) {
      *out++ = static_cast<char>(code);
      continue;
    }
    if (kUtf16 && code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size()) {
      const auto low = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i + 1]));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code > 0x10FFFF || IsSurrogate(code)) {
      return std::nullopt;
    }
    if (code < 0x800) {
      *out++ = static_cast<char>(0xC0 | (code >> 6));
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (code >> 12));
      *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (code >> 18));
      *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  narrow.resize(static_cast<std::size_t>(out - narrow.data()));
  return narrow;
}

}  // namespace tov
