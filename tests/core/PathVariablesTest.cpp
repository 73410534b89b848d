#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/Limits.h"
#include "environment/PathVariables.h"

namespace {

using tov::ComposePathVariable;

tov::RuntimeRootList Repeated(std::size_t count, const std::string& entry) {
  tov::RuntimeRootList roots;
  for (std::size_t i = 0; i < count; ++i) {
    roots.push_back(entry);
  }
  return roots;
}

TEST(ComposePathVariable, JoinsOneElementPerRoot) {
  struct Case {
    const char* name;
    tov::RuntimeRootList roots;
    std::string_view suffix;
    std::string expected;
  };
  // Pieces on either side of the most bytes copied at once.
  const std::string a32(32, 'a'), b33(33, 'b'), c31(31, 'c'), s32(32, 's'), t33(33, 't');
  const Case cases[] = {
      {"short and long roots, short suffix",
       {a32, b33, c31},
       s32,
       "V=" + a32 + s32 + ";" + b33 + s32 + ";" + c31 + s32},
      {"long suffix", {a32, "r"}, t33, "V=" + a32 + t33 + ";r" + t33},
      {"empty roots", {"", ""}, "", "V=;"},
      {"two roots, no suffix", {"D:\\Inst\\P", "E:\\Ext\\P"}, "", "V=D:\\Inst\\P;E:\\Ext\\P"},
      {"two roots with suffix",
       {"D:\\Inst\\P", "E:\\Ext\\P"},
       "\\code\\bin",
       "V=D:\\Inst\\P\\code\\bin;E:\\Ext\\P\\code\\bin"},
      {"one root, no separator", {"D:\\Inst\\P"}, "\\reffiles", "V=D:\\Inst\\P\\reffiles"},
      {"no roots removes", {}, "\\reffiles", "V="},
      {"root of 1020 characters", {std::string(1020, 'r')}, "\\code\\bin", "V=" + std::string(1020, 'r') + "\\co"},
      {"an element cut before another",
       {std::string(1020, 'r'), "A"},
       "\\code\\bin",
       "V=" + std::string(1020, 'r') + "\\co;A\\code\\bin"},
      {"duplicates stay", {"A", "A"}, "", "V=A;A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComposePathVariable("V", c.roots, c.suffix), c.expected);
  }
}

TEST(ComposePathVariable, HasNoLimitOfItsOwn) {
  // 100 roots of 1023 characters: every element is whole and the text grows.
  const tov::RuntimeRootList roots = Repeated(100, std::string(1023, 'x'));
  const std::string text = ComposePathVariable("ZELDllPath", roots, "\\code\\bin");
  EXPECT_EQ(text.size(), std::string("ZELDllPath=").size() + 100 * 1023 + 99);
  std::size_t start = text.find('=') + 1;
  for (std::size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1) {
    EXPECT_EQ(end - start, 1023u);
  }
}

// Whether a path variable is assigned is decided from its length as it is
// composed, which stops at the environment's limit: the decision must agree
// with the value itself on both sides of the limit, for lists whose elements
// are whole and for lists whose elements are cut to 1023 characters.
TEST(AssignPathVariable, AssignsExactlyTheValuesTheEnvironmentHolds) {
  // ZELInstallPath of n entries of `width` characters is n * width + n - 1 long.
  const struct {
    std::size_t count;
    std::size_t width;
  } lists[] = {{327, 99}, {328, 99}, {32, 1023}, {33, 1023}, {1, 1023}, {16383, 1}, {16384, 1}};
  tov::PathVariableValue reused;  // one value for every row, as the library does
  for (const auto& list : lists) {
    const tov::RuntimeRootList roots = Repeated(list.count, std::string(list.width, 'r'));
    for (const tov::PathVariable& variable : tov::kPathVariables) {
      SCOPED_TRACE(std::to_string(list.count) + " x " + std::to_string(list.width) + ", " + std::string(variable.name));
      const std::string text = ComposePathVariable(variable.name, roots, variable.suffix);
      const std::string value = text.substr(text.find('=') + 1);
      tov::MemoryEnvironment environment;
      const bool fits = value.size() < tov::kEnvironmentValueLimit;
      EXPECT_EQ(tov::AssignPathVariable(environment, variable.name, roots, variable.suffix, false, reused),
                fits ? tov::Rule::kOneElementPerRoot : tov::Rule::kLongerThanEnvironment);
      EXPECT_EQ(environment.Lookup(variable.name.data()), fits ? std::optional<std::string>(value) : std::nullopt);
    }
  }
}

}  // namespace
