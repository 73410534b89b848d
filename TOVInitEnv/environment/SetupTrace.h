// The set-up's own trace, for support: turned on from the environment of the
// host process, it tells line by line what the set-up found and did there.
// Off (both variables undefined, the usual case) it costs one look at the
// environment natively, a lookup of each variable on Windows, and nothing else.
#ifndef TOVINITENV_ENVIRONMENT_SETUPTRACE_H
#define TOVINITENV_ENVIRONMENT_SETUPTRACE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConfigurationReader.h"
#include "Rules.h"
#include "RuntimeLayout.h"
#include "RuntimeRootList.h"
#include "SetupObserver.h"
#include "platform/Platform.h"
#include "platform/SearchTrace.h"

namespace tov {

/// "1" sends the trace to the debugger (standard error natively).
inline constexpr char kTraceVariable[] = "TOVINITENV_TRACE";
/// A file name appends the trace to that file in UTF-8 instead.
inline constexpr char kTraceFileVariable[] = "TOVINITENV_TRACEFILE";

/// A value as a trace line shows it: quoted, a control character as \xNN,
/// and a long one (a path variable of many roots) shortened in the middle on
/// whole characters, with its full length; "undefined" for none.
std::string ShownValue(const std::optional<std::string>& value);

/// A time as UTC, "2026-12-31T02:12:21Z", from seconds since 1970.
std::string UtcText(std::int64_t seconds);

class SetupTrace final : public SetupObserver {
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

  void PreparedEarlier() override;
  void SearchStep(const char* fileName, const platform::SearchStep& step) override;
  void Searched(const char* fileName, const platform::SearchResult& result) override;
  void Mode(bool keepExisting) override;
  void Layout(const RuntimeLayout* layout) override;
  RootObserver* Configuration(const std::string& path) override;
  void ConfigurationPiece(std::string_view piece) override;
  void ConfigurationNotRead(const platform::FileRead& why, const std::string& fallbackRoot) override;
  void Roots(const RuntimeRootList& roots) override;
  /// The variable's rule, its value before the call and now, and what the
  /// set-up did with it.
  void Decided(const WrittenVariable& variable, Rule rule) override;
  void Locale(bool threadLocale, const platform::LocaleId& locale) override;
  void LanguageName(const char* name) override;
  void SystemInit(std::string_view preferredLanguage) override;
  void Result(const char* call, std::int32_t result) override;

 private:
  // Counts the configuration's lines and records the line of each root.
  class RootLines final : public RootObserver {
   public:
    void Bytes(std::string_view piece);
    void Header(std::size_t length) override;
    void Root(std::size_t offset, std::size_t length, bool pieceOfLonger) override;
    /// The trace tells nothing of empty tokens.
    void EmptyTokens(std::size_t /*offset*/, std::string_view /*run*/, char /*before*/) override {}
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
  void NoteShadowedCopies(const char* fileName);

  platform::TraceOutput output_;
  std::string prefix_;
  std::vector<std::optional<std::string>> before_;  ///< the written variables' values at the start
  RootLines rootLines_;
  std::array<std::size_t, 5> actions_{};  ///< how many variables went each way, by Action
  const char* firstError_ = nullptr;      ///< the first cause of what the host will not get, by its finding code
  std::set<std::string> copiesTold_;      ///< the files whose every copy the trace has looked for
};

}  // namespace tov

#endif
