// TOVCompInit through the real library, with the stand-in system library
// recording what the system layer was started with. The test program links
// the stand-ins itself, so their records outlive each load of TOVInitEnv.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "QUBSystem.h"
#include "TestSupport.h"
#include "mmgr.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using namespace tovtest;

// CTest starts these programs with LC_ALL=fr_FR.UTF-8: the user's default
// locale is French. The thread's locale is made German on Windows; the POSIX
// stand-in's thread locale is the C library's "C", which is English.
constexpr const char* kUserDefaultLanguage = "French";
#if defined(_WIN32)
constexpr const char* kThreadLanguage = "German";
#else
constexpr const char* kThreadLanguage = "English";
#endif

#if defined(_WIN32)
void* ThreadEnvironmentBlock() {
#if defined(__GNUC__)
// gcc 12 takes mingw's read of gs:[0x30] for an access to an array of size 0.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
  return NtCurrentTeb();
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}
#endif

std::vector<std::string> RecordedLanguages() {
  std::vector<std::string> languages;
  for (std::int32_t call = 0; call < ZELStandInSystemInitCount(); ++call) {
    EXPECT_EQ(ZELStandInPairCount(call), 1);
    EXPECT_STREQ(ZELStandInKey(call, 0), "sys.nls.core.preferredlang");
    const char* value = ZELStandInValue(call, 0);
    languages.emplace_back(value != nullptr ? value : "");
  }
  return languages;
}

class ComponentStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    savedThreadLocale_ = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT)));
#endif
    ASSERT_EQ(GetEnv("LC_ALL"), "fr_FR.UTF-8") << "run through CTest, which sets the user's locale";
    for (const std::string& name : kLibraryVariables) {
      SetEnv(name, std::nullopt);
    }
    SetEnv("QUBSysNLSCoreLegacy", std::nullopt);
    SetEnv("TEMP", CorePath(TemporaryRoot()));
    ZELStandInReset();
  }
  void TearDown() override {
#if defined(_WIN32)
    SetThreadLocale(savedThreadLocale_);
#endif
  }

  // The marker decides whether the set-up overwrites KREN_USE_DEFAULT_LCID.
  // Each installation in a directory of its own.
  void Install(bool withMarker) {
    directory_.emplace();
    const InstallTree tree = MakeInstallTree(directory_->Path(), withMarker, std::nullopt);
    SetSearchPath({tree.bin});
  }

  EnvironmentGuard guard_;
  std::optional<TemporaryDirectory> directory_;
#if defined(_WIN32)
  LCID savedThreadLocale_ = 0;
#endif
};

TEST_F(ComponentStartupTest, WithoutTempNothingStarts) {
  Install(true);
  SetEnv("TEMP", std::nullopt);
  TOVInitEnvLibrary library;
  EXPECT_EQ(library.CompInit(), 0);
  EXPECT_EQ(ZELStandInSystemInitCount(), 0);
  EXPECT_EQ(library.EnvironmentIsInitialized(), 0);
}

TEST_F(ComponentStartupTest, TheSwitchChoosesTheLocale) {
  struct Case {
    const char* name;
    bool withMarker;  // with the marker the set-up assigns "TRUE"
    std::optional<std::string> userSwitch;
    const char* expected;
  };
  const Case cases[] = {
      {"assigned TRUE selects the thread locale", true, std::nullopt, kThreadLanguage},
      {"kept TRUE selects the thread locale", false, "TRUE", kThreadLanguage},
      {"lower-case true selects the user default", false, "true", kUserDefaultLanguage},
      {"FALSE selects the user default", false, "FALSE", kUserDefaultLanguage},
      {"TRUE with a space selects the user default", false, "TRUE ", kUserDefaultLanguage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.withMarker);
    SetEnv("KREN_USE_DEFAULT_LCID", c.userSwitch);
    ZELStandInReset();
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.CompInit(), 1);
    EXPECT_EQ(RecordedLanguages(), std::vector<std::string>{c.expected});
  }
}

TEST_F(ComponentStartupTest, EveryCallStartsTheSystemLayerAgain) {
  Install(true);
  TOVInitEnvLibrary library;
  EXPECT_EQ(library.CompInit(), 1);
  // Prepared already: the switch is read again, the environment is not.
  SetEnv("KREN_USE_DEFAULT_LCID", std::nullopt);
  SetEnv("TEMP", std::nullopt);
  EXPECT_EQ(library.CompInit(), 1);
  EXPECT_EQ(GetEnv("KREN_USE_DEFAULT_LCID"), std::nullopt);
  EXPECT_EQ(RecordedLanguages(), (std::vector<std::string>{kThreadLanguage, kUserDefaultLanguage}));
}

