#include "PathText.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Utf8.h"

namespace tov {
namespace {

// A byte's kind for the scan of a path's components: 1 for "/", 2 for "\".
constexpr std::array<unsigned char, 256> kSeparatorKind = [] {
  std::array<unsigned char, 256> kinds{};
  kinds['/'] = 1;
  kinds['\\'] = 2;
  return kinds;
}();

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::size_t LexicalPathInto(std::string_view path, bool backslashSeparates, char* const begin) {
  const unsigned char separatorKinds = backslashSeparates ? 3 : 1;
  const bool absolute = !path.empty() && (path.front() == '/' || (backslashSeparates && path.front() == '\\'));
  // "/" or nothing, then the components kept, joined by "/": never longer than
  // the path, and ".." takes the last component away.
  char* out = begin;
  if (absolute) {
    *out++ = '/';
  }
  char* const base = out;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && (kSeparatorKind[static_cast<unsigned char>(path[end])] & separatorKinds) == 0) {
      ++end;
    }
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") {
      continue;
    }
    if (component == "..") {
      if (out > base) {
        char* last = out;  // the start of the last component kept
        while (last > base && last[-1] != '/') {
          --last;
        }
        if (std::string_view(last, static_cast<std::size_t>(out - last)) != "..") {
          out = last > base ? last - 1 : base;
          continue;
        }
      }
      if (absolute) {
        continue;
      }
    }
    if (out > base) {
      *out++ = '/';
    }
    std::memcpy(out, component.data(), component.size());
    out += component.size();
  }
  if (out == begin && !path.empty()) {
    *out++ = '.';
  }
  return static_cast<std::size_t>(out - begin);
}

std::string LexicalPath(std::string_view path, bool backslashSeparates) {
  std::string lexical(path.size() + 1, '\0');
  lexical.resize(LexicalPathInto(path, backslashSeparates, lexical.data()));
  return lexical;
}

bool MayNeedLexicalPath(std::string_view path) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == '/' && (path[i + 1] == '/' || path[i + 1] == '.')) {
      return true;
    }
  }
  return false;
}

std::optional<std::wstring> WindowsForm(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  // One pass over an ASCII path, the usual one: each byte widened, "/" turned
  // into "\", with no decoding.
  std::wstring wide(path.size(), L'\0');
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte >= 0x80) {
      std::optional<std::wstring> decoded = WideFromUtf8(path);
      if (decoded) {
        std::replace(decoded->begin(), decoded->end(), L'/', L'\\');
      }
      return decoded;
    }
    wide[i] = byte == '/' ? L'\\' : static_cast<wchar_t>(byte);
  }
  return wide;
}

std::wstring WithoutVerbatimPrefix(std::wstring_view entry) {
  constexpr std::wstring_view kPrefix = L"\\\\?\\";
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  // "UNC" in any case, as the file system compares names: ordinal, ASCII
  // letters folded (no other character folds to U, N or C).
  const auto sameFolded = [](wchar_t a, wchar_t b) {
    const auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    return fold(a) == fold(b);
  };
  if (entry.size() > kUncPrefix.size() && std::equal(kUncPrefix.begin(), kUncPrefix.end(), entry.begin(), sameFolded)) {
    return L"\\\\" + std::wstring(entry.substr(kUncPrefix.size()));
  }
  if (entry.substr(0, kPrefix.size()) == kPrefix) {
    return std::wstring(entry.substr(kPrefix.size()));
  }
  return std::wstring(entry);
}

bool IsAbsoluteWindowsPath(std::wstring_view path) {
  const bool driveRooted = path.size() >= 3 && path[1] == L':' && IsSlash(path[2]) &&
                           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  const bool unc = path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1]);
  return driveRooted || unc;
}

std::vector<PathListEntry<std::wstring>> WindowsPathEntries(std::wstring_view path) {
  std::vector<std::wstring> texts(1);
  bool quoted = false;
  for (const wchar_t c : path) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L';' && !quoted) {
      texts.emplace_back();
    } else {
      texts.back() += c;
    }
  }
  std::vector<PathListEntry<std::wstring>> entries;
  entries.reserve(texts.size());
  for (const std::wstring& text : texts) {
    PathListEntry<std::wstring> entry{WithoutVerbatimPrefix(text), false};
    entry.absolute = IsAbsoluteWindowsPath(entry.directory);
    if (entry.absolute) {
      std::replace(entry.directory.begin(), entry.directory.end(), L'/', L'\\');
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tov
