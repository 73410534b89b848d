// The set-up's own trace, for support: turned on from the environment of the
// host process, it tells line by line what the set-up found and did there.
// Off (both variables undefined, the usual case) it costs one look at the
// environment natively, a lookup of each variable on Windows, and nothing else.
#ifndef TOVINITENV_ENVIRONMENT_SETUPTRACE_H
#define TOVINITENV_ENVIRONMENT_SETUPTRACE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConfigurationReader.h"
#include "RuntimeLayout.h"
#include "RuntimeRootList.h"
#include "platform/Platform.h"
#include "platform/SearchTrace.h"

namespace tov {

/// "1" sends the trace to the debugger (standard error natively).
inline constexpr char kTraceVariable[] = "TOVINITENV_TRACE";
/// A file name appends the trace to that file in UTF-8 instead.
inline constexpr char kTraceFileVariable[] = "TOVINITENV_TRACEFILE";

class SetupTrace {
 public:
  /// The trace that the two variables ask for, its first lines written (the
  /// library, the executable, what the set-up reads); nothing when neither
  /// asks for one, or when the file asked for cannot be opened.
  static std::unique_ptr<SetupTrace> Open(const char* call);

  SetupTrace(const SetupTrace&) = delete;
  SetupTrace& operator=(const SetupTrace&) = delete;
  ~SetupTrace() = default;

  /// A line of its own.
  void Note(std::string_view text);

  /// Told of each place the search for `fileName` looks at.
  platform::SearchTrace Search(const char* fileName);
  /// The answer of that search.
  void Searched(const char* fileName, const platform::SearchResult& result);

  /// The layout derived from the anchor's path; null when none could be.
  void Layout(const RuntimeLayout* layout);
  /// Reading the configuration begins; the reader tells the observer where
  /// each root lies, and each piece read is shown here first, to count lines.
  RootObserver* Configuration(const std::string& path);
  void ConfigurationPiece(std::string_view piece);
  void ConfigurationUnreadable(const std::string& fallbackRoot);
  void Roots(const RuntimeRootList& roots);

  /// Whether defined variables are kept (the install marker is absent).
  void Mode(bool keepExisting);
  /// Records an assignment the set-up made, and whether it was accepted.
  void Assigned(std::string_view text, bool accepted);
  /// The mode, then every variable the set-up writes: its rule, its value
  /// before the call and now, and what the set-up did with it.
  void Variables();

  /// The locale the language is taken from, its language's English name
  /// (null when it has none) and the call of the system layer.
  void Locale(bool threadLocale, const platform::LocaleId& locale);
  void LanguageName(const char* name);
  void SystemInit(std::string_view preferredLanguage);

  void Result(const char* call, std::int32_t result);

 private:
  // Counts the configuration's lines and records the line of each root.
  class RootLines final : public RootObserver {
   public:
    void Bytes(std::string_view piece);
    void Header(std::size_t length) override;
    void Root(std::size_t offset, std::size_t length, bool pieceOfLonger) override;
    void EmptyToken(std::size_t /*offset*/) override {}
    void Stopped(std::size_t offset) override;
    void ByteBoundReached(std::size_t offset) override;

    SetupTrace* trace = nullptr;
    std::vector<std::pair<std::size_t, bool>> roots;  ///< the line of each root, and whether it is a piece

   private:
    std::size_t LineOf(std::size_t offset);
    std::vector<std::size_t> lineEnds_;  ///< offsets of the line ends not yet passed
    std::size_t passed_ = 0;             ///< line ends before the last offset asked about
    std::size_t next_ = 0;               ///< the first of lineEnds_ not yet passed
    std::size_t seen_ = 0;               ///< bytes shown so far
    bool afterCarriageReturn_ = false;
  };

  SetupTrace() = default;

  platform::TraceOutput output_;
  std::string prefix_;
  std::vector<std::optional<std::string>> before_;  ///< the written variables' values at the start
  std::vector<std::pair<std::string, bool>> assigned_;
  std::optional<bool> keepExisting_;
  RootLines rootLines_;
};

/// The library search, told to the trace when there is one.
platform::SearchResult SearchLibrary(const char* fileName, SetupTrace* trace);

/// The environment of a traced set-up: every assignment is recorded in the
/// trace with its result, and otherwise passed through as it is.
class TracedEnvironment final : public platform::Environment {
 public:
  TracedEnvironment(platform::Environment& environment, SetupTrace& trace) : environment_(environment), trace_(trace) {}

  std::optional<std::string> Lookup(const char* name) const override { return environment_.Lookup(name); }
  bool IsDefined(const char* name) const override { return environment_.IsDefined(name); }
  std::optional<std::string> LookupPath(const char* name) const override { return environment_.LookupPath(name); }
  bool Assign(const char* text) override { return Assign(text, std::char_traits<char>::length(text)); }
  bool Assign(const char* text, std::size_t length) override {
    const bool accepted = environment_.Assign(text, length);
    trace_.Assigned({text, length}, accepted);
    return accepted;
  }

 private:
  platform::Environment& environment_;
  SetupTrace& trace_;
};

}  // namespace tov

#endif
