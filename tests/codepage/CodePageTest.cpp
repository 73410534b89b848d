// The layout in every kind of ANSI code page (Windows). CTest runs this
// program under several user locales, each of which gives Wine another ANSI
// code page (1252, 932, 936, 949), and once more built with a manifest that
// makes UTF-8 the ANSI code page. The platform directory is named with
// characters that the code page may or may not hold, among them one whose
// second byte in code page 932 is that of "\" (U+8868). Each row says which
// of the code pages hold its characters, and in which a best-fit conversion
// would give another letter for them, so that each code page has rows that
// need the short form and, where best fit exists, rows that a best-fit
// conversion would send to another directory.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "../library/SetupFixture.h"

namespace {

using namespace tovtest;

// The exact form of `wide` in the ANSI code page, by the system's own
// conversion, or nothing when the code page does not hold it.
std::optional<std::string> AnsiForm(const std::wstring& wide) {
  const UINT codePage = GetACP();
  const bool utf8 = codePage == CP_UTF8;
  BOOL usedDefault = FALSE;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int size = WideCharToMultiByte(codePage, flags, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, utf8 ? nullptr : &usedDefault);
  if (size <= 0 || usedDefault) {
    return std::nullopt;
  }
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, flags, wide.c_str(), static_cast<int>(wide.size()), narrow.data(), size, nullptr,
                      utf8 ? nullptr : &usedDefault);
  return usedDefault ? std::nullopt : std::optional<std::string>(narrow);
}

// What a best-fit conversion gives when it finds a letter for every
// character (the default character unused): nothing when it does not.
std::optional<std::string> BestFitForm(const std::wstring& wide) {
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) {
    return AnsiForm(wide);  // UTF-8 has no best fit: each character is held or not
  }
  BOOL usedDefault = FALSE;
  std::string narrow(wide.size() * 2 + 1, '\0');
  const int size = WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(),
                                       static_cast<int>(narrow.size()), nullptr, &usedDefault);
  if (size <= 0 || usedDefault) {
    return std::nullopt;
  }
  narrow.resize(static_cast<std::size_t>(size));
  return narrow;
}

// The code pages a row names: the ANSI code pages these tests run under.
struct CodePages {
  std::initializer_list<UINT> pages;
  bool Has(UINT codePage) const { return std::find(pages.begin(), pages.end(), codePage) != pages.end(); }
};

std::wstring ShortForm(const std::wstring& path) {
  std::wstring shortPath(32767, L'\0');
  shortPath.resize(GetShortPathNameW(path.c_str(), shortPath.data(), 32767));
  return shortPath;
}

void CreateFileWithBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

using CodePageTest = SetupFixture;

