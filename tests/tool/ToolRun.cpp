/*
 * Starts the tool in a child process, gathers its standard output through a pipe, and hands exit
 * status and text back as a ToolRun. The shorter overloads fill in the tool beside the test
 * program and forward to the full ones. RunJson builds on RunTool and parses the text, and the
 * remaining helpers read the parsed report or prepare text to compare with it. A wrong status,
 * unparsable output or an absent variable is recorded as a non-fatal test failure, so the calling
 * test goes on with whatever value it gets.
 */
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "TestSupport.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tovtest {
namespace {

#if defined(_WIN32)
const char* const kToolName = "tovhost.exe";
#else
const char* const kToolName = "tovhost";
#endif

}  // namespace

fs::path ToolBesideTests() { return tovhost::ExecutableDirectory() / kToolName; }

ToolRun RunTool(const std::vector<std::string>& arguments) { return RunTool(ToolBesideTests(), arguments); }

ToolRun RunTool(const fs::path& tool, const std::vector<std::string>& arguments) {
  // Starts as status -1 with no output, which is what the caller sees when the pipe or, on
  // Windows, the process cannot be created.
  ToolRun run;
#if defined(_WIN32)
  std::wstring commandLine = L"\"" + tool.wstring() + L"\"";
  for (const std::string& argument : arguments) {
    commandLine += L" \"" + fs::path(argument).wstring() + L"\"";
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, &inherit, 0) == 0) {
    return run;
  }
  // The child needs the write end alone; the read end stays with this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The parent's copy must go before reading: while it is open the pipe never reports its end and
  // the loop below would hang.
  CloseHandle(writeEnd);
  if (started != 0) {
    char buffer[4096];
    DWORD got = 0;
    // Drains the pipe before waiting for the process, since a child that fills the pipe blocks
    // until someone reads.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
      run.output.append(buffer, got);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readEnd);
#else
  std::string command = "'" + tool.string() + "'";
  for (const std::string& argument : arguments) {
    command += " '" + argument + "'";
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  // A child ended by a signal has no exit status and counts as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return run;
}

nlohmann::json RunJson(const std::vector<std::string>& arguments, int expectedStatus) {
  return RunJson(ToolBesideTests(), arguments, expectedStatus);
}

nlohmann::json RunJson(const fs::path& tool, const std::vector<std::string>& arguments, int expectedStatus) {
  const ToolRun run = RunTool(tool, arguments);
  EXPECT_EQ(run.status, expectedStatus) << run.output;
  // With exceptions off, malformed text gives a discarded value, which the next check reports
  // together with the raw output.
  nlohmann::json parsed = nlohmann::json::parse(run.output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << run.output;
  return parsed;
}

std::string Expand(std::string text, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  for (const auto& [key, value] : values) {
    // Resumes behind the inserted value, so a value that contains its own key is not expanded
    // again. Pairs are applied in order, so a later key is also replaced inside earlier values.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

std::string JsonPath(const fs::path& path) {
#if defined(_WIN32)
  return fs::path(path).make_preferred().u8string();
#else
  return CorePath(path);
#endif
}

const nlohmann::json& VariableOf(const nlohmann::json& report, const std::string& name) {
  for (const nlohmann::json& variable : report["explanation"]["variables"]) {
    if (variable["name"] == name) {
      return variable;
    }
  }
  // Static because a reference is returned; a found variable likewise refers into `report`, which
  // must outlive it.
  static const nlohmann::json none;
  ADD_FAILURE() << "no variable " << name;
  return none;
}

std::vector<std::string> WarningCodes(const nlohmann::json& explanation) {
  std::vector<std::string> codes;
  for (const nlohmann::json& warning : explanation["warnings"]) {
    codes.push_back(warning["code"].get<std::string>());
  }
  return codes;
}

bool HasWarning(const nlohmann::json& explanation, const std::string& code) {
  const std::vector<std::string> codes = WarningCodes(explanation);
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace tovtest
