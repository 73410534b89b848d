/*
 * Turns the events of a set-up into lines of text, for a file or the debugger, when the
 * environment asks for them. Open decides whether there is a trace, notes the state of the process
 * and remembers the written variables' values before the set-up changes them. From then on the
 * set-up drives the observer methods, whose text goes out through Note. RootLines works beside the
 * configuration reader: it sees the raw bytes first and the root offsets after, which lets Roots
 * name the line a root came from. Decided and ConfigurationNotRead also gather the counts and the
 * first error that Result sums up at the end.
 */
#include "SetupTrace.h"

#include <chrono>
#include <type_traits>

#include "EnvironmentInitializer.h"
#include "LibrarySearch.h"
#include "TOVInitEnv.h"

namespace tov {
namespace {

#define TOV_TRACE_TEXT(x) #x
// The second macro is needed because # does not expand its operand: passing the version macros
// through here replaces them by their numbers before TOV_TRACE_TEXT quotes them. The pieces then
// join as adjacent literals, so 1, 2, 3 gives "1.2.3".
#define TOV_TRACE_VERSION(major, minor, patch) TOV_TRACE_TEXT(major) "." TOV_TRACE_TEXT(minor) "." TOV_TRACE_TEXT(patch)
constexpr char kVersion[] =
    TOV_TRACE_VERSION(TOVINITENV_VERSION_MAJOR, TOVINITENV_VERSION_MINOR, TOVINITENV_VERSION_PATCH);
#undef TOV_TRACE_VERSION
#undef TOV_TRACE_TEXT

// `value` in upper-case hexadecimal, at least `width` digits. Written out
// here: the C library's formatted printing would link the whole of mingw-w64's
// printf into the DLL (about 70 KB, and five more imports).
std::string Hex(unsigned long value, std::size_t width) {
  std::string digits;
  // Tests after the first digit, so zero still gives "0". Digits come out lowest first and go in
  // at the front; once the value is used up, further rounds add leading zeros. Hex(0x409, 4)
  // yields 9, 0, 4 and then a 0: "0409".
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0 || digits.size() < width);
  return digits;
}

// A value as one line can hold it: quoted, a control character as \xNN.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Plain char may be signed. Without the cast a byte from 0x80 up could compare as negative,
    // fall below 0x20 and be escaped; as it is, such bytes of narrow text pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\x" + Hex(byte, 2);
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Bytes shown from each end of a long value. ShownValue shortens a value when it is longer than
// three times this, 240 bytes, so the two ends cannot overlap.
constexpr std::size_t kShownEnds = 80;

}  // namespace

std::string ShownValue(const std::optional<std::string>& value) {
  if (!value) {
    return "undefined";
  }
  if (value->size() <= 3 * kShownEnds) {
    return Quoted(*value);
  }
  const platform::NarrowEncoding encoding = platform::AnsiEncoding();
  const std::string_view text = *value;
  const std::size_t head = WholeCharacterPrefix(encoding, text, kShownEnds);
  // The start of the tail is also measured from the front, because in a double-byte code page
  // character boundaries can be told only by scanning forward. With single-byte characters, a
  // value of 300 bytes shows bytes 0 to 79 and everything from 220 on.
  const std::size_t tail = WholeCharacterPrefix(encoding, text, text.size() - kShownEnds);
  return Quoted(text.substr(0, head)) + " ... " + Quoted(text.substr(tail)) + " (" + std::to_string(text.size()) +
         " characters)";
}

