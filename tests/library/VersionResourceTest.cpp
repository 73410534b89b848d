// The version resource of the built DLL, read back as Windows reads it.
#include <gtest/gtest.h>

#include "TestSupport.h"

#if defined(_WIN32)
#include <windows.h>

namespace {

using namespace tovtest;

// Looks up one string of the block for language 0409 (US English) and code page 04b0 (Unicode). An
// absent string comes back as "(none)", so the comparison fails showing that text.
std::wstring StringValue(std::vector<char>& data, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
    return L"(none)";
  }
  // The length counts the closing NUL: "1.2" is reported as 4 and 3 characters are taken. Zero is
  // kept apart because 0 - 1 would wrap.
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(VersionResource, CarriesTheProjectVersion) {
  const std::wstring path = LibraryBesideExecutable("TOVInitEnv").wstring();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Major fills the high 16 bits and minor the low 16, so 2.5 reads 0x00020005.
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(TOV_VERSION_MAJOR << 16 | TOV_VERSION_MINOR));
  // The patch number sits in the high half; the low half has to be zero.
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(TOV_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  EXPECT_EQ(StringValue(data, L"FileVersion"), TOV_VERSION_TEXT);
  EXPECT_EQ(StringValue(data, L"ProductVersion"), TOV_VERSION_TEXT);
  EXPECT_EQ(StringValue(data, L"ProductName"), L"TOVInitEnv");
  EXPECT_EQ(StringValue(data, L"FileDescription"), TOV_DESCRIPTION_TEXT);
}

}  // namespace
#endif
