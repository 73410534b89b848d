// The path rules of the core, as text: Windows' reading of "." and "..", the
// Windows form of a POSIX path, and "PATH" split, unquoted and classified as
// the Windows command shell and a POSIX shell read it. Tested on both builds,
// whichever rules the platform applies.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/PathText.h"

namespace tov {
// Found by argument-dependent lookup from the comparisons of the tables.
template <typename Text>
bool operator==(const PathListEntry<Text>& a, const PathListEntry<Text>& b) {
  return a.directory == b.directory && a.absolute == b.absolute;
}

template <typename Text>
std::ostream& operator<<(std::ostream& out, const PathListEntry<Text>& entry) {
  out << (entry.absolute ? "absolute " : "relative ");
  for (const auto c : entry.directory) {
    out << static_cast<char>(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return out;
}
}  // namespace tov

namespace {

TEST(LexicalPath, ResolvesStepsByTheirText) {
  struct Case {
    const char* name;
    const char* path;
    bool backslashSeparates;
    const char* lexical;
  };
  const Case cases[] = {
      {"already canonical", "/a/b", false, "/a/b"},
      {"a doubled separator", "/a//b", false, "/a/b"},
      {"a dot", "/a/./b", false, "/a/b"},
      {"a dot-dot", "/a/x/../b", false, "/a/b"},
      {"dot-dots one after another", "/a/x/y/../../b", false, "/a/b"},
      {"a dot-dot at the root", "/../a", false, "/a"},
      {"a dot-dot starting a relative path", "../a", false, "../a"},
      {"dot-dots beyond a relative start", "a/../../b", false, "../b"},
      {"dot-dots kept one after another", "../../a", false, "../../a"},
      {"a trailing separator", "/a/b/", false, "/a/b"},
      {"resolved to nothing", "a/..", false, "."},
      {"the root", "/", false, "/"},
      {"empty", "", false, ""},
      {"three dots are a name", "/a/.../b", false, "/a/.../b"},
      {"a backslash is a name natively", "/a\\..\\b", false, "/a\\..\\b"},
      {"a backslash separates as the library writes", "\\a\\x\\..\\b", true, "/a/b"},
      {"both separators", "/a\\x/..\\b", true, "/a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::LexicalPath(c.path, c.backslashSeparates), c.lexical);
  }
}

TEST(MayNeedLexicalPath, FlagsEveryDirectoryThatResolvingChanges) {
  struct Case {
    const char* path;
    bool mayNeed;
  };
  const Case cases[] = {
      {"/a/b", false},  {"/a/b/", false},  {"a", false},    {"/a//b", true},
      {"/a/./b", true}, {"/a/../b", true}, {"/a/..", true}, {"//a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(tov::MayNeedLexicalPath(c.path), c.mayNeed);
  }
}

TEST(WindowsForm, TurnsSeparatorsAndRefusesWhatHasNoForm) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::wstring> wide;
  };
  const Case cases[] = {
      {"ASCII", "/opt/a/x.dll", L"\\opt\\a\\x.dll"},
      {"empty", "", L""},
      {"UTF-8, a separator after it", "/caf\xC3\xA9/x", L"\\caf\u00E9\\x"},
      {"beyond U+FFFF", "/\xF0\x9F\x98\x80", L"\\\U0001F600"},
      {"a backslash in a name", "/a\\b", std::nullopt},
      {"a backslash after UTF-8", "/\xC3\xA9\\b", std::nullopt},
      {"malformed UTF-8", "/a\xC3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::WindowsForm(c.path), c.wide);
  }
}

TEST(WithoutVerbatimPrefix, GivesTheOrdinaryFormOfTheSameDirectory) {
  struct Case {
    const char* name;
    const wchar_t* entry;
    const wchar_t* ordinary;
  };
  const Case cases[] = {
      {"a drive", L"\\\\?\\C:\\x", L"C:\\x"},
      {"a share", L"\\\\?\\UNC\\srv\\share", L"\\\\srv\\share"},
      {"a share, lower case", L"\\\\?\\unc\\srv\\share", L"\\\\srv\\share"},
      {"a share, mixed case", L"\\\\?\\uNc\\srv", L"\\\\srv"},
      {"the share prefix alone", L"\\\\?\\UNC\\", L"UNC\\"},
      {"the prefix alone", L"\\\\?\\", L""},
      {"no prefix", L"C:\\x", L"C:\\x"},
      {"a plain share", L"\\\\srv\\share", L"\\\\srv\\share"},
      {"the device namespace is another thing", L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
      {"forward slashes are no prefix", L"//?/C:/x", L"//?/C:/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::WithoutVerbatimPrefix(c.entry), c.ordinary);
  }
}

TEST(WindowsPathEntries, SplitsAndUnquotesAsTheCommandShell) {
  using Entry = tov::PathListEntry<std::wstring>;
  struct Case {
    const char* name;
    const wchar_t* path;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"empty: one empty entry", L"", {{L"", false}}},
      {"two entries", L"C:\\a;D:\\b", {{L"C:\\a", true}, {L"D:\\b", true}}},
      {"a quoted separator", L"\"C:\\a;b\";C:\\c", {{L"C:\\a;b", true}, {L"C:\\c", true}}},
      {"quotes inside an entry", L"C:\\Pro\"gram Fi\"les", {{L"C:\\Program Files", true}}},
      {"an unclosed quote runs on", L"\"C:\\a;C:\\b", {{L"C:\\a;C:\\b", true}}},
      {"quotes around nothing", L"\"\";C:\\a", {{L"", false}, {L"C:\\a", true}}},
      {"empty entries", L";C:\\a;", {{L"", false}, {L"C:\\a", true}, {L"", false}}},
      {"relative entries", L"bin;\\x;C:x;.", {{L"bin", false}, {L"\\x", false}, {L"C:x", false}, {L".", false}}},
      {"a drive root, either case", L"c:\\;Z:/", {{L"c:\\", true}, {L"Z:\\", true}}},
      {"a drive that is no letter", L"1:\\a;@:\\b", {{L"1:\\a", false}, {L"@:\\b", false}}},
      {"forward slashes read as separators", L"C:/a/b;//srv/share", {{L"C:\\a\\b", true}, {L"\\\\srv\\share", true}}},
      {"a relative entry keeps its slashes", L"a/b", {{L"a/b", false}}},
      {"verbatim prefixes", L"\\\\?\\C:\\a;\\\\?\\UNC\\srv\\s", {{L"C:\\a", true}, {L"\\\\srv\\s", true}}},
      {"a verbatim prefix before a relative name", L"\\\\?\\a", {{L"a", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tov::WindowsPathEntries(c.path), c.entries);
  }
}

TEST(ForEachPosixPathEntry, SplitsAtColons) {
  using Entry = tov::PathListEntry<std::string_view>;
  struct Case {
    const char* name;
    const char* path;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"empty: one empty entry", "", {{"", false}}},
      {"two entries", "/a:/b", {{"/a", true}, {"/b", true}}},
      {"empty entries between and after", "a::/b:", {{"a", false}, {"", false}, {"/b", true}, {"", false}}},
      {"quotes are characters", "\"/a\":/b", {{"\"/a\"", false}, {"/b", true}}},
      {"a semicolon is a character", "/a;/b", {{"/a;/b", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries;
    tov::ForEachPosixPathEntry(c.path, [&entries](const Entry& entry) {
      entries.push_back(entry);
      return true;
    });
    EXPECT_EQ(entries, c.entries);
  }
}

}  // namespace
