// What the native start-up costs against floors that share no code with the
// library:
// - one TOVInitializeEnvironment against the floor set-up of Floor.cpp, each
//   called once per fresh load of its shared object, in interleaved rounds;
//   after every call both sides' 22 variables are compared, and the program
//   fails when they differ. Beside the times, the instructions of one call
//   (callgrind, collecting inside TovBenchTimedCall only) and the system calls
//   made during one call (strace, between two marks the program writes);
// - the configuration reader alone against a strcspn split of the same bytes
//   into the same entries, per byte.
// Each row ends with the per-round time ratio (min, median, max); the targets
// follow, each met or not met. A target not met does not fail the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "LibraryReader.h"
#include "TOVInitEnv.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The one function that wraps a timed call: callgrind collects inside it
// alone (--toggle-collect), and strace sees the marks written around it.
extern "C" __attribute__((noinline)) int TovBenchTimedCall(int (*call)()) { return call(); }

namespace {

// The 22 variables a set-up leaves: the thirteen path variables, the removed
// default environment, the temporary directory and seven switches. Written
// out here rather than taken from the library's own list, so that a name
// the library stopped writing would still be compared.
constexpr const char* kVariables[] = {
    "ZELInstallPath",
    "ZELDllPath",
    "ZELReffilesPath",
    "ZELICPath",
    "ZELDictionaryPath",
    "ZELMsgCatalogPath",
    "ZELFontPath",
    "ZELFeatureCatalogPath",
    "ZELCommandPath",
    "ZELGraphicPath",
    "ZELDefaultCollectionStandard",
    "ZELReferenceSettingPath",
    "ZELUserSettingPath",
    "ZELDefaultEnvironment",
    "ZELTemp",
    "QUBSysIRManagementActivation",
    "KREN_USE_DEFAULT_LCID",
    "QUBDebugBreakOff",
    "ZELForceNotCertifiedGraphics",
    "ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP",
    "ZELVisNoGraphicalAPI",
    "ICM_DO_NOT_CREATE_PROTOCOL",
};
using Snapshot = std::vector<std::optional<std::string>>;

// Before each call: every variable undefined but the default environment,
// which the set-up must remove; so a variable either side fails to assign or
// to remove shows in the comparison.
void ResetVariables() {
  for (const char* name : kVariables) {
    ::unsetenv(name);
  }
  ::setenv("ZELDefaultEnvironment", "user", 1);
}

Snapshot TakeSnapshot() {
  Snapshot snapshot;
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    snapshot.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  return snapshot;
}

std::string Describe(const std::optional<std::string>& value) {
  if (!value) {
    return "undefined";
  }
  return std::to_string(value->size()) + " bytes \"" + value->substr(0, 60) + (value->size() > 60 ? "...\"" : "\"");
}

std::string RootName(int index) { return "D:\\Installations\\Root" + std::to_string(index); }

std::string Configuration(int roots) {
  std::string bytes = "TOVInitEnv roots\n";
  for (int i = 0; i < roots; ++i) {
    bytes += RootName(i) + "\n";
  }
  return bytes;
}

struct Row {
  const char* name;
  int roots;
  int foldersBefore;   // empty folders on PATH before the installation
  int blankMegabytes;  // a configuration of blank lines instead of roots
  bool countInstructions;
};
constexpr Row kRows[] = {
    {"2 roots", 2, 0, 0, true},
    {"200 roots", 200, 0, 0, true},
    {"10000 roots", 10000, 0, 0, true},
    {"2 roots, 8 folders first", 2, 8, 0, true},
    // Under callgrind, reading 100 MB takes minutes: timed only.
    {"100 MB of blank lines", 0, 0, 100, false},
};
constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));

// The installation of the row being measured, removed by Fail too.
fs::path currentInstallation;

