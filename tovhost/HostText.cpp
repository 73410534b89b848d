#include "HostText.h"

#include <algorithm>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "HostModule.h"
#include "platform/Platform.h"

namespace tovhost {

std::string Utf8(const std::string& narrow) {
#if defined(_WIN32)
  if (narrow.empty()) {
    return narrow;
  }
  const int length = static_cast<int>(narrow.size());
  const int wideSize = MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, nullptr, 0);
  std::wstring wide(wideSize > 0 ? static_cast<std::size_t>(wideSize) : 0, L'\0');
  MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, wide.data(), wideSize);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, utf8.data(), size, nullptr, nullptr);
  return utf8;
#else
  std::string utf8;
  for (std::size_t i = 0; i < narrow.size();) {
    const auto byte = static_cast<unsigned char>(narrow[i]);
    const std::size_t length = byte < 0x80           ? 1
                               : (byte >> 5) == 0x6  ? 2
                               : (byte >> 4) == 0xE  ? 3
                               : (byte >> 3) == 0x1E ? 4
                                                     : 0;
    bool valid = length > 0 && i + length <= narrow.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(narrow[i + k]) >> 6) == 0x2;
    }
    if (valid) {
      utf8.append(narrow, i, length);
      i += length;
    } else {
      utf8 += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return utf8;
#endif
}

bool IsNarrowText(const std::string& text) {
#if defined(_WIN32)
  // A byte the code page leaves undefined fails the conversion, or (in the
  // Western code pages) converts to a C1 control character, which no text
  // of a configuration means.
  if (text.empty()) {
    return true;
  }
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) {
    return false;
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size);
  return std::none_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= 0x80 && c <= 0x9F; });
#else
  return Utf8(text) == text;
#endif
}

std::string DisplayWide(const std::wstring& wide) {
  if (std::optional<std::string> exact = tov::platform::ToAnsiExact(wide)) {
    return *exact;
  }
#if defined(_WIN32)
  return NarrowPath(std::filesystem::path(wide));  // "?" for each character the code page lacks
#else
  return "?";  // no UTF-8 form: the wide text holds no character (a lone surrogate)
#endif
}

std::string Shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "(undefined)"; }

}  // namespace tovhost
