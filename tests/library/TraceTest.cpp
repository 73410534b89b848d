// The set-up's trace as a host process gets it: this test program is the host
// (not tovhost), and loads the library with the platform's loader for each
// row. The trace goes to a file, or to the debugger, which on Windows this
// program is to itself (a vectored exception handler sees the exception that
// OutputDebugString raises, as a debugger does) and natively is standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "SetupFixture.h"
#include "platform/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tovtest {
namespace {

constexpr char kTrace[] = "TOVINITENV_TRACE";
constexpr char kTraceFile[] = "TOVINITENV_TRACEFILE";
// Set for the child processes of the two-writer test.
constexpr char kChildRounds[] = "TOV_TRACE_TEST_CHILD_ROUNDS";
// The folder where the two children of TwoProcessesAppendWholeLines meet.
constexpr char kChildMeeting[] = "TOV_TRACE_TEST_CHILD_MEETING";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#if defined(_WIN32)
constexpr DWORD kDebugPrintException = 0x40010006;  // DBG_PRINTEXCEPTION_C

std::string* debugText = nullptr;

// OutputDebugString raises DBG_PRINTEXCEPTION_C with the text's length
// (terminator included) and the text, and goes on when nobody handles it.
LONG CALLBACK CatchDebugText(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (debugText != nullptr && record->ExceptionCode == kDebugPrintException && record->NumberParameters >= 2) {
    const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
    debugText->append(text, strnlen(text, length));
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// What the process writes to the debugger while it lives.
class DebugOutput {
 public:
  DebugOutput() : handler_(AddVectoredExceptionHandler(1, CatchDebugText)) { debugText = &text_; }
  ~DebugOutput() {
    debugText = nullptr;
    RemoveVectoredExceptionHandler(handler_);
  }
  DebugOutput(const DebugOutput&) = delete;
  DebugOutput& operator=(const DebugOutput&) = delete;
  std::string Text() const { return text_; }

 private:
  void* handler_;
  std::string text_;
};

#else
// What the process writes to standard error while it lives.
class DebugOutput {
 public:
  DebugOutput() : file_(directory_.Path() / "stderr") {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int descriptor = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(descriptor, STDERR_FILENO);
    ::close(descriptor);
  }
  ~DebugOutput() { Restore(); }
  DebugOutput(const DebugOutput&) = delete;
  DebugOutput& operator=(const DebugOutput&) = delete;
  std::string Text() {
    Restore();
    return ReadAll(file_);
  }

 private:
  void Restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }
  TemporaryDirectory directory_;
  fs::path file_;
  int saved_ = -1;
};

#endif

// A trace file's text, which is UTF-8, in the process's narrow character set
// (the ANSI code page on Windows), in which the test's own paths are.
std::string NarrowFromUtf8(const std::string& utf8) {
#if defined(_WIN32)
  if (utf8.empty()) {
    return utf8;
  }
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (size <= 0) {
    ADD_FAILURE() << "the trace file is not UTF-8";
    return std::string();
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  const std::optional<std::string> narrow = tov::platform::ToAnsiExact(wide);
  if (!narrow) {
    ADD_FAILURE() << "the trace holds a character the ANSI code page lacks";
    return std::string();
  }
  return *narrow;
#else
  return utf8;
#endif
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The environment without the two variables that turn the trace on.
std::map<std::string, std::string> EnvironmentWithoutTrace() {
  std::map<std::string, std::string> environment = EnvironmentSnapshot();
  environment.erase(kTrace);
  environment.erase(kTraceFile);
  return environment;
}

class TraceTest : public SetupFixture {
 protected:
  // Each row starts from the same environment: the library's variables
  // undefined but one that the set-up replaces.
  void ResetVariables() {
    for (const std::string& name : kLibraryVariables) {
      SetEnv(name, std::nullopt);
    }
    SetEnv("ZELFontPath", "old fonts");
  }

  // TOVCompInit in a fresh load of the library.
  static void CompInit() {
    TOVInitEnvLibrary library;
    EXPECT_EQ(library.CompInit(), 1);
    library.Unload();
  }

  // TOVCompInit of a fresh row traced to a file alone: the trace's bytes.
  std::string TracedCompInit() {
    const fs::path file = directory_.Path() / "trace.txt";
    SetEnv(kTrace, std::nullopt);
    SetEnv(kTraceFile, tovhost::NarrowPath(file));
    ResetVariables();
    CompInit();
    return ReadAll(file);
  }

  // The lines that name the host, its own folder, each root and each
  // variable with the value it has now.
  void ExpectTraceOfThisHost(const std::vector<std::string>& lines) {
    const fs::path executable = tovhost::ExecutablePath();
    // A header that tells this run apart from others appended to one file.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_search(
        lines.front(), std::regex(R"(\]: TOVCompInit\(\) at \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ, process \d+$)")))
        << lines.front();
    EXPECT_TRUE(HasLine(lines, "executable " + tovhost::NarrowPath(executable)));
    EXPECT_TRUE(HasLine(lines, "library " + tovhost::NarrowPath(LibraryBesideExecutable("TOVInitEnv"))));
#if defined(_WIN32)
    // The first place searched is this host's folder, not tovhost's.
    EXPECT_TRUE(
        HasLine(lines, "search KRENBrio.dll: executable's folder " + CorePath(executable.parent_path()) + ": absent"));
#endif
    EXPECT_TRUE(HasLine(lines, "search KRENBrio.dll: found at " + CorePath(tree_.bin / "KRENBrio.dll")));
    EXPECT_TRUE(HasLine(lines, "root 1 \"" + TwoRoots()[0] + "\", from line 2"));
    EXPECT_TRUE(HasLine(lines, "root 2 \"" + TwoRoots()[1] + "\", from line 3"));
    EXPECT_TRUE(HasLine(lines, "mode: assign"));
    // Each variable's own line names its value now and what the set-up did:
    // every one is assigned here but the default environment, removed.
    for (const std::string& name : kLibraryVariables) {
      const std::optional<std::string> now = GetEnv(name);
      const std::string after = now ? "after \"" + *now + "\"" : "after undefined";
      const std::string done = name == "ZELDefaultEnvironment" ? "; removed: " : "; assigned: ";
      const auto line = std::find_if(lines.begin(), lines.end(), [&name](const std::string& text) {
        return text.find("]: " + name + ": rule ") != std::string::npos;
      });
      ASSERT_NE(line, lines.end()) << name;
      EXPECT_NE(line->find(after + done), std::string::npos) << *line;
    }
    EXPECT_TRUE(
        HasLine(lines, "ZELFontPath: rule each root + \"\\resources\\fonts\", joined by \";\"; before \"old fonts\""));
#if defined(_WIN32)
    // KREN_USE_DEFAULT_LCID is "TRUE" here: the thread's locale, in hexadecimal.
    char locale[40];
    std::snprintf(locale, sizeof locale, "locale 0x%04lX, the thread's", static_cast<unsigned long>(GetThreadLocale()));
    EXPECT_TRUE(HasLine(lines, locale)) << locale;
#endif
    EXPECT_TRUE(HasLine(lines, "QUBSystemInit with sys.nls.core.preferredlang = "));
    // The summary last: every variable assigned here, but the default
    // environment, removed.
    EXPECT_NE(
        lines.back().find("]: summary: TOVCompInit() = 1, 21 assigned, 1 removed, 0 kept, 0 refused, 0 untouched; "
                          "first error: none"),
        std::string::npos)
        << lines.back();
  }

  InstallTree tree_ = TwoRootTree(true);
};

TEST_F(TraceTest, TracesWhereAskedAndChangesNothingElse) {
  SetSearchPath({tree_.bin});
  const fs::path folder = directory_.Path() / "traces";
  fs::create_directories(folder);
  const fs::path file = folder / "trace.txt";
  const fs::path missingFolder = folder / "missing";

  // A file that cannot be opened gives no trace, and one line to the
  // debugger that says so.
  enum class Expect { kFile, kDebugger, kNothing, kWhyNoTrace };
  struct Row {
    const char* name;
    std::optional<std::string> trace;
    std::optional<fs::path> traceFile;
    Expect expect;
  };
  const Row rows[] = {
    {"both undefined", std::nullopt, std::nullopt, Expect::kNothing},
    {"to a file, appended to what it holds", std::nullopt, file, Expect::kFile},
    {"to the debugger", "1", std::nullopt, Expect::kDebugger},
    {"TOVINITENV_TRACE=0", "0", std::nullopt, Expect::kNothing},
    {"the file is a directory", std::nullopt, folder, Expect::kWhyNoTrace},
    {"the file is in a missing folder", std::nullopt, missingFolder / "trace.txt", Expect::kWhyNoTrace},
#if !defined(_WIN32)
    {"the file cannot be written", std::nullopt, fs::path("/dev/full"), Expect::kNothing},
#endif
  };
  constexpr std::string_view kEarlierLine = "an earlier line\n";
  std::optional<std::map<std::string, std::string>> untraced;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetVariables();
    WriteFile(file, kEarlierLine);
    SetEnv(kTrace, row.trace);
    SetEnv(kTraceFile, row.traceFile ? std::optional<std::string>(tovhost::NarrowPath(*row.traceFile)) : std::nullopt);
    std::string debugText;
    {
      DebugOutput debugger;
      CompInit();
      debugText = debugger.Text();
    }
    const std::map<std::string, std::string> after = EnvironmentWithoutTrace();
    if (!untraced) {
      untraced = after;
    } else {
      EXPECT_EQ(after, *untraced) << "the environment differs from the untraced row's";
    }

    const std::string fileText = ReadAll(file);
    ASSERT_EQ(fileText.rfind(kEarlierLine, 0), 0u) << "the file was not appended to";
    const std::vector<std::string> fileLines = Lines(NarrowFromUtf8(fileText.substr(kEarlierLine.size())));
    const std::vector<std::string> debugLines = Lines(debugText);
    EXPECT_EQ(fileLines.empty(), row.expect != Expect::kFile) << fileText.substr(0, 400);
    if (row.expect == Expect::kWhyNoTrace) {
      ASSERT_EQ(debugLines.size(), 1u) << debugText.substr(0, 400);
      EXPECT_NE(debugLines[0].find("TOVCompInit(): no trace: the file TOVINITENV_TRACEFILE names, \"" +
                                   tovhost::NarrowPath(*row.traceFile) + "\", cannot be opened"),
                std::string::npos)
          << debugLines[0];
    } else {
      EXPECT_EQ(debugLines.empty(), row.expect != Expect::kDebugger) << debugText.substr(0, 400);
    }
    if (row.expect == Expect::kFile || row.expect == Expect::kDebugger) {
      ExpectTraceOfThisHost(row.expect == Expect::kFile ? fileLines : debugLines);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(missingFolder));
  }
}

// Each child leaves a folder named after its process in `meeting` and waits
// until the other's is there too, so that both write at the same time even
// when their parent is slow to start the second: under valgrind the parent
// runs many times slower than its children, which run without it, and the
// first child could otherwise finish before the second began.
bool MeetTheOtherChild(const fs::path& meeting) {
#if defined(_WIN32)
  const unsigned long process = GetCurrentProcessId();
#else
  const long process = static_cast<long>(::getpid());
#endif
  fs::create_directories(meeting / std::to_string(process));
  for (int wait = 0; wait < 6000; ++wait) {
    const auto arrived = std::distance(fs::directory_iterator(meeting), fs::directory_iterator());
    if (arrived >= 2) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Each place a search looks at is told on a line of its own: a "PATH" entry
// by its position and its text, quoted, with a control character as \xNN;
// one that is skipped with why.
TEST_F(TraceTest, EachPlaceSearchedIsToldOnALine) {
#if defined(_WIN32)
  const std::string separator = ";";
  const std::string missing = tovhost::NarrowPath(directory_.Path()) + "\\no\tsuch";
  const std::string shownMissing = tovhost::NarrowPath(directory_.Path()) + "\\no\\x09such";
#else
  const std::string separator = ":";
  const std::string missing = tovhost::NarrowPath(directory_.Path()) + "/no\tsuch";
  const std::string shownMissing = tovhost::NarrowPath(directory_.Path()) + "/no\\x09such";
#endif
  const std::string bin = tovhost::NarrowPath(tree_.bin);
  SetEnv("PATH", missing + separator + separator + "rel" + separator + bin);
  const std::vector<std::string> lines = Lines(NarrowFromUtf8(TracedCompInit()));
  for (const std::string& told :
       {"PATH entry 1 \"" + shownMissing + "\": absent", std::string("PATH entry 2 \"\": skipped: an empty entry"),
        std::string("PATH entry 3 \"rel\": skipped: a relative entry"), "PATH entry 4 \"" + bin + "\": found"}) {
    EXPECT_TRUE(HasLine(lines, "search KRENBrio.dll: " + told)) << told;
  }
}

// A copy of the anchor and the marker later on the search path, which the
// set-up never sees, is told as shadowed by the one used.
TEST_F(TraceTest, ShadowedCopiesOnTheSearchPathAreTold) {
  const InstallTree other = MakeInstallTree(directory_.Path() / "other", true, std::string("header\n"));
  SetSearchPath({tree_.bin, other.bin});
  const std::vector<std::string> lines = Lines(NarrowFromUtf8(TracedCompInit()));
  for (const char* library : {"KRENBrio.dll", "VorlanBrioInstall.dll"}) {
    SCOPED_TRACE(library);
    const std::string told = std::string("search ") + library +
                             ": 1 more on the search path, shadowed by the one used: " + CorePath(other.bin / library);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&told](const std::string& line) { return line.find(told) != std::string::npos; }),
              1)
        << told;
  }
  // The set-up itself still takes the first.
  EXPECT_TRUE(HasLine(lines, "search KRENBrio.dll: found at " + CorePath(tree_.bin / "KRENBrio.dll")));
}

