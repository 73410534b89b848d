// tovhost run in a child process, as a person runs it, for the tool tests.
#ifndef TOVINITENV_TESTS_TOOLRUN_H
#define TOVINITENV_TESTS_TOOLRUN_H

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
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
nlohmann::json RunJson(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                       int expectedStatus);
nlohmann::json RunJson(const std::vector<std::string>& arguments, int expectedStatus);

/// `text` with every key ("{A}", "{root}") replaced by its value.
std::string Expand(std::string text, std::initializer_list<std::pair<std::string_view, std::string>> values);

/// The library's form of a narrow path, in the UTF-8 of the JSON.
std::string JsonPath(const std::filesystem::path& path);

/// The explanation of one variable in an --explain report.
const nlohmann::json& VariableOf(const nlohmann::json& report, const std::string& name);

/// The codes of an explanation's warnings, in order.
std::vector<std::string> WarningCodes(const nlohmann::json& explanation);

/// Whether an explanation warns with `code`.
bool HasWarning(const nlohmann::json& explanation, const std::string& code);

}  // namespace tovtest

#endif