// The civil date of a count of days, as the proleptic Gregorian calendar has
// it.
std::string UtcText(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates towards zero, so a time before 1970 leaves a negative rest; borrowing a day
  // puts it back into 0 to 86399. For -1 second this gives day -1 and rest 86399, which is
  // 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counting years from 1 March puts the leap day at the end of the year, so the month arithmetic
  // below need not know about leap years.
  days += 719468;  // from 0000-03-01
  // An era is 400 years, 146097 days, after which the calendar repeats. Taking off 146096 first
  // makes the division round down for negative days: day -1 falls in era -1, not era 0.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days so that dividing by 365 gives a year from 0 to 399. The last term
  // matters on the era's final day, 146096: with it the sum is 145999 and the year 399, without it
  // 146000 and a year 400 that does not exist.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, month lengths repeat in runs of five that add up to 153 days, which this
  // formula and its inverse in the next line rely on. For 1970-01-01 the day of the year is 306,
  // which gives month 10 from March and day 1, hence January.
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  // January and February close the year that began the March before, so they belong to the next
  // calendar year: year 369 of era 4 becomes 369 + 1600 + 1 = 1970.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const auto two = [](std::int64_t n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return std::to_string(year) + "-" + two(month) + "-" + two(day) + "T" + two(rest / 3600) + ":" + two(rest / 60 % 60) +
         ":" + two(rest % 60) + "Z";
}

namespace {

std::string Value(const std::optional<std::string>& value) { return ShownValue(value); }

// The finding tovhost names for a set-up that ends so, or nothing.
const char* ErrorOf(Rule rule, const WrittenVariable& variable) {
  // A null result means that the rule is no error for this variable. A value that is too long or
  // refused counts only for a path variable; the same rule on another kind still appears in its
  // own line and in the counts.
  switch (rule) {
    case Rule::kTempUndefined:
    case Rule::kAnchorNotUsable:
      return TextOf(rule).code;
    case Rule::kEmptyRootList:
      return "noRoots";
    case Rule::kLongerThanEnvironment:
    case Rule::kRefusedByEnvironment:
      return variable.kind == VariableKind::kPathVariable ? "pathVariableRefused" : nullptr;
    default:
      break;
  }
  return nullptr;
}

// How the variable gets its value, from the table of written variables.
std::string ValueRuleOf(const WrittenVariable& variable) {
  // There is no default case, so a compiler can warn when a new kind is added without words here.
  // A plain switch leaves by break and shares the last return, which is just its quoted value.
  switch (variable.kind) {
    case VariableKind::kDefaultEnvironment:
      return "removed, before the path variables are assigned";
    case VariableKind::kPathVariable:
      return (variable.value.empty() ? std::string("each root") : "each root + " + Quoted(variable.value)) +
             ", joined by \";\"";
    case VariableKind::kTemporaryFolder:
      return "TEMP, in an exact narrow form";
    case VariableKind::kSwitch:
      break;
    case VariableKind::kLocaleSwitch:
      return Quoted(variable.value) + ", " + Quoted(variable.legacyValue) + " when QUBSysNLSCoreLegacy is defined";
    case VariableKind::kMarkerSwitch:
      return Quoted(variable.value) + " when the install marker is found";
  }
  return Quoted(variable.value);
}

// Where a search looked, in the words the tools use too.
std::string PlaceText(const platform::SearchStep& step) {
  std::string text = platform::WordsOf(step.place).text;
  const std::string directory = platform::DisplayPath(step.directory);
  if (step.place == platform::SearchStep::Place::kPathEntry) {
    return text + " " + std::to_string(step.entry) + " " + Quoted(directory);
  }
  return text + " " + directory;
}

// A locale as the platform names it: a POSIX locale name, or a Windows LCID
// in hexadecimal.
template <typename Id>
std::string LocaleText(const Id& locale) {
  // The choice has to be made at compile time: a string cannot be cast to an integer, and an
  // integer cannot be passed to Quoted. In a template the branch not taken is not instantiated, so
  // either type of locale compiles.
  if constexpr (std::is_same_v<Id, std::string>) {
    return Quoted(locale);
  } else {
    return "0x" + Hex(static_cast<unsigned long>(locale), 4);
  }
}

}  // namespace