// Once the first call has prepared the environment, hosts may start their
// components from several threads: each call reads the environment and the
// locale and starts the system layer, which must take calls from any thread.
TEST_F(ComponentStartupTest, AfterTheFirstCallThreadsMayStartComponentsAtOnce) {
  Install(true);
  TOVInitEnvLibrary library;
  ASSERT_EQ(library.CompInit(), 1);
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 250;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&library, &failures] {
      for (int call = 0; call < kCallsPerThread; ++call) {
        if (library.CompInit() != 1) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  const std::vector<std::string> languages = RecordedLanguages();
  EXPECT_EQ(languages.size(), 1u + kThreads * kCallsPerThread);
  EXPECT_EQ(std::count(languages.begin(), languages.end(), std::string()), 0);
}

// The locale the library chooses has no English language name: the
// environment is prepared, the system layer is not started.
TEST_F(ComponentStartupTest, WithoutALanguageNameTheSystemLayerIsNotStarted) {
  Install(false);
#if defined(_WIN32)
  // "TRUE", kept without the marker, selects the thread's locale. Every locale
  // that Wine's SetThreadLocale accepts has an English language name (all
  // 16 sort orders of the 65 536 language identifiers tried), and an unknown
  // user locale falls back to US English. The thread's locale lives in its
  // thread environment block, where GetThreadLocale reads it (CurrentLocale,
  // at 0x108 on x64): an identifier no locale has is put there directly.
  SetEnv("KREN_USE_DEFAULT_LCID", "TRUE");
  const LCID unknown = MAKELCID(0xFFFF, SORT_DEFAULT);
  char name[85] = {};
  ASSERT_FALSE(SetThreadLocale(unknown)) << "a known locale";
  ASSERT_EQ(GetLocaleInfoA(unknown, LOCALE_SENGLANGUAGE, name, sizeof name), 0) << name;
  *reinterpret_cast<LCID*>(static_cast<char*>(ThreadEnvironmentBlock()) + 0x108) = unknown;
  ASSERT_EQ(GetThreadLocale(), unknown);
#else
  // The POSIX stand-in takes the user's locale from LC_ALL; this one has no
  // language name.
  SetEnv("KREN_USE_DEFAULT_LCID", "FALSE");
  SetEnv("LC_ALL", "xx_XX.UTF-8");
#endif
  TOVInitEnvLibrary library;
  EXPECT_EQ(library.CompInit(), 1);
  EXPECT_EQ(ZELStandInSystemInitCount(), 0);
  EXPECT_EQ(library.EnvironmentIsInitialized(), 1);
  EXPECT_EQ(GetEnv("ZELTemp"), CorePath(TemporaryRoot()));
}

// Chinese is told apart by territory: Taiwan, Hong Kong and Macau write the
// traditional script, the mainland and Singapore the simplified one. On
// Windows the locale is the thread's (the marker makes the set-up assign
// "TRUE"); the POSIX stand-in reads the user's locale from LC_ALL, whose
// name is enough there, generated or not.
TEST_F(ComponentStartupTest, EachChineseTerritoryGetsItsScript) {
  struct Case {
    const char* name;           ///< the POSIX locale
    unsigned long windowsLcid;  ///< the same locale's Windows identifier
    const char* expected;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", 0x0804, "Simplified_Chinese"},  {"zh_SG.UTF-8", 0x1004, "Simplified_Chinese"},
      {"zh_TW.UTF-8", 0x0404, "Traditional_Chinese"}, {"zh_HK.UTF-8", 0x0C04, "Traditional_Chinese"},
      {"zh_MO.UTF-8", 0x1404, "Traditional_Chinese"}, {"ko_KR.UTF-8", 0x0412, "Korean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(_WIN32)
    Install(true);
    ASSERT_TRUE(SetThreadLocale(c.windowsLcid));
#else
    Install(false);
    SetEnv("KREN_USE_DEFAULT_LCID", "FALSE");
    SetEnv("LC_ALL", c.name);
#endif
    ZELStandInReset();
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.CompInit(), 1);
    EXPECT_EQ(RecordedLanguages(), std::vector<std::string>{c.expected});
  }
}

TEST(LibraryLifecycle, TheMemoryManagerRunsWhileTheLibraryIsLoaded) {
  mmgr_standin_reset();
  const auto events = [] {
    std::string text;
    for (std::int32_t i = 0; i < mmgr_standin_event_count(); ++i) {
      text += mmgr_standin_event(i);
    }
    return text;
  };
  TOVInitEnvLibrary library;
  EXPECT_EQ(events(), "SS");
  EXPECT_EQ(library.Marker(), 1);
  library.Unload();
  EXPECT_EQ(events(), "SSTT");

  EnvironmentGuard guard;
  SetEnv("TEMP", CorePath(TemporaryRoot()));
  TOVInitEnvLibrary again;
  EXPECT_EQ(events(), "SSTTSS");
  EXPECT_EQ(again.EnvironmentIsInitialized(), 0);
  EXPECT_EQ(again.CompInit(), 1);
  EXPECT_EQ(again.EnvironmentIsInitialized(), 1);
  EXPECT_EQ(again.Marker(), 1);
}

}  // namespace
