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

// One pass that copies each component as it reads it, "/" before it when
// another is kept, and takes back what resolving removes: the output never
// runs ahead of the input by more than the leading "/".
std::size_t LexicalPathInto(std::string_view path, bool backslashSeparates, char* const begin) {
  const unsigned char separatorKinds = backslashSeparates ? 3 : 1;
  const auto separates = [separatorKinds](char c) {
    return (kSeparatorKind[static_cast<unsigned char>(c)] & separatorKinds) != 0;
  };
  const char* in = path.data();
  const char* const end = in + path.size();
  const bool absolute = in != end && separates(*in);
  // "/" or nothing, then the components kept, joined by "/": never longer than
  // the path, and ".." takes the last component away.
  char* out = begin;
  if (absolute) {
    *out++ = '/';
  }
  char* const base = out;
  while (in != end) {
    if (separates(*in)) {
      ++in;
      continue;
    }
    char* const joint = out;  // where the component's "/" goes, or the component when it is the first kept
    if (out > base) {
      *out++ = '/';
    }
    char* const component = out;
    while (in != end && !separates(*in)) {
      *out++ = *in++;
    }
    const std::size_t length = static_cast<std::size_t>(out - component);
    if (length == 1 && component[0] == '.') {
      out = joint;
    } else if (length == 2 && component[0] == '.' && component[1] == '.') {
      char* last = joint;  // the start of the last component kept
      while (last > base && last[-1] != '/') {
        --last;
      }
      if (joint > base && std::string_view(last, static_cast<std::size_t>(joint - last)) != "..") {
        out = last > base ? last - 1 : base;
      } else if (absolute) {
        out = joint;  // ".." stays at the root
      }
    }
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

// Only a "/" followed by "/" or "." can start an empty, "." or ".." component;
// the C library looks for both pairs, many bytes at a time.
bool MayNeedLexicalPath(const char* path) {
  return std::strstr(path, "//") != nullptr || std::strstr(path, "/.") != nullptr;
}

std::optional<std::wstring> WindowsForm(std::string_view path) {
  return WideFromUtf8(path, AsciiForm::kBackslashForSlash);
}

namespace {

// Made in place: "\\?\UNC\srv" loses its first six characters, and the "C"
// left before "\srv" becomes the second "\" of "\\srv".
void DropVerbatimPrefix(std::wstring& entry) {
  constexpr std::wstring_view kPrefix = L"\\\\?\\";
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  // "UNC" in any case, as the file system compares names: ordinal, ASCII
  // letters folded (no other character folds to U, N or C).
  const auto sameFolded = [](wchar_t a, wchar_t b) {
    const auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    return fold(a) == fold(b);
  };
  if (entry.size() > kUncPrefix.size() && std::equal(kUncPrefix.begin(), kUncPrefix.end(), entry.begin(), sameFolded)) {
    entry.erase(0, kUncPrefix.size() - 2);
    entry[0] = L'\\';
  } else if (std::wstring_view(entry).substr(0, kPrefix.size()) == kPrefix) {
    entry.erase(0, kPrefix.size());
  }
}

}  // namespace

std::wstring WithoutVerbatimPrefix(std::wstring_view entry) {
  std::wstring ordinary(entry);
  DropVerbatimPrefix(ordinary);
  return ordinary;
}

bool IsAbsoluteWindowsPath(std::wstring_view path) {
  const bool driveRooted = path.size() >= 3 && path[1] == L':' && IsSlash(path[2]) &&
                           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  const bool unc = path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1]);
  return driveRooted || unc;
}

PathListEntry<std::wstring_view> WindowsPathEntryOf(std::wstring& text) {
  DropVerbatimPrefix(text);
  const bool absolute = IsAbsoluteWindowsPath(text);
  if (absolute) {
    std::replace(text.begin(), text.end(), L'/', L'\\');
  }
  return {text, absolute};
}

std::vector<PathListEntry<std::wstring>> WindowsPathEntries(std::wstring_view path) {
  std::vector<PathListEntry<std::wstring>> entries;
  std::wstring scratch;
  ForEachWindowsPathEntry(path, scratch, [&entries](const PathListEntry<std::wstring_view>& entry) {
    entries.push_back({std::wstring(entry.directory), entry.absolute});
    return true;
  });
  return entries;
}

}  // namespace tov