// An installation with the marker, so that every variable is assigned on
// every call, first on PATH after the row's empty folders; removed at the end.
class Installation {
 public:
  explicit Installation(const Row& row) {
    // The process id padded to one width: the paths' lengths, and so the
    // instruction counts, are the same in every run.
    char name[32];
    std::snprintf(name, sizeof(name), "tov-bench-%010ld", static_cast<long>(::getpid()));
    root_ = fs::temp_directory_path() / name;
    currentInstallation = root_;
    const fs::path bin = root_ / "Inst" / "P" / "code" / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "KRENBrio.dll").flush();
    std::ofstream(bin / "VorlanBrioInstall.dll").flush();
    std::ofstream configuration(root_ / "Inst" / "Install_config_P", std::ios::binary);
    if (row.blankMegabytes > 0) {
      configuration << "TOVInitEnv roots\n";
      const std::string megabyte(std::size_t{1} << 20, '\n');
      for (int i = 0; i < row.blankMegabytes; ++i) {
        configuration << megabyte;
      }
    } else {
      configuration << Configuration(row.roots);
    }
    configuration.close();
    std::string path;
    for (int i = 0; i < row.foldersBefore; ++i) {
      const fs::path folder = root_ / ("empty" + std::to_string(i));
      fs::create_directories(folder);
      path += folder.string() + ":";
    }
    const char* saved = std::getenv("PATH");
    savedPath_ = saved != nullptr ? saved : "";
    path += bin.string() + ":" + savedPath_;
    ::setenv("PATH", path.c_str(), 1);
    if (std::getenv("TEMP") == nullptr) {
      ::setenv("TEMP", fs::temp_directory_path().c_str(), 1);
    }
  }
  ~Installation() {
    ::setenv("PATH", savedPath_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    currentInstallation.clear();
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

 private:
  fs::path root_;
  std::string savedPath_;
};

fs::path ProgramDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// One side of the comparison: a shared object loaded afresh for each call,
// as a host loads the library once and calls it once.
struct Side {
  const char* name;
  const char* file;
  const char* symbol;
  const char* freshSymbol;  // returns 0 while no set-up has run in this load
};
const Side kLibrary{"library", "libTOVInitEnv.so", "_Z24TOVInitializeEnvironmentv", "_Z27TOVEnvironmentIsInitializedv"};
const Side kFloor{"floor", "libtov_bench_floor.so", "FloorInitializeEnvironment", nullptr};

struct Call {
  double seconds = 0;
  Snapshot variables;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "tov_bench: %s\n", message.c_str());
  if (!currentInstallation.empty()) {
    std::error_code ignored;
    fs::remove_all(currentInstallation, ignored);
  }
  std::exit(1);
}

// Loads the side, resets the variables, times one call, takes the variables
// and unloads. `marks` writes a mark before and after the call for strace;
// a call that is not `counted` does not go through TovBenchTimedCall, so that
// callgrind leaves it out.
Call CallOnce(const Side& side, bool marks = false, bool counted = true) {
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
  ResetVariables();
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

// After every call: the same 22 variables as the first call of the row.
void Compare(const Snapshot& reference, const Call& call, const Side& side, const Row& row) {
  for (std::size_t i = 0; i < reference.size(); ++i) {
    if (call.variables[i] != reference[i]) {
      Fail(std::string(row.name) + ": " + side.name + " leaves " + kVariables[i] + " " + Describe(call.variables[i]) +
           ", the other side " + Describe(reference[i]));
    }
  }
}

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};
Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) {
    return {};
  }
  return {values.front(), values[values.size() / 2], values.back()};
}

struct Timing {
  Spread library;  // seconds per call, over rounds
  Spread floor;
  Spread ratio;  // library / floor, per round
};

// Interleaved rounds: in each, a batch of calls of one side then of the
// other, the side that goes first alternating; a call's time is the call's
// alone, not its load.
Timing TimeSetUp(const Row& row) {
  const Installation installation(row);
  const Call first = CallOnce(kLibrary);
  const Snapshot& reference = first.variables;
  Compare(reference, CallOnce(kFloor), kFloor, row);

  const Clock::time_point start = Clock::now();
  Compare(reference, CallOnce(kLibrary), kLibrary, row);
  Compare(reference, CallOnce(kFloor), kFloor, row);
  const double cycle = std::chrono::duration<double>(Clock::now() - start).count() / 2;
  const int rounds = cycle > 0.05 ? 5 : 15;
  const int batch = std::clamp(static_cast<int>(1.0 / (2 * rounds * cycle)), 1, 400);

  std::vector<double> library;
  std::vector<double> floor;
  std::vector<double> ratio;
  for (int round = 0; round < rounds; ++round) {
    double sums[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
      const bool isLibrary = (turn == 0) == (round % 2 == 0);
      const Side& side = isLibrary ? kLibrary : kFloor;
      for (int i = 0; i < batch; ++i) {
        const Call call = CallOnce(side);
        Compare(reference, call, side, row);
        sums[isLibrary ? 0 : 1] += call.seconds;
      }
    }
    library.push_back(sums[0] / batch);
    floor.push_back(sums[1] / batch);
    ratio.push_back(sums[0] / sums[1]);
  }
  return {SpreadOf(library), SpreadOf(floor), SpreadOf(ratio)};
}

