// The C runtimes an assignment goes through (Windows): found once for a
// series of assignments and again only after a refusal, each held by a
// reference while the series lasts and released at its end, and found by name
// when the module list cannot be had. The UCRT is loaded here as an
// MSVC-built host loads it; msvcrt.dll is the one this program is built with.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <psapi.h>

#include <cstdlib>

#include "TOVInitEnv.h"
#include "TestSupport.h"
#include "platform/CRuntimes.h"

namespace {

using namespace tovtest;
using tov::platform::CRuntimes;

using GetEnvFunction = char*(__cdecl*)(const char*);

bool IsLoaded(const wchar_t* name) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name, &module) != 0;
}

// The UCRT, loaded by the test as a host loads it: the test's reference is
// the only one, so one FreeLibrary unloads it unless someone else holds it.
struct HostUcrt {
  HMODULE module = LoadLibraryW(L"ucrtbase.dll");
  GetEnvFunction getenv = reinterpret_cast<GetEnvFunction>(reinterpret_cast<void*>(GetProcAddress(module, "getenv")));

  std::optional<std::string> Read(const char* name) const {
    const char* value = getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
};

// A process whose module list cannot be had.
bool NoModuleList(std::vector<void*>& /*modules*/) { return false; }

int listings = 0;
// The process's own list, counted.
bool CountedModuleList(std::vector<void*>& modules) {
  ++listings;
  std::vector<HMODULE> handles(1024);
  DWORD needed = 0;
  if (K32EnumProcessModules(GetCurrentProcess(), handles.data(), static_cast<DWORD>(handles.size() * sizeof(HMODULE)),
                            &needed) == 0) {
    return false;
  }
  handles.resize(std::min<std::size_t>(handles.size(), needed / sizeof(HMODULE)));
  modules.assign(handles.begin(), handles.end());
  return true;
}

class CRuntimesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(IsLoaded(L"ucrtbase.dll")) << "the UCRT must be the test's alone for its references to be counted";
    SetEnv("TOV_RUNTIME_PROBE", std::nullopt);
  }
  EnvironmentGuard guard_;
};

TEST_F(CRuntimesTest, WithoutAModuleListEachLoadedRuntimeIsFoundByName) {
  const HostUcrt ucrt;
  ASSERT_NE(ucrt.getenv, nullptr);
  {
    CRuntimes runtimes(NoModuleList);
    EXPECT_EQ(runtimes.Put("TOV_RUNTIME_PROBE=by name"), 0);
    EXPECT_EQ(ucrt.Read("TOV_RUNTIME_PROBE"), "by name") << "the UCRT's own table";
    EXPECT_EQ(GetEnv("TOV_RUNTIME_PROBE"), "by name");
    const char* ownValue = std::getenv("TOV_RUNTIME_PROBE");
    EXPECT_STREQ(ownValue, "by name") << "msvcrt's own table";

    // Held: the host's own FreeLibrary does not unload it while the set lasts.
    FreeLibrary(ucrt.module);
    EXPECT_TRUE(IsLoaded(L"ucrtbase.dll"));
    EXPECT_EQ(runtimes.Put("TOV_RUNTIME_PROBE="), 0);
    EXPECT_EQ(ucrt.Read("TOV_RUNTIME_PROBE"), std::nullopt);
  }
  EXPECT_FALSE(IsLoaded(L"ucrtbase.dll")) << "a reference taken by the set was kept";
}

TEST_F(CRuntimesTest, TheModulesAreListedOnceForASeriesAndAgainAfterARefusal) {
  const HostUcrt ucrt;
  {
    listings = 0;
    CRuntimes runtimes(CountedModuleList);
    EXPECT_EQ(listings, 0) << "nothing is listed before the first assignment";
    for (int i = 0; i < 22; ++i) {
      const std::string text = "TOV_RUNTIME_PROBE=" + std::to_string(i);
      EXPECT_EQ(runtimes.Put(text.c_str()), 0);
    }
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(ucrt.Read("TOV_RUNTIME_PROBE"), "21");
    EXPECT_NE(runtimes.Put("TOV_RUNTIME_PROBE"), 0) << "a text without \"=\" is refused";
    EXPECT_EQ(listings, 2) << "after a refusal the runtimes are found again";
    EXPECT_EQ(runtimes.Put("TOV_RUNTIME_PROBE="), 0);
    EXPECT_EQ(listings, 2);
  }
  FreeLibrary(ucrt.module);
  EXPECT_FALSE(IsLoaded(L"ucrtbase.dll")) << "a reference taken by the set was kept";
}

// The whole set-up, as a host calls it: the UCRT it loaded receives the
// variables and still unloads with the host's one FreeLibrary afterwards.
TEST_F(CRuntimesTest, ASetUpLeavesTheRuntimesItUsedToTheirHost) {
  ASSERT_EQ(TOVEnvironmentIsInitialized(), 0) << "the set-up of this process has already run";
  const TemporaryDirectory directory;
  const InstallTree tree = MakeInstallTree(directory.Path(), true, "h\nD:\\Inst\n");
  SetSearchPath({tree.bin});
  SetEnv("TEMP", CorePath(directory.Path()));
  SetEnv("ZELInstallPath", std::nullopt);
  const HostUcrt ucrt;
  EXPECT_EQ(TOVInitializeEnvironment(), 1);
  EXPECT_EQ(ucrt.Read("ZELInstallPath"), "D:\\Inst\\P");
  FreeLibrary(ucrt.module);
  EXPECT_FALSE(IsLoaded(L"ucrtbase.dll")) << "the set-up kept a reference to the host's runtime";
}

}  // namespace

#endif
