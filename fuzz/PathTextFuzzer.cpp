// The path-text rules on any bytes: the lexical resolution, the UTF-8 codec
// and the splitting of a Windows and a POSIX "PATH". Each result is checked
// against what it must be whatever the input: a resolved path resolves to
// itself, the codec gives back what it was given, the Windows list has one
// entry more than the ";" outside quotes, none of which holds a quote, and
// the POSIX entries joined by ":" give back the list.
//
// Input: the first byte chooses the separators; the rest is the text, read
// as bytes for the path and the codec and as pairs of bytes (UTF-16 code
// units) for the list.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "core/PathText.h"
#include "core/Utf8.h"

namespace {

void CheckLexicalPath(std::string_view path, bool backslashSeparates) {
  // An empty path stays empty; any other resolves to something, never longer.
  const std::string resolved = tov::LexicalPath(path, backslashSeparates);
  FUZZ_CHECK(resolved.empty() == path.empty());
  if (path.empty()) {
    return;
  }
  FUZZ_CHECK(resolved.size() <= path.size());
  FUZZ_CHECK(tov::LexicalPath(resolved, backslashSeparates) == resolved);
  std::string into(path.size() + 1, '\0');
  into.resize(tov::LexicalPathInto(path, backslashSeparates, into.data()));
  FUZZ_CHECK(into == resolved);
  // No "." component and no empty one survive, nor "\" as a separator.
  std::size_t start = resolved.front() == '/' ? 1 : 0;
  while (start < resolved.size()) {
    std::size_t end = resolved.find('/', start);
    if (end == std::string::npos) {
      end = resolved.size();
    }
    const std::string_view component(resolved.data() + start, end - start);
    FUZZ_CHECK(!component.empty() || resolved == "/");
    FUZZ_CHECK(component != "." || resolved == ".");
    FUZZ_CHECK(!backslashSeparates || component.find('\\') == std::string_view::npos);
    start = end + 1;
  }
}

void CheckCodec(std::string_view bytes, const std::wstring& wide) {
  if (const std::optional<std::wstring> decoded = tov::WideFromUtf8(bytes)) {
    const std::optional<std::string> encoded = tov::Utf8FromWide(*decoded);
    FUZZ_CHECK(encoded && *encoded == bytes);
  }
  if (const std::optional<std::string> encoded = tov::Utf8FromWide(wide)) {
    const std::optional<std::wstring> decoded = tov::WideFromUtf8(*encoded);
    FUZZ_CHECK(decoded && *decoded == wide);
  }
}

void CheckPathEntries(const std::wstring& path) {
  std::size_t separators = 0;
  bool quoted = false;
  for (const wchar_t c : path) {
    quoted = c == L'"' ? !quoted : quoted;
    separators += c == L';' && !quoted ? 1 : 0;
  }
  const auto entries = tov::WindowsPathEntries(path);
  FUZZ_CHECK(entries.size() == separators + 1);
  for (const auto& entry : entries) {
    FUZZ_CHECK(entry.directory.find(L'"') == std::wstring::npos);
    FUZZ_CHECK(!entry.absolute || entry.directory.find(L'/') == std::wstring::npos);
    FUZZ_CHECK(!entry.absolute || tov::IsAbsoluteWindowsPath(entry.directory));
  }
}

// A POSIX "PATH" is its entries joined by ":", each absolute when it starts
// with "/".
void CheckPosixPathEntries(std::string_view path) {
  std::string joined;
  std::size_t count = 0;
  tov::ForEachPosixPathEntry(path, [&](const tov::PathListEntry<std::string_view>& entry) {
    FUZZ_CHECK(entry.directory.find(':') == std::string_view::npos);
    FUZZ_CHECK(entry.absolute == (!entry.directory.empty() && entry.directory.front() == '/'));
    joined.append(count++ > 0 ? ":" : "").append(entry.directory);
    return true;
  });
  FUZZ_CHECK(joined == path);
  FUZZ_CHECK(count == static_cast<std::size_t>(std::count(path.begin(), path.end(), ':')) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckLexicalPath(text, (data[0] & 1) != 0);
  std::wstring wide;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    wide += static_cast<wchar_t>(static_cast<unsigned char>(text[i]) | static_cast<unsigned char>(text[i + 1]) << 8);
  }
  CheckCodec(text, wide);
  CheckPathEntries(wide);
  CheckPosixPathEntries(text);
  return 0;
}
