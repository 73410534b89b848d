#include "FloorCheck.h"

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "SetUpCalls.h"

namespace bench {

namespace {

constexpr char kHeader[] = "TOVInitEnv roots\n";
// The longest value the environment holds, and how much of a configuration
// is read.
constexpr std::size_t kValueLimit = 32766;
constexpr std::size_t kReadLimit = std::size_t{1} << 20;
constexpr std::size_t kPiece = 65536;
// "\code\bin", the suffix of ZELDllPath.
constexpr std::size_t kDllSuffix = 9;

// A configuration whose roots make a path variable with a suffix of
// `suffix` bytes exactly `length` bytes long: each entry is the root, "\P"
// and the suffix, the entries joined by ";". Roots of 100 bytes, the last one
// of what remains.
std::string ConfigurationForLength(std::size_t length, std::size_t suffix) {
  std::string bytes = kHeader;
  std::size_t made = 0;
  for (int index = 0; made < length; ++index) {
    const std::size_t separator = index > 0 ? 1 : 0;
    const std::size_t remaining = length - made - separator - 2 - suffix;
    const std::size_t root = remaining > 300 ? 100 : remaining;
    std::string name = "D:\\Root" + std::to_string(index) + "\\";
    name.resize(root, 'x');
    bytes += name + "\n";
    made += separator + root + 2 + suffix;
  }
  return bytes;
}

// The header and line ends up to `offset`, then `rest`.
std::string BlankUpTo(std::size_t offset, const std::string& rest) {
  std::string bytes = kHeader;
  bytes.resize(offset, '\n');
  return bytes + rest;
}

InstallationPlan Configured(std::string configuration) {
  InstallationPlan plan;
  plan.configuration = std::move(configuration);
  return plan;
}

InstallationPlan BehindDecoy(Decoy decoy) {
  InstallationPlan plan = Configured(std::string(kHeader) + "D:\\Real\n");
  plan.decoy = decoy;
  return plan;
}

// What the case is there to show, on the library's side, for ZELInstallPath
// and ZELDllPath: the length of the value assigned, or one of these.
constexpr long kRemoved = -1;  // undefined
constexpr long kAny = -2;      // the case is not about this variable
constexpr long kKept = -3;     // still what it held before the call
// What the path variables hold before each call: a set-up that neither
// assigns nor removes one leaves this.
constexpr char kBefore[] = "before";

struct Case {
  const char* name;
  InstallationPlan plan;
  long installPath;
  long dllPath;
};

Case MakeCase(const char* name, InstallationPlan plan, long installPath, long dllPath) {
  return {name, std::move(plan), installPath, dllPath};
}

bool Shows(long expected, const std::optional<std::string>& value) {
  switch (expected) {
    case kAny:
      return true;
    case kRemoved:
      return !value;
    case kKept:
      return value == std::string(kBefore);
    default:
      return value && static_cast<long>(value->size()) == expected;
  }
}

// The length of a path variable made of these roots with a suffix of
// `suffix` bytes.
long PathLength(std::initializer_list<const char*> roots, std::size_t suffix) {
  std::size_t length = roots.size() - 1;
  for (const char* root : roots) {
    length += std::string(root).size() + 2 + suffix;
  }
  return static_cast<long>(length);
}

}  // namespace

int CheckFloor() {
  const long limit = static_cast<long>(kValueLimit);
  const Case cases[] = {
      MakeCase("install path of the longest value", Configured(ConfigurationForLength(kValueLimit, 0)), limit, kKept),
      MakeCase("install path one byte longer", Configured(ConfigurationForLength(kValueLimit + 1, 0)), kKept, kKept),
      MakeCase("ZELDllPath of the longest value", Configured(ConfigurationForLength(kValueLimit, kDllSuffix)), kAny,
               limit),
      MakeCase("ZELDllPath one byte longer", Configured(ConfigurationForLength(kValueLimit + 1, kDllSuffix)), kAny,
               kKept),
      MakeCase("a root across two reads", Configured(BlankUpTo(kPiece - 4, "D:\\Across\nD:\\B\n")),
               PathLength({"D:\\Across", "D:\\B"}, 0), PathLength({"D:\\Across", "D:\\B"}, kDllSuffix)),
      MakeCase("blank lines, and a last line without its end",
               Configured(std::string(kHeader) + "\n\nD:\\A\n\n\n\nD:\\B"), PathLength({"D:\\A", "D:\\B"}, 0),
               PathLength({"D:\\A", "D:\\B"}, kDllSuffix)),
      MakeCase("only a header", Configured(kHeader), kRemoved, kRemoved),
      MakeCase("a header without its line end", Configured("TOVInitEnv roots"), kRemoved, kRemoved),
      MakeCase("a root that ends where reading stops", Configured(BlankUpTo(kReadLimit - 5, "D:\\L\n")),
               PathLength({"D:\\L"}, 0), PathLength({"D:\\L"}, kDllSuffix)),
      MakeCase("a root across where reading stops", Configured(BlankUpTo(kReadLimit - 2, "D:\\L\n")), kRemoved,
               kRemoved),
      MakeCase("a last line without its end where reading stops", Configured(BlankUpTo(kReadLimit - 4, "D:\\L")),
               kRemoved, kRemoved),
      MakeCase("a root after the read limit", Configured(BlankUpTo(kReadLimit, "D:\\L\n")), kRemoved, kRemoved),
      MakeCase("a relative PATH entry first", BehindDecoy(Decoy::kRelativeEntry), PathLength({"D:\\Real"}, 0), kAny),
      MakeCase("directories named like the libraries first", BehindDecoy(Decoy::kDirectoriesAsFiles),
               PathLength({"D:\\Real"}, 0), kAny),
  };
  int failed = 0;
  for (const Case& c : cases) {
    const Installation installation(c.plan);
    const Call library = CallOnce(kLibrary, false, false, kBefore);
    const Call floor = CallOnce(kFloor, false, false, kBefore);
    std::string problems;
    for (std::size_t i = 0; i < kVariableCount; ++i) {
      if (floor.variables[i] != library.variables[i]) {
        problems += std::string("\n  ") + kVariables[i] + ": library " + Describe(library.variables[i]) + ", floor " +
                    Describe(floor.variables[i]);
      }
    }
    const long expected[2] = {c.installPath, c.dllPath};
    for (std::size_t v = 0; v < 2; ++v) {
      if (!Shows(expected[v], library.variables[v])) {
        problems += std::string("\n  the library leaves ") + kVariables[v] + " " + Describe(library.variables[v]) +
                    ": the case shows nothing";
      }
    }
    if (!problems.empty()) {
      ++failed;
      std::fprintf(stderr, "tov_bench: floor check \"%s\":%s\n", c.name, problems.c_str());
    }
  }
  return failed;
}

}  // namespace bench
