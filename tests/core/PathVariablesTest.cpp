#include <gtest/gtest.h>

#include "environment/PathVariables.h"

namespace {

using tov::ComposePathVariable;

TEST(ComposePathVariable, JoinsOneElementPerRoot) {
  struct Case {
    const char* name;
    tov::RuntimeRootList roots;
    std::string_view suffix;
    std::string expected;
  };
  const Case cases[] = {
      {"two roots, no suffix", {"D:\\Inst\\P", "E:\\Ext\\P"}, "", "V=D:\\Inst\\P;E:\\Ext\\P"},
      {"two roots with suffix",
       {"D:\\Inst\\P", "E:\\Ext\\P"},
       "\\code\\bin",
       "V=D:\\Inst\\P\\code\\bin;E:\\Ext\\P\\code\\bin"},
      {"one root, no separator", {"D:\\Inst\\P"}, "\\reffiles", "V=D:\\Inst\\P\\reffiles"},
      {"no roots removes", {}, "\\reffiles", "V="},
      {"root of 1020 characters", {std::string(1020, 'r')}, "\\code\\bin", "V=" + std::string(1020, 'r') + "\\co"},
      {"duplicates stay", {"A", "A"}, "", "V=A;A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComposePathVariable("V", c.roots, c.suffix), c.expected);
  }
}

TEST(ComposePathVariable, HasNoLimitOfItsOwn) {
  // 100 roots of 1023 characters: every element is whole and the text grows.
  const tov::RuntimeRootList roots(100, std::string(1023, 'x'));
  const std::string text = ComposePathVariable("ZELDllPath", roots, "\\code\\bin");
  EXPECT_EQ(text.size(), std::string("ZELDllPath=").size() + 100 * 1023 + 99);
  std::size_t start = text.find('=') + 1;
  for (std::size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1) {
    EXPECT_EQ(end - start, 1023u);
  }
}

}  // namespace
