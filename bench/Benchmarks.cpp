// What the start-up costs: the install configuration reader per byte as the
// file grows, and the whole environment preparation against a floor that
// makes every call any implementation must make with the same inputs and
// builds the same texts by the simplest means.
// Prints the measurements, then the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/EnvironmentInitializer.h"
#include "environment/PathVariables.h"
#include "environment/RuntimeRoots.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

std::string Configuration(int roots) {
  std::string bytes = "TOVInitEnv roots\n";
  for (int i = 0; i < roots; ++i) {
    bytes += "D:\\Installations\\Root" + std::to_string(i) + "\n";
  }
  return bytes;
}

void ReadRoots(benchmark::State& state) {
  const std::string bytes = Configuration(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(tov::ReadRuntimeRoots(bytes, "P"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(ReadRoots)->Arg(10)->Arg(1000)->Arg(100000);

// An installation with the marker, so that every variable is assigned on
// every run, listing `roots` roots; first on PATH.
class Installation {
 public:
  explicit Installation(int roots) {
    root_ = fs::temp_directory_path() / ("tov-bench-" + std::to_string(roots));
    bin_ = root_ / "Inst" / "P" / "code" / "bin";
    fs::create_directories(bin_);
    std::ofstream(bin_ / "KRENBrio.dll").flush();
    std::ofstream(bin_ / "VorlanBrioInstall.dll").flush();
    std::ofstream(root_ / "Inst" / "Install_config_P", std::ios::binary) << Configuration(roots);
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    ::setenv("PATH", (bin_.string() + ":" + savedPath_).c_str(), 1);
    if (std::getenv("TEMP") == nullptr) {
      ::setenv("TEMP", fs::temp_directory_path().c_str(), 1);
    }
  }
  ~Installation() {
    ::setenv("PATH", savedPath_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  fs::path root_;
  fs::path bin_;
  std::string savedPath_;
};

void PrepareEnvironment(benchmark::State& state) {
  const Installation installation(static_cast<int>(state.range(0)));
  tov::platform::Environment& environment = tov::platform::ProcessEnvironment();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tov::PrepareEnvironment(environment));
  }
}
// 200 roots keep every variable below the environment's limit on a value;
// 10 000 pass it, and every path variable is refused.
BENCHMARK(PrepareEnvironment)->Arg(2)->Arg(200)->Arg(10000);

// The floor: the same sequence by the simplest means, with every call that any
// implementation must make on the same inputs. Both marker searches, the
// anchor search, one read of the file, both lookups of "TEMP" and the one of
// "QUBSysNLSCoreLegacy", and the 22 assignments, their texts built in the
// loop: one scan of the file with memchr for the line ends (this
// configuration has no ";" or CR), each text in one buffer, and no path text
// built once "ZELInstallPath" would be longer than the environment holds.
void Floor(benchmark::State& state) {
  const Installation installation(static_cast<int>(state.range(0)));
  tov::platform::Environment& environment = tov::platform::ProcessEnvironment();
  constexpr std::size_t kLimit = 32766;
  std::vector<std::string_view> roots;
  std::string file;
  std::string text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(environment.Lookup("TEMP"));
    benchmark::DoNotOptimize(tov::platform::SearchLibrary("VorlanBrioInstall.dll"));
    benchmark::DoNotOptimize(environment.Assign("ZELDefaultEnvironment="));
    const tov::platform::SearchResult anchor = tov::platform::SearchLibrary("KRENBrio.dll");
    const std::string libraryDirectory =
        tov::platform::ToAnsiExact(anchor.path.substr(0, anchor.path.rfind(L'\\'))).value_or(std::string());
    file.clear();
    tov::platform::ReadFileInPieces(libraryDirectory + "\\..\\..\\..\\Install_config_P",
                                    [&file](std::string_view piece) {
                                      file.append(piece.data(), piece.size());
                                      return true;
                                    });
    roots.clear();
    std::size_t installPath = 0;
    const char* position = file.data();
    const char* const end = file.data() + file.size();
    position = static_cast<const char*>(std::memchr(position, '\n', static_cast<std::size_t>(end - position))) + 1;
    while (position < end && installPath <= kLimit) {
      const char* lineEnd =
          static_cast<const char*>(std::memchr(position, '\n', static_cast<std::size_t>(end - position)));
      lineEnd = lineEnd != nullptr ? lineEnd : end;
      roots.emplace_back(position, static_cast<std::size_t>(lineEnd - position));
      installPath += roots.back().size() + 2 + (roots.size() > 1 ? 1 : 0);
      position = lineEnd + 1;
    }
    if (installPath <= kLimit) {
      for (const tov::PathVariable& variable : tov::kPathVariables) {
        text.assign(variable.name).push_back('=');
        for (std::size_t i = 0; i < roots.size(); ++i) {
          if (i > 0) {
            text.push_back(';');
          }
          text.append(roots[i]).append("\\P").append(variable.suffix);
        }
        benchmark::DoNotOptimize(environment.Assign(text.c_str()));
      }
    }
    const std::optional<std::string> temp = environment.Lookup("TEMP");
    text.assign("ZELTemp=").append(*temp);
    benchmark::DoNotOptimize(environment.Assign(text.c_str()));
    benchmark::DoNotOptimize(environment.Lookup("QUBSysNLSCoreLegacy"));
    for (const char* assignment :
         {"QUBSysIRManagementActivation=NO", "KREN_USE_DEFAULT_LCID=TRUE", "QUBDebugBreakOff=YES",
          "ZELForceNotCertifiedGraphics=YES", "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP=TRUE"}) {
      benchmark::DoNotOptimize(environment.Assign(assignment));
    }
    benchmark::DoNotOptimize(tov::platform::SearchLibrary("VorlanBrioInstall.dll"));
    benchmark::DoNotOptimize(environment.Assign("ZELVisNoGraphicalAPI=1"));
    benchmark::DoNotOptimize(environment.Assign("ICM_DO_NOT_CREATE_PROTOCOL=TRUE"));
  }
}
BENCHMARK(Floor)->Arg(2)->Arg(200)->Arg(10000);

// Keeps the console output and the time of each run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime() * Nanoseconds(run.time_unit);
      if (run.counters.count("bytes") != 0) {
        bytes_[run.benchmark_name()] = run.counters.at("bytes");
      }
    }
  }

  void PrintRatios() const {
    std::printf("\n%-44s %12s\n", "reader, time per byte", "ns/byte");
    for (const char* roots : {"10", "1000", "100000"}) {
      std::printf("  %-42s %12.3f\n", (std::string(roots) + " roots").c_str(), PerByte(roots));
    }
    std::printf("  %-42s %12.2f   (linear: about 1.0; aim: at most 1.1)\n", "per-byte ratio, 100000 to 1000 roots",
                PerByte("100000") / PerByte("1000"));
    std::printf("\n%-44s %10s %10s %8s\n", "whole preparation", "library", "floor", "ratio");
    for (const char* roots : {"2", "200", "10000"}) {
      const double library = At("PrepareEnvironment/" + std::string(roots));
      const double floor = At("Floor/" + std::string(roots));
      std::printf("  %-42s %8.1fus %8.1fus %8.2f\n", (std::string(roots) + " roots").c_str(), library / 1000,
                  floor / 1000, library / floor);
    }
  }

 private:
  static double Nanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
  double At(const std::string& name) const {
    const auto found = nanoseconds_.find(name);
    return found != nanoseconds_.end() ? found->second : 0;
  }
  double PerByte(const std::string& roots) const {
    const std::string name = "ReadRoots/" + roots;
    const auto bytes = bytes_.find(name);
    return bytes != bytes_.end() && bytes->second > 0 ? At(name) / bytes->second : 0;
  }

  std::map<std::string, double> nanoseconds_;
  std::map<std::string, double> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
