// Loading and unloading the library thousands of times leaves the host as it
// was: no TLS slot and no memory lost per cycle, no abort, and the memory
// manager stopped as often as it was started. This program links neither the
// library nor the stand-ins, so that they really leave the process when the
// rows ask for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "TestSupport.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

namespace {

using namespace tovtest;

constexpr int kCycles = 2000;
// Allocators and the loader settle during the first cycles; growth is judged after them.
constexpr int kSettlingCycles = 100;
constexpr double kAllowedGrowthPerCycle = 1024.0;

enum class Call { kNone, kInitializeEnvironment, kCompInit };

struct Case {
  const char* name;
  Call call;
  bool standInsKeptLoaded;
};

const Case kCases[] = {
    {"LoadUnloadStandInsUnloaded", Call::kNone, false},
    {"LoadUnloadStandInsKept", Call::kNone, true},
    {"InitializeEnvironmentStandInsUnloaded", Call::kInitializeEnvironment, false},
    {"InitializeEnvironmentStandInsKept", Call::kInitializeEnvironment, true},
    {"CompInitStandInsUnloaded", Call::kCompInit, false},
    {"CompInitStandInsKept", Call::kCompInit, true},
};

// Rows are named by their name, not by their bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The committed memory of the process that no file backs: what a leak grows.
// Natively, the bytes the C library's heap has handed out.
std::optional<double> PrivateMemory() {
#if defined(_WIN32)
  double total = 0;
  MEMORY_BASIC_INFORMATION region;
  const char* address = nullptr;
  while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      total += static_cast<double>(region.RegionSize);
    }
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) {
      break;
    }
    address = next;
  }
  return total;
#elif defined(__GLIBC__)
  return static_cast<double>(mallinfo2().uordblks);
#else
  return std::nullopt;
#endif
}

// The TLS index the next allocation would get: it moves when slots are lost.
std::optional<unsigned long> NextFreeTlsIndex() {
#if defined(_WIN32)
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) {
    return std::nullopt;
  }
  TlsFree(index);
  return index;
#else
  return std::nullopt;
#endif
}

// Whether a module is in the process, without taking a reference to it.
bool IsLoaded(const fs::path& path) {
#if defined(_WIN32)
  return GetModuleHandleW(path.filename().wstring().c_str()) != nullptr;
#else
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) {
    ::dlclose(handle);
  }
  return handle != nullptr;
#endif
}

// The memory manager's counts, read from the module in the process.
std::int64_t MemoryManagerCount(const char* function) {
  tovhost::HostModule memoryManager(LibraryBesideExecutable("mmgr"));
  const auto count = memoryManager.Find<std::int64_t (*)()>(function);
  return count != nullptr ? count() : -1;
}

class LifecycleTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // A full installation on the search path, so that each set-up runs the
    // whole sequence: marker search, anchor, configuration, every variable.
    const InstallTree tree =
        MakeInstallTree(directory_.Path(), true, "TOVInitEnv roots\n" + CorePath(directory_.Path() / "Inst") + "\n");
    SetSearchPath({tree.bin});
    SetEnv("TEMP", CorePath(TemporaryRoot()));
  }

  EnvironmentGuard guard_;
  TemporaryDirectory directory_;
};

TEST_P(LifecycleTest, ThousandsOfCyclesLeaveTheHostAsItWas) {
  const Case& c = GetParam();
  std::optional<tovhost::HostModule> memoryManager;
  std::optional<tovhost::HostModule> system;
  if (c.standInsKeptLoaded) {
    memoryManager.emplace(LibraryBesideExecutable("mmgr"));
    system.emplace(LibraryBesideExecutable("ZELSysTS"));
    ASSERT_TRUE(memoryManager->IsLoaded() && system->IsLoaded());
    memoryManager->Find<void (*)()>("mmgr_standin_reset")();
  }
  // The system stand-in keeps a record of every call it receives; cleared each
  // cycle, so that what grows is what the library leaves behind.
  const auto clearSystemRecord = system ? system->Find<void (*)()>("ZELStandInReset") : nullptr;

  std::optional<unsigned long> tlsAfterFirst;
  std::optional<double> memoryAfterSettling;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    {
      TOVInitEnvLibrary library;
      if (c.call == Call::kInitializeEnvironment) {
        ASSERT_EQ(library.InitializeEnvironment(), 1) << "cycle " << cycle;
      } else if (c.call == Call::kCompInit) {
        ASSERT_EQ(library.CompInit(), 1) << "cycle " << cycle;
      }
      if (!c.standInsKeptLoaded) {
        // A fresh memory manager with each load: started twice, not yet stopped.
        ASSERT_EQ(MemoryManagerCount("mmgr_standin_start_count"), 2) << "cycle " << cycle;
        ASSERT_EQ(MemoryManagerCount("mmgr_standin_stop_count"), 0) << "cycle " << cycle;
      }
    }
    if (clearSystemRecord != nullptr) {
      clearSystemRecord();
    }
    if (!c.standInsKeptLoaded) {
      ASSERT_FALSE(IsLoaded(LibraryBesideExecutable("mmgr"))) << "cycle " << cycle;
      ASSERT_FALSE(IsLoaded(LibraryBesideExecutable("ZELSysTS"))) << "cycle " << cycle;
    }
    ASSERT_FALSE(IsLoaded(LibraryBesideExecutable("TOVInitEnv"))) << "cycle " << cycle;
    if (cycle == 1) {
      tlsAfterFirst = NextFreeTlsIndex();
    }
    if (cycle == kSettlingCycles) {
      memoryAfterSettling = PrivateMemory();
    }
  }

  EXPECT_EQ(NextFreeTlsIndex(), tlsAfterFirst) << "TLS slots lost over " << kCycles << " cycles";
  const std::optional<double> memoryAtEnd = PrivateMemory();
  if (memoryAfterSettling && memoryAtEnd) {
    const double growthPerCycle = (*memoryAtEnd - *memoryAfterSettling) / (kCycles - kSettlingCycles);
    RecordProperty("private_memory_growth_per_cycle", std::to_string(growthPerCycle));
    std::printf("private memory: %.0f bytes after %d cycles, %.0f after %d: %.1f bytes per cycle\n",
                *memoryAfterSettling, kSettlingCycles, *memoryAtEnd, kCycles, growthPerCycle);
    EXPECT_LT(growthPerCycle, kAllowedGrowthPerCycle)
        << "private memory " << *memoryAfterSettling << " after " << kSettlingCycles << " cycles, " << *memoryAtEnd
        << " after " << kCycles;
  }
  if (c.standInsKeptLoaded) {
    const auto starts = memoryManager->Find<std::int64_t (*)()>("mmgr_standin_start_count")();
    const auto stops = memoryManager->Find<std::int64_t (*)()>("mmgr_standin_stop_count")();
    EXPECT_EQ(starts, 2 * kCycles);
    EXPECT_EQ(stops, starts);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LifecycleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