std::optional<std::string> FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream entries(path != nullptr ? path : "");
  std::string entry;
  while (std::getline(entries, entry, ':')) {
    const std::string candidate = entry + "/" + name;
    if (!entry.empty() && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Runs this program again as `--once <side> <row>` under a tool; true when
// it succeeded.
bool RunUnder(const std::vector<std::string>& tool, const Side& side, int row) {
  std::vector<std::string> arguments = tool;
  arguments.push_back(fs::read_symlink("/proc/self/exe").string());
  arguments.insert(arguments.end(), {"--once", side.name, std::to_string(row)});
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Instructions of one call: callgrind collects inside TovBenchTimedCall only.
std::optional<double> Instructions(const std::optional<std::string>& valgrind, const Side& side, int row) {
  if (!valgrind) {
    return std::nullopt;
  }
  const fs::path out = fs::temp_directory_path() / ("tov-bench-callgrind-" + std::to_string(::getpid()));
  const bool ran = RunUnder(
      {*valgrind, "--tool=callgrind", "--toggle-collect=TovBenchTimedCall", "--callgrind-out-file=" + out.string()},
      side, row);
  const std::string text = ReadText(out);
  fs::remove(out);
  const std::size_t totals = text.find("\ntotals:");
  if (!ran || totals == std::string::npos) {
    return std::nullopt;
  }
  return std::strtod(text.c_str() + totals + 8, nullptr);
}

struct SystemCalls {
  int fileSystem = 0;  // path lookups, opens, reads, closes
  int other = 0;       // memory and everything else
  std::string names;   // each call's name and count
};

// The system calls one call makes: strace of the whole process, counted
// between the two marks CallOnce writes around the call.
std::optional<SystemCalls> CountSystemCalls(const std::optional<std::string>& strace, const Side& side, int row) {
  if (!strace) {
    return std::nullopt;
  }
  const fs::path out = fs::temp_directory_path() / ("tov-bench-strace-" + std::to_string(::getpid()));
  const bool ran = RunUnder({*strace, "-f", "-qq", "-o", out.string()}, side, row);
  std::istringstream lines(ReadText(out));
  fs::remove(out);
  if (!ran) {
    return std::nullopt;
  }
  static const std::vector<std::string> kFileSystem = {
      "open",       "openat", "openat2", "stat",  "lstat", "fstat", "newfstatat", "statx",    "access",    "faccessat",
      "faccessat2", "read",   "pread64", "readv", "close", "lseek", "getdents64", "readlink", "readlinkat"};
  std::map<std::string, int> counts;
  bool inside = false;
  bool closed = false;
  SystemCalls calls;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("\"tov-bench-begin\"") != std::string::npos) {
      inside = true;
      continue;
    }
    if (line.find("\"tov-bench-end\"") != std::string::npos) {
      closed = inside;
      break;
    }
    // "<pid> name(arguments) = result", the pid padded with spaces; a call
    // resumed is counted once.
    const std::size_t start = line.find_first_not_of("0123456789 ");
    const std::size_t open = line.find('(');
    if (!inside || start == std::string::npos || open == std::string::npos || open < start ||
        line.find("resumed>") != std::string::npos || line.find("+++") != std::string::npos) {
      continue;
    }
    const std::string name = line.substr(start, open - start);
    ++counts[name];
    ++(std::find(kFileSystem.begin(), kFileSystem.end(), name) != kFileSystem.end() ? calls.fileSystem : calls.other);
  }
  if (!closed) {
    return std::nullopt;
  }
  for (const auto& [name, count] : counts) {
    calls.names += (calls.names.empty() ? "" : " ") + name + " " + std::to_string(count);
  }
  return calls;
}

// The floor of the reader: the same entries (each root, "\\" and the platform
// name, in one text with their ends), split by the C library: strpbrk (the
// strcspn of the same scan, which returns where it stopped) for the end of a
// token, strspn over a run of delimiters. Blank lines and empty tokens give
// none, a last token without a line end counts; the bytes end with a NUL.
struct FloorEntries {
  std::unique_ptr<char[]> text;
  std::unique_ptr<std::size_t[]> ends;
  std::size_t count = 0;
};
FloorEntries SplitWithStrcspn(const std::string& bytes) {
  static constexpr char kDelimiters[] = "\n\r;";
  static constexpr char kPlatform[] = "\\P";
  const auto isDelimiter = [](char c) { return c == '\n' || c == '\r' || c == ';'; };
  const std::size_t size = bytes.size();
  FloorEntries entries;
  // At most one entry per two bytes, and each grows by the platform suffix.
  entries.text.reset(new char[size + (size / 2 + 1) * (sizeof(kPlatform) - 1)]);
  entries.ends.reset(new std::size_t[size / 2 + 1]);
  const std::size_t header = bytes.find('\n');
  const char* const end = bytes.data() + size;
  const char* position = header != std::string::npos ? bytes.data() + header + 1 : end;
  char* out = entries.text.get();
  while (position < end) {
    if (isDelimiter(*position)) {  // most roots follow a single line end
      ++position;
      if (isDelimiter(*position)) {
        position += std::strspn(position, kDelimiters);
      }
    }
    if (position >= end) {
      break;
    }
    if (*position == '\0') {
      ++position;
      continue;
    }
    const char* tokenEnd = std::strpbrk(position, kDelimiters);
    tokenEnd = tokenEnd != nullptr && tokenEnd < end ? tokenEnd : end;
    const auto length = static_cast<std::size_t>(tokenEnd - position);
    std::memcpy(out, position, length);
    std::memcpy(out + length, kPlatform, sizeof(kPlatform) - 1);
    out += length + sizeof(kPlatform) - 1;
    entries.ends[entries.count++] = static_cast<std::size_t>(out - entries.text.get());
    position = tokenEnd;
  }
  return entries;
}

std::vector<std::string> EntriesOf(const FloorEntries& entries) {
  std::vector<std::string> list;
  std::size_t start = 0;
  for (std::size_t i = 0; i < entries.count; ++i) {
    list.emplace_back(entries.text.get() + start, entries.ends[i] - start);
    start = entries.ends[i];
  }
  return list;
}

struct ReaderTiming {
  std::size_t bytes = 0;
  Spread library;  // ns per byte
  Spread floor;
  Spread ratio;
};

ReaderTiming TimeReader(int roots) {
  const std::string bytes = Configuration(roots);
  if (bench::LibraryEntries(bytes) != EntriesOf(SplitWithStrcspn(bytes))) {
    Fail("the reader and the strcspn split disagree at " + std::to_string(roots) + " roots");
  }
  const auto timeBatch = [&bytes, roots](bool isLibrary, int batch) {
    std::size_t found = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < batch; ++i) {
      found += isLibrary ? bench::ReadWithLibrary(bytes) : SplitWithStrcspn(bytes).count;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (found != static_cast<std::size_t>(roots) * static_cast<std::size_t>(batch)) {
      Fail("the reader found " + std::to_string(found) + " roots");
    }
    return seconds * 1e9 / (static_cast<double>(batch) * static_cast<double>(bytes.size()));
  };
  const double perByte = std::max(timeBatch(true, 1), timeBatch(false, 1));
  const int batch = std::max(1, static_cast<int>(0.02 / (perByte * 1e-9 * static_cast<double>(bytes.size()))));
  std::vector<double> library;
  std::vector<double> floor;
  std::vector<double> ratio;
  for (int round = 0; round < 15; ++round) {
    const bool libraryFirst = round % 2 == 0;
    const double a = timeBatch(libraryFirst, batch);
    const double b = timeBatch(!libraryFirst, batch);
    library.push_back(libraryFirst ? a : b);
    floor.push_back(libraryFirst ? b : a);
    ratio.push_back(library.back() / floor.back());
  }
  return {bytes.size(), SpreadOf(library), SpreadOf(floor), SpreadOf(ratio)};
}

std::string Count(const std::optional<double>& value) {
  if (!value) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f", *value);
  return text;
}

std::string Ratio(const std::optional<double>& a, const std::optional<double>& b, int digits = 2) {
  if (!a || !b || *b <= 0) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%.*f", digits, *a / *b);
  return text;
}

struct Target {
  std::string what;
  std::optional<double> value;
  double limit;
  const char* unit;
};

int Once(const char* sideName, int row) {
  const Side& side = std::strcmp(sideName, "floor") == 0 ? kFloor : kLibrary;
  const Installation installation(kRows[row]);
  // Warm (the C library's environment and the file's pages), and not counted:
  // the figures are those of the one call after it.
  CallOnce(side, false, false);
  CallOnce(side, true);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
    const int row = std::atoi(argv[3]);
    return row >= 0 && row < kRowCount ? Once(argv[2], row) : 2;
  }
  // A small environment of the benchmark's own: every getenv and setenv scans
  // it, so its size is part of both sides' cost, and fixing it keeps the
  // instruction counts the same on every machine.
  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : {"PATH", "HOME", "TMPDIR", "TEMP"}) {
    if (const char* value = std::getenv(name)) {
      kept.emplace_back(name, value);
    }
  }
  ::clearenv();
  for (const auto& [name, value] : kept) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  const std::optional<std::string> valgrind = FindProgram("valgrind");
  const std::optional<std::string> strace = FindProgram("strace");
  std::vector<Target> targets;

  std::printf("One set-up (TOVInitializeEnvironment) against the floor set-up, each once per load.\n");
  std::printf("Times: median us per call over rounds; instructions: callgrind, one call; system calls: strace,\n");
  std::printf("one call, file-system (all); ratio: library / floor per round, min median max.\n\n");
  std::printf("%-26s %9s %9s %10s %10s %6s %9s %9s %6s   %s\n", "", "library", "floor", "lib instr", "floor instr",
              "ratio", "lib sys", "floor sys", "ratio", "time ratio min median max");
  std::vector<std::pair<std::string, std::string>> systemCallNames;
  for (int index = 0; index < kRowCount; ++index) {
    const Row& row = kRows[index];
    const Timing timing = TimeSetUp(row);
    std::optional<double> instructions[2];
    if (row.countInstructions) {
      instructions[0] = Instructions(valgrind, kLibrary, index);
      instructions[1] = Instructions(valgrind, kFloor, index);
    }
    const std::optional<SystemCalls> calls[2] = {CountSystemCalls(strace, kLibrary, index),
                                                 CountSystemCalls(strace, kFloor, index)};
    const auto callText = [](const std::optional<SystemCalls>& c) {
      return c ? std::to_string(c->fileSystem) + " (" + std::to_string(c->fileSystem + c->other) + ")"
               : std::string("-");
    };
    std::optional<double> fileSystem[2];
    for (int side = 0; side < 2; ++side) {
      if (calls[side]) {
        fileSystem[side] = calls[side]->fileSystem;
      }
    }
    std::printf("%-26s %9.1f %9.1f %10s %10s %6s %9s %9s %6s   %.2f %.2f %.2f\n", row.name, timing.library.median * 1e6,
                timing.floor.median * 1e6, Count(instructions[0]).c_str(), Count(instructions[1]).c_str(),
                Ratio(instructions[0], instructions[1]).c_str(), callText(calls[0]).c_str(), callText(calls[1]).c_str(),
                Ratio(fileSystem[0], fileSystem[1]).c_str(), timing.ratio.min, timing.ratio.median, timing.ratio.max);
    if (calls[0] && calls[1]) {
      systemCallNames.emplace_back(std::string(row.name) + ", library", calls[0]->names);
      systemCallNames.emplace_back(std::string(row.name) + ", floor", calls[1]->names);
    }
    if (row.blankMegabytes > 0) {
      targets.push_back({std::string(row.name) + ": one set-up", timing.library.median, 0.1, "s"});
    } else if (row.foldersBefore > 0) {
      targets.push_back(
          {std::string(row.name) + ": file-system calls / floor's",
           fileSystem[0] && fileSystem[1] ? std::optional<double>(*fileSystem[0] / *fileSystem[1]) : std::nullopt, 1.1,
           "x"});
    } else {
      targets.push_back({std::string(row.name) + ": instructions / floor's",
                         instructions[0] && instructions[1] ? std::optional<double>(*instructions[0] / *instructions[1])
                                                            : std::nullopt,
                         1.25, "x"});
      targets.push_back({std::string(row.name) + ": time / floor's (median)", timing.ratio.median, 1.25, "x"});
    }
  }
  std::printf("\nSystem calls during one call, by name:\n");
  for (const auto& [side, names] : systemCallNames) {
    std::printf("  %-34s %s\n", side.c_str(), names.c_str());
  }

  std::printf("\nThe configuration reader alone against a strcspn split into the same entries, ns per byte\n");
  std::printf("(median over rounds); ratio: reader / split per round, min median max.\n\n");
  std::printf("%-26s %9s %9s %9s   %s\n", "", "bytes", "reader", "split", "ratio min median max");
  for (const int roots : {1000, 100000}) {
    const ReaderTiming timing = TimeReader(roots);
    const std::string name = std::to_string(roots) + " roots";
    std::printf("%-26s %9zu %9.3f %9.3f   %.2f %.2f %.2f\n", name.c_str(), timing.bytes, timing.library.median,
                timing.floor.median, timing.ratio.min, timing.ratio.median, timing.ratio.max);
    targets.push_back({"reader, " + name + ": per byte / split's (median)", timing.ratio.median, 1.2, "x"});
  }

  std::printf("\nTargets\n");
  for (const Target& target : targets) {
    const std::string value = target.value ? Ratio(target.value, 1.0, 3) : "-";
    std::printf("  %-58s %12s %-2s <= %.2f %-2s %s\n", target.what.c_str(), value.c_str(),
                target.value ? target.unit : "", target.limit, target.unit,
                !target.value                   ? "not measured"
                : *target.value <= target.limit ? "met"
                                                : "not met");
  }
  return 0;
}
