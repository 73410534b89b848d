// One process environment whatever C runtime a module uses (Windows). Each C
// runtime keeps a table of its own, updated only by its own _putenv: the
// library must see what a host changed through any of them, and every one of
// them must see what the library assigned. The UCRT is loaded here as in any
// MSVC-built host; msvcrt.dll is the one these programs are built with.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>

#include "SetupFixture.h"

namespace {

using namespace tovtest;

using GetEnvFunction = char*(__cdecl*)(const char*);
using PutEnvFunction = int(__cdecl*)(const char*);

struct CRuntime {
  const wchar_t* module;
  GetEnvFunction getenv = nullptr;
  PutEnvFunction putenv = nullptr;
};

CRuntime Reach(const wchar_t* module) {
  CRuntime runtime{module};
  // Kept loaded for the rest of the process, as a host keeps its runtime.
  HMODULE handle = LoadLibraryW(module);
  if (handle != nullptr) {
    runtime.getenv = reinterpret_cast<GetEnvFunction>(reinterpret_cast<void*>(GetProcAddress(handle, "getenv")));
    runtime.putenv = reinterpret_cast<PutEnvFunction>(reinterpret_cast<void*>(GetProcAddress(handle, "_putenv")));
  }
  return runtime;
}

std::optional<std::string> Read(const CRuntime& runtime, const std::string& name) {
  const char* value = runtime.getenv(name.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// What the host does through one runtime before it calls the set-up.
enum class HostChange { kNone, kPathVariableDefined, kTempRemoved };

struct Case {
  const char* name;
  const wchar_t* runtime;  // the runtime the host changes the environment through
  HostChange change;
  bool marker;
  std::int32_t result;
};

constexpr Case kCases[] = {
    {"no change, marker present: every view reads what was assigned", L"ucrtbase.dll", HostChange::kNone, true, 1},
    {"path variable defined through the UCRT is kept without the marker", L"ucrtbase.dll",
     HostChange::kPathVariableDefined, false, 1},
    {"path variable defined through msvcrt is kept without the marker", L"msvcrt.dll", HostChange::kPathVariableDefined,
     false, 1},
    {"TEMP removed through the UCRT fails the set-up", L"ucrtbase.dll", HostChange::kTempRemoved, true, 0},
    {"TEMP removed through msvcrt fails the set-up", L"msvcrt.dll", HostChange::kTempRemoved, true, 0},
};

class CRuntimeEnvironmentTest : public SetupFixture {
 protected:
  // Reached before SetUp, so that the fixture's own assignments reach them too.
  CRuntime ucrt_ = Reach(L"ucrtbase.dll");
  CRuntime msvcrt_ = Reach(L"msvcrt.dll");
};

TEST_F(CRuntimeEnvironmentTest, EveryRuntimeSeesOneEnvironment) {
  ASSERT_NE(ucrt_.getenv, nullptr);
  ASSERT_NE(ucrt_.putenv, nullptr);
  ASSERT_NE(msvcrt_.getenv, nullptr);
  ASSERT_NE(msvcrt_.putenv, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A tree of its own for each row: the marker is there or not.
    const TemporaryDirectory rowDirectory;
    const std::string inst = CorePath(rowDirectory.Path() / "Inst");
    const std::string ext = CorePath(rowDirectory.Path() / "Ext");
    const InstallTree tree =
        MakeInstallTree(rowDirectory.Path(), c.marker, "TOVInitEnv roots\n" + inst + "\n" + ext + "\n");
    const std::vector<std::string> roots = {inst + "\\P", ext + "\\P"};
    SetSearchPath({tree.bin});
    const CRuntime& host = std::wstring_view(c.runtime) == L"ucrtbase.dll" ? ucrt_ : msvcrt_;
    const CRuntime& other = &host == &ucrt_ ? msvcrt_ : ucrt_;
    if (c.change == HostChange::kPathVariableDefined) {
      ASSERT_EQ(host.putenv("ZELDllPath=D:\\host\\bin"), 0);
      ASSERT_EQ(Read(other, "ZELDllPath"), std::nullopt) << "the runtimes' tables are not separate here";
    } else if (c.change == HostChange::kTempRemoved) {
      ASSERT_EQ(host.putenv("TEMP="), 0);
      ASSERT_TRUE(Read(other, "TEMP").has_value()) << "the runtimes' tables are not separate here";
    }

    TOVInitEnvLibrary library;
    EXPECT_EQ(library.InitializeEnvironment(), c.result);

    if (c.change == HostChange::kPathVariableDefined) {
      EXPECT_EQ(GetEnv("ZELDllPath"), "D:\\host\\bin");
      ExpectPathVariables(roots, "ZELDllPath");
    } else if (c.result == 1) {
      ExpectPathVariables(roots);
      EXPECT_EQ(GetEnv("ZELTemp"), temp_);
    } else {
      EXPECT_EQ(GetEnv("ZELInstallPath"), std::nullopt);
    }
    // Whoever assigned it, each variable reads the same through the Win32
    // block (GetEnv) and through each runtime's getenv.
    for (const std::string& name : kLibraryVariables) {
      const std::optional<std::string> block = GetEnv(name);
      EXPECT_EQ(Read(ucrt_, name), block) << name << " through the UCRT";
      EXPECT_EQ(Read(msvcrt_, name), block) << name << " through msvcrt";
    }
    if (c.result == 1) {
      EXPECT_TRUE(GetEnv("ZELTemp").has_value());
    }
    library.Unload();
  }
}

// A runtime that the host loaded itself goes when the host frees it: the
// library reaches it while it assigns, and gives back every reference it took
// by the time the set-up returns. Checked before the library is unloaded, and
// for runtimes that nothing else in this process loads.
TEST(CRuntimeReferences, ARuntimeTheHostLoadedUnloadsWithOneFree) {
  EnvironmentGuard guard;
  SetEnv("TEMP", CorePath(TemporaryRoot()));
  const TemporaryDirectory directory;
  const InstallTree tree = MakeInstallTree(directory.Path(), true, std::nullopt);
  SetSearchPath({tree.bin});
  const auto isLoaded = [](const wchar_t* module) {
    HMODULE handle = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, module, &handle) != 0;
  };
  // Not the UCRT: Wine's VERSION.dll, which this program imports, has it loaded.
  const wchar_t* const runtimes[] = {L"msvcr90.dll", L"msvcr100.dll", L"msvcr120.dll"};
  std::vector<HMODULE> loaded;
  for (const wchar_t* runtime : runtimes) {
    ASSERT_FALSE(isLoaded(runtime)) << "already in the process, so no test of the library's references";
    loaded.push_back(LoadLibraryW(runtime));
    ASSERT_NE(loaded.back(), nullptr);
  }
  SetEnv("ZELTemp", std::nullopt);

  TOVInitEnvLibrary library;
  ASSERT_EQ(library.InitializeEnvironment(), 1);

  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const std::string name(runtimes[i], runtimes[i] + std::wcslen(runtimes[i]));
    SCOPED_TRACE(name);
    // The assignment reached the runtime's own table.
    const auto runtimeGetEnv =
        reinterpret_cast<GetEnvFunction>(reinterpret_cast<void*>(GetProcAddress(loaded[i], "getenv")));
    ASSERT_NE(runtimeGetEnv, nullptr);
    const char* value = runtimeGetEnv("ZELTemp");
    EXPECT_EQ(value != nullptr ? std::optional<std::string>(value) : std::nullopt, CorePath(TemporaryRoot()));
    ASSERT_TRUE(FreeLibrary(loaded[i]));
    EXPECT_FALSE(isLoaded(runtimes[i])) << "a reference the set-up took is still held";
  }
}

}  // namespace

#endif
