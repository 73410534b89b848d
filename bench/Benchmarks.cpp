// What the native start-up costs against floors that share no code with the
// library:
// - first, the floor checked against the library on the edges of the rules
//   (FloorCheck.cpp); a difference ends the program;
// - one TOVInitializeEnvironment against the floor set-up of Floor.cpp, each
//   called once per fresh load of its shared object, in interleaved rounds;
//   after every call both sides' 22 variables are compared, and the program
//   fails when they differ. Beside the times, the instructions of one call
//   (callgrind, collecting inside TovBenchTimedCall only) and the system calls
//   made during one call (strace, between two marks the program writes);
// - the configuration reader alone against a strcspn split of the same bytes
//   into the same entries, per byte.
// Each row ends with the per-round time ratio (min, median, max); the targets
// follow, each met or not met. A target not met does not fail the program;
// a floor that costs more than the library does (exit status 1), since then
// the floor does more than the job needs and bounds nothing.
//
// The set-up rows run in an environment of exactly PATH, HOME and TEMP, in
// that order, whatever the caller's holds: every getenv and setenv scans it.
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

#include "FloorCheck.h"
#include "LibraryReader.h"
#include "SetUpCalls.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Call;
using bench::CallOnce;
using bench::Describe;
using bench::Fail;
using bench::Installation;
using bench::InstallationPlan;
using bench::kFloor;
using bench::kLibrary;
using bench::kVariables;
using bench::Side;
using bench::Snapshot;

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
  double instructionTarget;  // library / floor, at most
};
constexpr Row kRows[] = {
    {"2 roots", 2, 0, 0, true, 1.2},
    {"200 roots", 200, 0, 0, true, 1.2},
    {"10000 roots", 10000, 0, 0, true, 1.25},
    {"2 roots, 100 folders first", 2, 100, 0, true, 1.25},
    // Under callgrind, writing and reading 100 MB takes minutes: timed only.
    {"100 MB of blank lines", 0, 0, 100, false, 0},
};
constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));

// The installation of a row: its roots, or a header and blank lines.
InstallationPlan PlanOf(const Row& row) {
  InstallationPlan plan;
  plan.configuration = row.blankMegabytes > 0 ? "TOVInitEnv roots\n" : Configuration(row.roots);
  plan.blankMegabytes = row.blankMegabytes;
  plan.foldersBefore = row.foldersBefore;
  return plan;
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
  const Installation installation(PlanOf(row));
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

// "floor <= library" of one row: the floor's cost against the library's, by
// instructions where they are counted, else by time (floor / library, the
// median of the per-round ratios, against 1). Not met means the floor does
// more than the job needs: the program fails.
struct FloorCheck {
  std::string what;
  std::optional<double> floor;
  std::optional<double> library;
  int digits;
  bool Measured() const { return floor && library; }
  bool Met() const { return !Measured() || *floor <= *library; }
};

int Once(const char* sideName, int row) {
  const Side& side = std::strcmp(sideName, "floor") == 0 ? kFloor : kLibrary;
  const Installation installation(PlanOf(kRows[row]));
  // Warm (the C library's environment and the file's pages), and not counted:
  // the figures are those of the one call after it.
  CallOnce(side, false, false);
  CallOnce(side, true);
  return 0;
}

}  // namespace

