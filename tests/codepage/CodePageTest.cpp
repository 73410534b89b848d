// The layout in every kind of ANSI code page (Windows). CTest runs this
// program under several user locales, each of which gives Wine another ANSI
// code page (1252, 932, 936, 949), and once more built with a manifest that
// makes UTF-8 the ANSI code page. The platform directory is named with
// characters that the code page may or may not hold, among them one whose
// second byte in code page 932 is that of "\" (U+8868).
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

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
  };
  const Case cases[] = {
      {"ASCII", L"P"},
      {"U+8868, second byte 0x5C in 932", L"\u8868"},
      {"U+8868 twice, then ASCII", L"\u8868\u8868x"},
      {"Cyrillic", L"\u0416\u0438\u0437\u043d\u044c"},
      {"accented Latin", L"Caf\u00e9"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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

}  // namespace

#endif