// Returns null when no trace is wanted or its file cannot be opened, and ObserverOr turns null
// into the observer that does nothing. A file name that is not empty wins, whatever the other
// variable holds; an empty one counts as not given, and then the other must be exactly "1".
std::unique_ptr<SetupTrace> SetupTrace::Open(const char* call) {
  // Both names start with the first: off, as it nearly always is, the trace
  // costs one look at the environment. Otherwise each variable is read once.
  static_assert(std::string_view(kTraceFileVariable).substr(0, sizeof kTraceVariable - 1) == kTraceVariable);
  if (!platform::MayBeEnvironmentVariableNamedFrom(kTraceVariable)) {
    return nullptr;
  }
  const std::optional<std::string> file = platform::LookupEnvironment(kTraceFileVariable);
  const bool toFile = file && !file->empty();
  if (!toFile && platform::LookupEnvironment(kTraceVariable) != std::optional<std::string>("1")) {
    return nullptr;
  }
  std::unique_ptr<SetupTrace> trace(new SetupTrace);
  const std::string prefix = "TOVInitEnv[" + std::to_string(platform::CurrentProcessId()) + "]: ";
  // A file that cannot be opened gives no trace, rather than one somewhere
  // the reader does not look; the debugger is told so, once for the call.
  if (toFile && !trace->output_.OpenFileNamedBy(kTraceFileVariable)) {
    platform::TraceOutput debugger;
    debugger.Write(prefix + std::string(call) + "(): no trace: the file " + kTraceFileVariable + " names, " +
                   Quoted(*file) + ", cannot be opened for appending (is its folder there?)");
    return nullptr;
  }
  // Both must be set before anything is reported: Note puts the prefix on its lines, and RootLines
  // reports through this pointer. The pointer stays good when the unique_ptr is handed on, since
  // the trace itself does not move.
  trace->prefix_ = prefix;
  trace->rootLines_.trace = trace.get();
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  trace->Note(std::string(call) + "() at " + UtcText(now.count()) + ", process " +
              std::to_string(platform::CurrentProcessId()));
  trace->Note("library " + platform::LibraryModulePath() + ", version " + kVersion);
  trace->Note("executable " + platform::ExecutablePath());
  for (const char* name : kReadVariables) {
    trace->Note(std::string("read ") + name + " = " + Value(platform::LookupEnvironment(name)));
  }
  // One entry for each row of the table, in table order, since Decided finds the earlier value by
  // row index. It has to be filled before the set-up writes anything. The names are passed without
  // a length, so they must be zero-terminated.
  trace->before_.reserve(kWrittenVariableCount);
  for (const WrittenVariable& variable : kWrittenVariables) {
    trace->before_.push_back(platform::LookupEnvironment(variable.name.data()));
  }
  return trace;
}

// The whole line is put together first and handed over in a single Write. The process id in the
// prefix lets lines of several processes in one file be told apart.
void SetupTrace::Note(std::string_view text) {
  std::string line = prefix_;
  line.append(text);
  output_.Write(line);
}

void SetupTrace::PreparedEarlier() {
  Note("the environment was prepared by an earlier call: nothing is assigned again");
}

void SetupTrace::SearchStep(const char* fileName, const platform::SearchStep& step) {
  Note(std::string("search ") + fileName + ": " + PlaceText(step) + ": " + platform::WordsOf(step.outcome).text);
}

void SetupTrace::Searched(const char* fileName, const platform::SearchResult& result) {
  std::string text = std::string("search ") + fileName + ": ";
  switch (result.status) {
    case platform::SearchStatus::kFound: {
      std::wstring_view wide = result.path;
      const std::optional<std::string> narrow = platform::ToAnsiExact(wide);
      text += "found at " + (narrow ? *narrow : std::string("a path the narrow character set cannot hold"));
      break;
    }
    case platform::SearchStatus::kNotFound:
      text += "not found";
      break;
    case platform::SearchStatus::kTooLong:
      text += "found, but its path is longer than the search takes";
      break;
    case platform::SearchStatus::kNotConvertible:
      text += "found, but its path has no wide form";
      break;
  }
  Note(text);
  // A library whose path is too long or not convertible was still found, so it too can hide other
  // copies.
  if (result.status != platform::SearchStatus::kNotFound) {
    NoteShadowedCopies(fileName);
  }
}

