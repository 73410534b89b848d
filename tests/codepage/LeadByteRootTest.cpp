// A root whose last byte is a lead byte of the ANSI code page (Windows). In
// its entry that byte is followed by "\", which it takes as its second byte;
// cut between the two at 1023 bytes, it would be left to take the ";" after
// the entry instead, and the C runtime's conversion to the wide environment
// would join two roots into one element. CTest runs this under every code
// page of CodePageTest.cpp.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "../library/SetupFixture.h"

namespace {

using namespace tovtest;

using LeadByteRootTest = SetupFixture;

// The variable as the process's wide environment block holds it.
std::wstring WideValue(const std::string& name) {
  const std::wstring wideName(name.begin(), name.end());
  std::wstring value(32767, L'\0');
  value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size())));
  return value;
}

// Narrow text of the ANSI code page as the system converts it to wide.
std::wstring FromAnsi(const std::string& narrow) {
  std::wstring wide(narrow.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()),
                                                           wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

TEST_F(LeadByteRootTest, ALeadByteThatEndsARootOf1023BytesDoesNotJoinTwoRoots) {
  const std::string a1022(1022, 'a');
  // Beside the program, in a folder named in ASCII: the temporary folder may
  // be named with characters that the code page does not hold, and the
  // anchor's path would then not be usable.
  const TemporaryDirectory here(LibraryBesideExecutable("TOVInitEnv").parent_path());
  const InstallTree tree = MakeInstallTree(here.Path(), true, "roots\n" + a1022 + "\xF3\nD:\\B\n");
  SetSearchPath({tree.bin});

  TOVInitEnvLibrary library;
  ASSERT_EQ(library.InitializeEnvironment(), 1);

  // Where 0xF3 leads a double-byte character (932, 936, 949) it goes with the
  // "\" it would have taken; elsewhere it is a character of its own and stays.
  const std::vector<std::string> roots = {IsDBCSLeadByte(0xF3) ? a1022 : a1022 + "\xF3", "D:\\B\\P"};
  SCOPED_TRACE("ANSI code page " + std::to_string(GetACP()));
  // In UTF-8 the byte begins no valid sequence, and the environment gives it
  // back as U+FFFD: the narrow values are compared elsewhere.
  if (GetACP() != CP_UTF8) {
    ExpectPathVariables(roots);
  }
  // Two elements in every variable, as the wide environment holds it.
  for (const auto& [name, suffix] : kPathVariableSuffixes) {
    const std::wstring value = WideValue(name);
    EXPECT_EQ(value, FromAnsi(Expected(roots, suffix))) << name;
    EXPECT_EQ(std::count(value.begin(), value.end(), L';'), 1) << name;
  }
  library.Unload();
}

}  // namespace

#endif