#if !defined(_WIN32)
// A copy at a path that has no form the library takes (a folder named with a
// backslash) is told by its folder and the file's name.
TEST_F(TraceTest, AShadowedCopyWithoutALibraryFormIsToldByItsFolder) {
  const fs::path odd = directory_.Path() / "back\\slash";
  fs::create_directories(odd);
  Touch(odd / "KRENBrio.dll");
  SetSearchPath({tree_.bin, odd});
  const std::vector<std::string> lines = Lines(TracedCompInit());
  EXPECT_TRUE(HasLine(lines, "search KRENBrio.dll: 1 more on the search path, shadowed by the one used: " +
                                 tovhost::NarrowPath(odd) + "\\KRENBrio.dll"));
}
#endif

// Run by TwoProcessesAppendWholeLines in two child processes at once: the
// set-up, traced, in a fresh load of the library, round after round.
TEST_F(TraceTest, ChildSetsUpRoundAfterRound) {
  const std::optional<std::string> rounds = GetEnv(kChildRounds);
  const std::optional<std::string> meeting = GetEnv(kChildMeeting);
  if (!rounds || !meeting) {
    GTEST_SKIP() << "run as a child of TwoProcessesAppendWholeLines";
  }
  ASSERT_TRUE(MeetTheOtherChild(*meeting)) << "the other child did not start within a minute";
  for (int round = 0; round < std::atoi(rounds->c_str()); ++round) {
    ResetVariables();
    CompInit();
  }
}

