#include "SetUpCalls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "TOVInitEnv.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The one function that wraps a timed call: callgrind collects inside it
// alone (--toggle-collect), and strace sees the marks written around it.
extern "C" __attribute__((noinline)) int TovBenchTimedCall(int (*call)()) { return call(); }

namespace bench {

const char kSystemPath[] = "/usr/bin:/bin";

const Side kLibrary{"library", "libTOVInitEnv.so", "_Z24TOVInitializeEnvironmentv", "_Z27TOVEnvironmentIsInitializedv"};
const Side kFloor{"floor", "libtov_bench_floor.so", "FloorInitializeEnvironment", nullptr};

namespace {

// The installation of the moment, removed by Fail too.
fs::path currentInstallation;

void ResetVariables(const char* before) {
  for (std::size_t i = 0; i < kVariableCount; ++i) {
    if (before != nullptr && i < kPathVariableCount) {
      ::setenv(kVariables[i], before, 1);
    } else {
      ::unsetenv(kVariables[i]);
    }
  }
  ::setenv("ZELDefaultEnvironment", "user", 1);
}

Snapshot TakeSnapshot() {
  Snapshot snapshot;
  for (std::size_t i = 0; i < kVariableCount; ++i) {
    const char* value = std::getenv(kVariables[i]);
    snapshot.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  return snapshot;
}

fs::path ProgramDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  if (!out.flush()) {
    Fail("cannot write " + file.string());
  }
}

// <base>/P/code/bin holding the marker and the anchor (as files, or as
// directories named so) and <base>/Install_config_P; returns the bin folder.
fs::path MakeInstallation(const fs::path& base, const std::string& configuration, bool directories) {
  const fs::path bin = base / "P" / "code" / "bin";
  fs::create_directories(bin);
  for (const char* name : {"KRENBrio.dll", "VorlanBrioInstall.dll"}) {
    if (directories) {
      fs::create_directory(bin / name);
    } else {
      WriteFile(bin / name, "");
    }
  }
  WriteFile(base / "Install_config_P", configuration);
  return bin;
}

}  // namespace

std::string Describe(const std::optional<std::string>& value) {
  if (!value) {
    return "undefined";
  }
  return std::to_string(value->size()) + " bytes \"" + value->substr(0, 60) + (value->size() > 60 ? "...\"" : "\"");
}

void UseOwnEnvironment() {
  const char* home = std::getenv("HOME");
  const std::string homeValue = home != nullptr ? home : "/";
  // The caller's temporary folder (TMPDIR, else TEMP, else /tmp), where the
  // installations are made.
  const std::string temp = fs::temp_directory_path().string();
  ::clearenv();
  ::setenv("PATH", kSystemPath, 1);
  ::setenv("HOME", homeValue.c_str(), 1);
  ::setenv("TEMP", temp.c_str(), 1);
}

Installation::Installation(const InstallationPlan& plan) {
  // The process id padded to one width: the paths' lengths, and so the
  // instruction counts, are the same in every run.
  char name[32];
  std::snprintf(name, sizeof(name), "tov-bench-%010ld", static_cast<long>(::getpid()));
  root_ = fs::temp_directory_path() / name;
  currentInstallation = root_;
  const fs::path bin = MakeInstallation(root_ / "Inst", plan.configuration, false);
  if (plan.blankMegabytes > 0) {
    std::ofstream out(root_ / "Inst" / "Install_config_P", std::ios::binary | std::ios::app);
    const std::string megabyte(std::size_t{1} << 20, '\n');
    for (int i = 0; i < plan.blankMegabytes; ++i) {
      out << megabyte;
    }
    if (!out.flush()) {
      Fail("cannot write the configuration");
    }
  }
  std::string path;
  // A decoy holds an installation of other roots: a search that took it
  // would make other variables.
  const std::string decoyRoots = "TOVInitEnv roots\nD:\\Decoy\n";
  if (plan.decoy == Decoy::kRelativeEntry) {
    const fs::path decoy = MakeInstallation(root_ / "Decoy", decoyRoots, false);
    path += fs::relative(decoy, fs::current_path()).string() + ":";
  } else if (plan.decoy == Decoy::kDirectoriesAsFiles) {
    path += MakeInstallation(root_ / "Decoy", decoyRoots, true).string() + ":";
  }
  for (int i = 0; i < plan.foldersBefore; ++i) {
    const fs::path folder = root_ / ("empty" + std::to_string(i));
    fs::create_directories(folder);
    path += folder.string() + ":";
  }
  path += bin.string() + ":" + kSystemPath;
  ::setenv("PATH", path.c_str(), 1);
}

Installation::~Installation() {
  ::setenv("PATH", kSystemPath, 1);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  currentInstallation.clear();
}

void Fail(const std::string& message) {
  std::fprintf(stderr, "tov_bench: %s\n", message.c_str());
  if (!currentInstallation.empty()) {
    std::error_code ignored;
    fs::remove_all(currentInstallation, ignored);
  }
  std::exit(1);
}

Call CallOnce(const Side& side, bool marks, bool counted, const char* before) {
  const std::string file = (ProgramDirectory() / side.file).string();
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    Fail(std::string("cannot load ") + file + ": " + ::dlerror());
  }
  using Function = decltype(&TOVInitializeEnvironment);
  const auto function = reinterpret_cast<Function>(::dlsym(handle, side.symbol));
  if (function == nullptr) {
    Fail(std::string("no ") + side.symbol + " in " + file);
  }
  if (side.freshSymbol != nullptr) {
    const auto fresh = reinterpret_cast<Function>(::dlsym(handle, side.freshSymbol));
    if (fresh == nullptr || fresh() != 0) {
      Fail(std::string(side.name) + " was not unloaded: its set-up would not run again");
    }
  }
  ResetVariables(before);
  const auto call = reinterpret_cast<int (*)()>(function);
  if (marks) {
    // Fails with EBADF, and strace shows it: nothing else writes to fd -1.
    [[maybe_unused]] const ssize_t begin = ::write(-1, "tov-bench-begin", 15);
  }
  const Clock::time_point start = Clock::now();
  const int result = counted ? TovBenchTimedCall(call) : call();
  const Clock::time_point end = Clock::now();
  if (marks) {
    [[maybe_unused]] const ssize_t stop = ::write(-1, "tov-bench-end", 13);
  }
  if (result != 1) {
    Fail(std::string(side.name) + " returned " + std::to_string(result));
  }
  Call measured{std::chrono::duration<double>(end - start).count(), TakeSnapshot()};
  ::dlclose(handle);
  return measured;
}

}  // namespace bench