// Every other copy on the search path, which the set-up never sees: the trace
// searches on past the first hit, once for each file, with searches of its
// own (the set-up's are the same traced or not).
void SetupTrace::NoteShadowedCopies(const char* fileName) {
  if (!copiesTold_.insert(fileName).second) {
    return;
  }
  std::vector<std::string> copies;
  platform::SearchScope everyCopy;
  everyCopy.everyCopy = true;
  // This is the overload without an observer. The other one would send the steps and the answer of
  // this extra search back through SearchStep and Searched, as if the set-up had made it.
  tov::SearchLibrary(
      fileName,
      [&copies, fileName](const platform::SearchStep& step) {
        if (step.outcome != platform::SearchStep::Outcome::kFound) {
          return;
        }
        const std::optional<std::string> narrow = platform::ToAnsiExact(step.path);
        std::string copy =
            narrow && !step.path.empty() ? *narrow : platform::DisplayPath(step.directory) + "\\" + fileName;
        // A folder listed twice on the search path gives the same text twice and is not a second
        // copy.
        if (std::find(copies.begin(), copies.end(), copy) == copies.end()) {
          copies.push_back(std::move(copy));
        }
      },
      everyCopy);
  // The first entry is taken as the copy in use, so the count and the list below leave it out:
  // three copies give "2 more" and name the second and third.
  if (copies.size() < 2) {
    return;
  }
  std::string text = std::string("search ") + fileName + ": " + std::to_string(copies.size() - 1) +
                     " more on the search path, shadowed by the one used:";
  for (std::size_t i = 1; i < copies.size(); ++i) {
    text += (i == 1 ? " " : ", ") + copies[i];
  }
  Note(text);
}

void SetupTrace::Layout(const RuntimeLayout* layout) {
  if (layout == nullptr) {
    Note(
        "layout: none, as the anchor's path names too few folders or has no exact narrow form, even in short form; "
        "the path variables are left alone");
    return;
  }
  Note("layout: library folder " + layout->libraryDirectory + ", platform " + Quoted(layout->platformName) +
       ", fallback root " + layout->fallbackRoot);
}

RootObserver* SetupTrace::Configuration(const std::string& path) {
  Note("configuration " + path);
  // The trace keeps ownership, so the reader given this pointer must not outlive the trace.
  return &rootLines_;
}

// Has to run before the reader is fed the same piece: a root's line number is worked out from the
// line ends recorded up to then.
void SetupTrace::ConfigurationPiece(std::string_view piece) { rootLines_.Bytes(piece); }

void SetupTrace::ConfigurationNotRead(const platform::FileRead& why, const std::string& fallbackRoot) {
  const std::string error = why.systemError != 0 ? " (system error " + std::to_string(why.systemError) + ")" : "";
  std::string text = "configuration: ";
  switch (why.problem) {
    case platform::FileRead::Problem::kMissing:
      text += "missing" + error;
      break;
    case platform::FileRead::Problem::kNotRegular:
      text += "not a regular file (a folder or a device)";
      break;
    case platform::FileRead::Problem::kNone:
    case platform::FileRead::Problem::kUnreadable:
      text += "cannot be read" + error;
      break;
  }
  Note(text + "; the one root is the fallback root " + fallbackRoot);
  // The earliest cause is kept, here and in Decided, so a later refusal of a path variable does
  // not replace a configuration that could not be read. A path that is not a regular file counts
  // as unreadable.
  if (firstError_ == nullptr) {
    firstError_ =
        why.problem == platform::FileRead::Problem::kMissing ? "configurationMissing" : "configurationUnreadable";
  }
}

void SetupTrace::Roots(const RuntimeRootList& roots) {
  Note("configuration: " + std::to_string(roots.size()) + " roots");
  for (std::size_t i = 0; i < roots.size(); ++i) {
    std::string text = "root " + std::to_string(i + 1) + " " + Quoted(roots[i]);
    // Entry i of rootLines_.roots belongs to root i, as both follow the order of reading. A root
    // without such an entry is shown without its line.
    if (i < rootLines_.roots.size()) {
      text += ", from line " + std::to_string(rootLines_.roots[i].first);
      if (rootLines_.roots[i].second) {
        text += " (a piece of a longer token)";
      }
    }
    Note(text);
  }
}

void SetupTrace::Mode(bool keepExisting) {
  Note(keepExisting ? "mode: keep, as the install marker was not found: a variable already defined is left as it is"
                    : "mode: assign, as the install marker was found: every variable is assigned");
}