TEST_F(CodePageTest, TheLayoutIsCutOnTheWidePath) {
  // CTest says which code page the locale (or the manifest) must give, so that
  // a locale missing on the machine fails instead of testing 1252 again.
  const std::optional<std::string> expectedCodePage = GetEnv("TOV_EXPECTED_ANSI_CODE_PAGE");
  ASSERT_TRUE(expectedCodePage.has_value()) << "run through CTest";
  ASSERT_EQ(std::to_string(GetACP()), *expectedCodePage);
  struct Case {
    const char* name;
    std::wstring platform;
    CodePages heldBy;     ///< the code pages that hold every character of the name
    CodePages bestFitIn;  ///< those where a best-fit conversion gives other letters
  };
  const Case cases[] = {
      {"ASCII", L"P", {{1252, 932, 936, 949, CP_UTF8}}, {{}}},
      {"U+8868, second byte 0x5C in 932", L"\u8868", {{932, 936, 949, CP_UTF8}}, {{}}},
      {"U+8868 twice, then ASCII", L"\u8868\u8868x", {{932, 936, 949, CP_UTF8}}, {{}}},
      {"Cyrillic", L"\u0416\u0438\u0437\u043d\u044c", {{932, 936, 949, CP_UTF8}}, {{}}},
      {"accented Latin, e with acute: best fit e in 932 and 949", L"Caf\u00e9", {{1252, 936, CP_UTF8}}, {{932, 949}}},
      {"l with stroke: best fit l in 1252", L"\u0142odz", {{949, CP_UTF8}}, {{1252}}},
      {"Thai", L"\u0e01\u0e02x", {{CP_UTF8}}, {{}}},
  };
  const UINT codePage = GetACP();
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row takes the branch it is there for: the system's conversions
    // agree with what the row says of this code page.
    ASSERT_EQ(AnsiForm(c.platform).has_value(), c.heldBy.Has(codePage));
    ASSERT_EQ(BestFitForm(c.platform).has_value(), c.heldBy.Has(codePage) || c.bestFitIn.Has(codePage));
    SetUp();
    // <dir>\<row>\Inst\<platform>\code\bin holds the anchor and the marker;
    // <dir>\<row>\Inst\Install_config_<platform> lists <dir>\Root.
    const std::wstring base = directory_.Path().wstring() + L"\\" + std::to_wstring(row++);
    const std::wstring inst = base + L"\\Inst";
    const std::wstring bin = inst + L"\\" + c.platform + L"\\code\\bin";
    for (const std::wstring& directory :
         {base, inst, inst + L"\\" + c.platform, inst + L"\\" + c.platform + L"\\code", bin}) {
      ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    }
    CreateFileWithBytes(bin + L"\\KRENBrio.dll", "");
    CreateFileWithBytes(bin + L"\\VorlanBrioInstall.dll", "");
    // The root is written in a form the code page holds: its short form when
    // the temporary folder's own name is outside the code page.
    const std::wstring rootWide = base + L"\\Root";
    ASSERT_TRUE(CreateDirectoryW(rootWide.c_str(), nullptr));
    const std::optional<std::string> rootLong = AnsiForm(rootWide);
    const std::string root = rootLong ? *rootLong : AnsiForm(ShortForm(rootWide)).value_or("");
    ASSERT_FALSE(root.empty());
    CreateFileWithBytes(inst + L"\\Install_config_" + c.platform, "roots\r\n" + root + "\r\n");
    for (const auto& variable : kPathVariableSuffixes) {
      SetEnv(variable.first, "user");
    }
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", bin.c_str()));

    TOVInitEnvLibrary library;
    ASSERT_EQ(library.InitializeEnvironment(), 1);

    // Held by the code page: the roots of the file, each with the platform
    // name in its narrow form. Not held: the layout comes from the short form
    // of the path. Its platform directory name is then the short one; when
    // that differs from the name the file was given, no file is named so, and
    // the fallback root is the short library directory two levels up.
    if (const std::optional<std::string> longBin = AnsiForm(bin)) {
      ExpectPathVariables({root + "\\" + *AnsiForm(c.platform)});
    } else {
      const std::optional<std::string> shortBin = AnsiForm(ShortForm(bin));
      ASSERT_TRUE(shortBin.has_value());
      std::string above = shortBin->substr(0, shortBin->rfind('\\'));
      above = above.substr(0, above.rfind('\\'));
      const std::string shortPlatform = above.substr(above.rfind('\\') + 1);
      if (shortPlatform == AnsiForm(c.platform)) {
        ExpectPathVariables({root + "\\" + shortPlatform});
      } else {
        ExpectPathVariables({*shortBin + "\\..\\.."});
      }
    }
    library.Unload();
  }
}

// "TEMP" naming a folder that does not exist, so that it has no short form
// either: "ZELTemp" receives its exact narrow form or, when the code page
// does not hold a character of it, nothing (it keeps the user's value). Each
// code page has rows of both kinds; with UTF-8 only a lone surrogate, which
// no folder can be named with here, has no form.
TEST_F(CodePageTest, TempIsGivenExactlyOrLeftAlone) {
  struct Case {
    const char* name;
    std::wstring folder;
    CodePages heldBy;
  };
  const Case cases[] = {
      {"ASCII", L"Temp", {{1252, 932, 936, 949, CP_UTF8}}},
      {"accented Latin, e with acute", L"Temp\u00e9", {{1252, 936, CP_UTF8}}},
      {"U+8868", L"Temp\u8868", {{932, 936, 949, CP_UTF8}}},
      {"l with stroke: best fit l in 1252", L"Temp\u0142", {{949, CP_UTF8}}},
      {"Thai", L"Temp\u0e01", {{CP_UTF8}}},
      {"a lone surrogate", std::wstring(L"Temp") + static_cast<wchar_t>(0xD800), {{}}},
  };
  // The install marker found, so that ZELTemp is assigned whatever it held;
  // PATH set in wide form, as the code page may not hold the folder's name.
  const InstallTree tree = TwoRootTree(true);
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", tree.bin.wstring().c_str()));
  const UINT codePage = GetACP();
  // The temporary folder itself in a form the code page holds: its short form
  // when its name is not (a user folder named with an accented letter).
  const std::wstring base =
      AnsiForm(directory_.Path().wstring()) ? directory_.Path().wstring() : ShortForm(directory_.Path().wstring());
  ASSERT_TRUE(AnsiForm(base).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring temp = base + L"\\none\\" + c.folder;
    ASSERT_EQ(AnsiForm(temp).has_value(), c.heldBy.Has(codePage));
    SetEnv("ZELTemp", "user");
    ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", temp.c_str()));
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), 1);
    EXPECT_EQ(GetEnv("ZELTemp"), AnsiForm(temp).value_or("user"));
    EXPECT_EQ(GetEnv("ZELVisNoGraphicalAPI"), "1") << "the marker was not found";
  }
}

}  // namespace

#endif
