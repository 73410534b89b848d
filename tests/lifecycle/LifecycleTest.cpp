// Loading and unloading the library thousands of times leaves the host as it
// was: after a warm-up, no committed private memory gained beyond the
// allocator's granularity, no TLS slot lost (Windows), no file descriptor,
// mapped file or loaded object left behind (natively), no abort, and the
// memory manager stopped as often as it was started. This program links neither the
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
#include <link.h>

#include <fstream>
#include <sstream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

namespace {

using namespace tovtest;

constexpr int kCycles = 2000;
// Allocators and the loader settle during the first cycles; growth is judged after them.
constexpr int kSettlingCycles = 100;
// Every row measures no growth at all after the warm-up: private memory is
// committed by whole pages (Windows), and the C library's heap counts its
// blocks to the byte (natively). One page over the 1 900 cycles after the
// warm-up is the most that is not a leak; a leak of 16 bytes a cycle is
// 30 400 bytes.
constexpr double kAllowedGrowth = 4096.0;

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
  // Blocks in use in the heap and those mapped on their own.
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd);
#else
  return std::nullopt;
#endif
}

// What a library left behind would grow, beyond its memory.
struct HostCounts {
  std::optional<unsigned long> nextFreeTlsIndex;  ///< Windows: moves when slots are lost
  std::optional<std::size_t> fileDescriptors;     ///< natively: /proc/self/fd
  std::optional<std::size_t> mappedFiles;         ///< natively: file-backed regions of /proc/self/maps
  std::optional<std::size_t> loadedObjects;       ///< natively: the dynamic loader's list
  bool operator==(const HostCounts& other) const {
    return nextFreeTlsIndex == other.nextFreeTlsIndex && fileDescriptors == other.fileDescriptors &&
           mappedFiles == other.mappedFiles && loadedObjects == other.loadedObjects;
  }
};

std::string Describe(const std::optional<std::size_t>& count) {
  return count ? std::to_string(*count) : std::string("-");
}

void PrintTo(const HostCounts& counts, std::ostream* out) {
  *out << "TLS index " << (counts.nextFreeTlsIndex ? std::to_string(*counts.nextFreeTlsIndex) : "-")
       << ", file descriptors " << Describe(counts.fileDescriptors) << ", mapped file regions "
       << Describe(counts.mappedFiles) << ", loaded objects " << Describe(counts.loadedObjects);
}

HostCounts CountHost() {
  HostCounts counts;
#if defined(_WIN32)
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) {
    TlsFree(index);
    counts.nextFreeTlsIndex = index;
  }
#else
  std::size_t descriptors = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    ++descriptors;
  }
  counts.fileDescriptors = descriptors;
  // Regions that map a file (a path after the inode): a module or a file left
  // mapped. Anonymous regions are the allocators' own, which grow under the
  // sanitizers as their quarantine fills.
  std::ifstream maps("/proc/self/maps");
  std::size_t regions = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    if (inode != "0" && !path.empty()) {
      ++regions;
    }
  }
  counts.mappedFiles = regions;
  std::size_t objects = 0;
  dl_iterate_phdr(
      [](dl_phdr_info*, std::size_t, void* data) {
        ++*static_cast<std::size_t*>(data);
        return 0;
      },
      &objects);
  counts.loadedObjects = objects;
#endif
  return counts;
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

  std::optional<HostCounts> countsAfterSettling;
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
    if (cycle == kSettlingCycles) {
      countsAfterSettling = CountHost();
      memoryAfterSettling = PrivateMemory();
    }
  }

  EXPECT_EQ(CountHost(), countsAfterSettling)
      << "over the " << kCycles - kSettlingCycles << " cycles after the warm-up";
  const std::optional<double> memoryAtEnd = PrivateMemory();
  ASSERT_EQ(memoryAtEnd.has_value(), memoryAfterSettling.has_value());
  if (memoryAtEnd) {
    const double growth = *memoryAtEnd - *memoryAfterSettling;
    RecordProperty("private_memory_growth", std::to_string(growth));
    std::printf("private memory: %.0f bytes after %d cycles, %.0f after %d: %.0f bytes more\n", *memoryAfterSettling,
                kSettlingCycles, *memoryAtEnd, kCycles, growth);
    EXPECT_LE(growth, kAllowedGrowth) << "private memory " << *memoryAfterSettling << " after " << kSettlingCycles
                                      << " cycles, " << *memoryAtEnd << " after " << kCycles;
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
