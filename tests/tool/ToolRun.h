// tovhost run in a child process, as a person runs it, for the tool tests.
#ifndef TOVINITENV_TESTS_TOOLRUN_H
#define TOVINITENV_TESTS_TOOLRUN_H

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tovtest {

struct ToolRun {
  int status = -1;
  std::string output;  ///< standard output
};

/// The tovhost beside the test program.
std::filesystem::path ToolBesideTests();

/// Runs the tovhost at `tool` with the process's environment as it stands,
/// and collects what it prints.
ToolRun RunTool(const std::filesystem::path& tool, const std::vector<std::string>& arguments);

/// Runs the tovhost beside the test program.
ToolRun RunTool(const std::vector<std::string>& arguments);

/// RunTool's output parsed as JSON, with the exit status expected.
nlohmann::json RunJson(const std::vector<std::string>& arguments, int expectedStatus);

/// The library's form of a narrow path, in the UTF-8 of the JSON.
std::string JsonPath(const std::filesystem::path& path);

/// The explanation of one variable in an --explain report.
const nlohmann::json& VariableOf(const nlohmann::json& report, const std::string& name);

/// The codes of an explanation's warnings, in order.
std::vector<std::string> WarningCodes(const nlohmann::json& explanation);

}  // namespace tovtest

#endif