void SetupTrace::Decided(const WrittenVariable& variable, Rule rule) {
  ++actions_[static_cast<std::size_t>(TextOf(rule).action)];
  if (firstError_ == nullptr) {
    firstError_ = ErrorOf(rule, variable);
  }
  // The set-up tells of the table's own rows, whose values at the start the
  // trace read when it opened.
  const auto index = static_cast<std::size_t>(&variable - kWrittenVariables);
  const std::optional<std::string> before = index < before_.size() ? before_[index] : std::nullopt;
  // Read back from the environment, not taken from what was meant to be assigned, so for a refused
  // or kept variable the line shows what the process really has.
  const std::optional<std::string> after = platform::LookupEnvironment(variable.name.data());
  Note(std::string(variable.name) + ": rule " + ValueRuleOf(variable) + "; before " + Value(before) + "; after " +
       Value(after) + "; " + TextOf(rule).words);
}

void SetupTrace::Locale(bool threadLocale, const platform::LocaleId& locale) {
  Note("locale " + LocaleText(locale) +
       (threadLocale ? ", the thread's, as KREN_USE_DEFAULT_LCID is \"TRUE\""
                     : ", the user's default, as KREN_USE_DEFAULT_LCID is not \"TRUE\""));
}

void SetupTrace::LanguageName(const char* name) {
  Note(name != nullptr ? "language " + Quoted(name)
                       : std::string("language: the locale's language has no English name; the system layer is not "
                                     "started"));
}

void SetupTrace::SystemInit(std::string_view preferredLanguage) {
  Note("QUBSystemInit with sys.nls.core.preferredlang = " + Quoted(preferredLanguage));
}

void SetupTrace::Result(const char* call, std::int32_t result) {
  Note(std::string(call) + "() = " + std::to_string(result));
  // One line to end the run: how each variable went, and the first cause of
  // what the host will not get, by the code tovhost names it with.
  std::string summary = "summary: " + std::string(call) + "() = " + std::to_string(result);
  // Fixes the order of the counts in the summary. An action added to the enumeration must be added
  // here as well, or it is counted but not told.
  for (const Action action :
       {Action::kAssigned, Action::kRemoved, Action::kKept, Action::kRefused, Action::kUntouched}) {
    summary += ", " + std::to_string(actions_[static_cast<std::size_t>(action)]) + " " + NameOf(action);
  }
  Note(summary + "; first error: " + (firstError_ != nullptr ? firstError_ : "none"));
}

// A line ends at a line feed or a carriage return, CR LF counting once.
void SetupTrace::RootLines::Bytes(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    // The carriage return flag lives on between calls, so a CR LF split over two pieces still
    // counts once. Offsets run from the first byte of the first piece: "a\r\nb" records one end,
    // at 1.
    if (c == '\r' || (c == '\n' && !afterCarriageReturn_)) {
      lineEnds_.push_back(seen_ + i);
    }
    afterCarriageReturn_ = c == '\r';
  }
  seen_ += piece.size();
}

// The reader tells of the roots in the order of their offsets.
std::size_t SetupTrace::RootLines::LineOf(std::size_t offset) {
  while (next_ < lineEnds_.size() && lineEnds_[next_] < offset) {
    ++next_;
    ++passed_;
  }
  return passed_ + 1;
}

void SetupTrace::RootLines::Header(std::size_t length) {
  trace->Note("configuration: header of " + std::to_string(length) + " bytes, skipped");
}

void SetupTrace::RootLines::Root(std::size_t offset, std::size_t /*length*/, bool pieceOfLonger) {
  roots.emplace_back(LineOf(offset), pieceOfLonger);
}

void SetupTrace::RootLines::Stopped(std::size_t offset) {
  trace->Note("configuration: read no further than byte " + std::to_string(offset) +
              ", as ZELInstallPath is already longer than the environment holds");
}

void SetupTrace::RootLines::ByteBoundReached(std::size_t offset) {
  trace->Note("configuration: read no further than byte " + std::to_string(offset) + ", the bound on bytes read");
}

}  // namespace tov