//   tov_bench                     the check of the floor, the rows, the reader, the targets
//   tov_bench --check             the check of the floor only
//   tov_bench --once <side> <row> one warm call and one measured call (for the tools)
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
    bench::UseOwnEnvironment();
    const int row = std::atoi(argv[3]);
    return row >= 0 && row < kRowCount ? Once(argv[2], row) : 2;
  }
  // The tools are found on the caller's PATH, before the environment is the
  // benchmark's own.
  const std::optional<std::string> valgrind = FindProgram("valgrind");
  const std::optional<std::string> strace = FindProgram("strace");
  bench::UseOwnEnvironment();
  const int failedChecks = bench::CheckFloor();
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) {
    return failedChecks == 0 ? 0 : 1;
  }
  if (failedChecks > 0) {
    Fail("the floor leaves other variables than the library on the edges of the rules");
  }
  std::printf("The floor leaves the library's variables on the edges of the rules (bench/FloorCheck.cpp).\n\n");
  std::vector<Target> targets;
  std::vector<FloorCheck> floorChecks;

  std::printf("One set-up (TOVInitializeEnvironment) against the floor set-up, each once per load.\n");
  std::printf("Times: median us per call over rounds; instructions: callgrind, one call; system calls: strace,\n");
  std::printf("one call, file-system (all); ratio: library / floor per round, min median max.\n\n");
  std::printf("%-28s %9s %9s %10s %10s %6s %9s %9s %6s   %s\n", "", "library", "floor", "lib instr", "floor instr",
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
    std::printf("%-28s %9.1f %9.1f %10s %10s %6s %9s %9s %6s   %.2f %.2f %.2f\n", row.name, timing.library.median * 1e6,
                timing.floor.median * 1e6, Count(instructions[0]).c_str(), Count(instructions[1]).c_str(),
                Ratio(instructions[0], instructions[1]).c_str(), callText(calls[0]).c_str(), callText(calls[1]).c_str(),
                Ratio(fileSystem[0], fileSystem[1]).c_str(), timing.ratio.min, timing.ratio.median, timing.ratio.max);
    if (calls[0] && calls[1]) {
      systemCallNames.emplace_back(std::string(row.name) + ", library", calls[0]->names);
      systemCallNames.emplace_back(std::string(row.name) + ", floor", calls[1]->names);
    }
    if (row.countInstructions) {
      targets.push_back({std::string(row.name) + ": instructions / floor's",
                         instructions[0] && instructions[1] ? std::optional<double>(*instructions[0] / *instructions[1])
                                                            : std::nullopt,
                         row.instructionTarget, "x"});
      floorChecks.push_back(
          {std::string(row.name) + ": floor <= library, instructions", instructions[1], instructions[0], 0});
    } else {
      floorChecks.push_back(
          {std::string(row.name) + ": floor <= library, time ratio (median)", 1.0 / timing.ratio.median, 1.0, 2});
    }
    if (row.blankMegabytes > 0) {
      targets.push_back({std::string(row.name) + ": one set-up (median)", timing.library.median * 1e3, 100, "ms"});
    } else if (row.foldersBefore == 0) {
      targets.push_back({std::string(row.name) + ": time / floor's (median)", timing.ratio.median, 1.25, "x"});
    }
  }
  std::printf("\nSystem calls during one call, by name:\n");
  for (const auto& [side, names] : systemCallNames) {
    std::printf("  %-36s %s\n", side.c_str(), names.c_str());
  }

  std::printf("\nThe configuration reader alone against a strcspn split into the same entries, ns per byte\n");
  std::printf("(median over rounds); ratio: reader / split per round, min median max.\n\n");
  std::printf("%-28s %9s %9s %9s   %s\n", "", "bytes", "reader", "split", "ratio min median max");
  for (const int roots : {1000, 100000}) {
    const ReaderTiming timing = TimeReader(roots);
    const std::string name = std::to_string(roots) + " roots";
    std::printf("%-28s %9zu %9.3f %9.3f   %.2f %.2f %.2f\n", name.c_str(), timing.bytes, timing.library.median,
                timing.floor.median, timing.ratio.min, timing.ratio.median, timing.ratio.max);
    targets.push_back({"reader, " + name + ": per byte / split's (median)", timing.ratio.median, 1.2, "x"});
  }

  std::printf("\nTargets\n");
  for (const Target& target : targets) {
    const std::string value = target.value ? Ratio(target.value, 1.0, 3) : "-";
    std::printf("  %-60s %12s %-2s <= %.2f %-2s %s\n", target.what.c_str(), value.c_str(),
                target.value ? target.unit : "", target.limit, target.unit,
                !target.value                   ? "not measured"
                : *target.value <= target.limit ? "met"
                                                : "not met");
  }
  bool floorsHold = true;
  std::printf("\nFloors (not met fails the program: the floor does more than the job needs)\n");
  for (const FloorCheck& check : floorChecks) {
    floorsHold = floorsHold && check.Met();
    std::printf("  %-60s %12s    <= %-9s %s\n", check.what.c_str(), Ratio(check.floor, 1.0, check.digits).c_str(),
                Ratio(check.library, 1.0, check.digits).c_str(),
                !check.Measured() ? "not measured"
                : check.Met()     ? "met"
                                  : "not met");
  }
  if (!floorsHold) {
    std::fprintf(stderr, "tov_bench: a floor costs more than the library: it does more than the job needs\n");
    return 1;
  }
  return 0;
}