// Starts this program again, running only ChildSetsUpRoundAfterRound.
class Child {
 public:
  Child() {
    const std::string filter = "--gtest_filter=TraceTest.ChildSetsUpRoundAfterRound";
#if defined(_WIN32)
    std::wstring commandLine = L"\"" + tovhost::ExecutablePath().wstring() + L"\" " + fs::path(filter).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process_) != 0;
#else
    const std::string executable = tovhost::ExecutablePath().string();
    process_ = ::fork();
    if (process_ == 0) {
      ::execl(executable.c_str(), executable.c_str(), filter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    started_ = process_ > 0;
#endif
  }
  // The child's exit status once it has ended.
  int Wait() {
    if (!started_) {
      return -1;
    }
#if defined(_WIN32)
    WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    return static_cast<int>(code);
#else
    int status = 0;
    ::waitpid(process_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  }

 private:
  bool started_ = false;
#if defined(_WIN32)
  PROCESS_INFORMATION process_{};
#else
  pid_t process_ = -1;
#endif
};

TEST_F(TraceTest, TwoProcessesAppendWholeLines) {
  SetSearchPath({tree_.bin});
  const fs::path file = directory_.Path() / "trace.txt";
  SetEnv(kTraceFile, tovhost::NarrowPath(file));

  // The lines of one traced call, from this process.
  ResetVariables();
  CompInit();
  const std::size_t linesPerCall = Lines(ReadAll(file)).size();
  fs::remove(file);
  ASSERT_GT(linesPerCall, 40u);

  constexpr int kRounds = 60;
  SetEnv(kChildRounds, std::to_string(kRounds));
  SetEnv(kChildMeeting, tovhost::NarrowPath(directory_.Path() / "meeting"));
  // The children find the system's temporary folder as this program did.
  const auto temp = guard_.Saved().find("TEMP");
  SetEnv("TEMP", temp == guard_.Saved().end() ? std::nullopt : std::optional<std::string>(temp->second));
  Child first;
  Child second;
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);

  // Every line is one of a process's own, whole: its prefix once, at its
  // start, and each process has all of its lines.
  std::map<std::string, std::size_t> linesOf;
  std::size_t switches = 0;
  std::string last;
  for (const std::string& line : Lines(ReadAll(file))) {
    const std::size_t end = line.find("]: ");
    ASSERT_TRUE(line.rfind("TOVInitEnv[", 0) == 0 && end != std::string::npos) << line;
    ASSERT_EQ(line.find("TOVInitEnv[", 1), std::string::npos) << line;
    const std::string process = line.substr(0, end);
    switches += !last.empty() && process != last ? 1 : 0;
    last = process;
    ++linesOf[process];
  }
  ASSERT_EQ(linesOf.size(), 2u);
  for (const auto& [process, count] : linesOf) {
    EXPECT_EQ(count, kRounds * linesPerCall) << process;
  }
  // The two wrote at the same time, or the test shows nothing.
  EXPECT_GT(switches, 1u);
}

}  // namespace
}  // namespace tovtest
