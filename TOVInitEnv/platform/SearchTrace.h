// The library search's words and the platform's part of it: the places this
// OS searches, one question to the file system per place, and the forms of a
// path found. The search itself, the same on every platform, is
// environment/LibrarySearch.h.
#ifndef TOVINITENV_PLATFORM_SEARCHTRACE_H
#define TOVINITENV_PLATFORM_SEARCHTRACE_H

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "Platform.h"
#include "core/ShortCopy.h"

#if !defined(_WIN32)
#include <climits>
#endif

namespace tov::platform {

/// A path in the file system's own form, as std::filesystem::path::native()
/// gives it: wide on Windows, bytes natively.
#if defined(_WIN32)
using NativePathText = std::wstring;
#else
using NativePathText = std::string;
#endif

/// A path in the file system's own form, not owned.
using NativePathView = std::basic_string_view<NativePathText::value_type>;

/// One place the library search looked at, in order. Its texts are the
/// search's own and live only during the call that tells the step: a search
/// that nobody watches makes no text for a person (DisplayPath makes one).
struct SearchStep {
  enum class Place {
    kExecutableDirectory,  ///< the folder of the process's executable (Windows)
    kSystemDirectory,      ///< the system folder (Windows)
    kWindowsDirectory,     ///< the Windows folder (Windows)
    kPathEntry,            ///< an entry of "PATH"
  };
  enum class Outcome {
    kFound,          ///< the file is there; the search ends with it
    kAbsent,         ///< no file of that name there
    kDirectory,      ///< a directory of that name, which is no library: passed over
    kEmptyEntry,     ///< an empty "PATH" entry: skipped (it would mean the current directory)
    kRelativeEntry,  ///< a relative "PATH" entry: skipped (it names a place relative to the current directory)
  };
  Place place;
  std::size_t entry;         ///< for kPathEntry, its position in "PATH", from 1
  NativePathView directory;  ///< as the platform names the place, in the file system's own form
  Outcome outcome;
  /// For kFound: the file's full path as the search makes it ("." and ".."
  /// resolved), in the form SearchResult gives; empty otherwise, and when the
  /// path has no form the library takes (too long, no wide form).
  std::wstring_view path = std::wstring_view();
};
using SearchTrace = FunctionRef<void(const SearchStep&)>;

/// A value named twice: a stable code for programs, and words for a person.
/// The library's trace and the tools say the same words for each place and
/// outcome of the search; the tools name their own values with it too.
struct Words {
  const char* code;
  const char* text;
};

/// Each place's words, in the order of the enumeration.
inline constexpr Words kPlaceWords[] = {{"executableDirectory", "executable's folder"},
                                        {"systemDirectory", "system folder"},
                                        {"windowsDirectory", "Windows folder"},
                                        {"pathEntry", "PATH entry"}};
static_assert(std::size(kPlaceWords) == static_cast<std::size_t>(SearchStep::Place::kPathEntry) + 1);

/// Each outcome's words, in the order of the enumeration.
inline constexpr Words kOutcomeWords[] = {{"found", "found"},
                                          {"absent", "absent"},
                                          {"directory", "skipped: a directory of that name"},
                                          {"emptyEntry", "skipped: an empty entry"},
                                          {"relativeEntry", "skipped: a relative entry"}};
static_assert(std::size(kOutcomeWords) == static_cast<std::size_t>(SearchStep::Outcome::kRelativeEntry) + 1);

inline Words WordsOf(SearchStep::Place place) { return kPlaceWords[static_cast<std::size_t>(place)]; }
inline Words WordsOf(SearchStep::Outcome outcome) { return kOutcomeWords[static_cast<std::size_t>(outcome)]; }

/// How a tool's search differs from the library's own, which this process
/// runs and which stops at its first hit.
struct SearchScope {
  /// The folder of another executable, searched first in place of this
  /// process's: the search as a host that lies there sees it. The POSIX
  /// stand-in searches no executable's folder of its own; given one, it
  /// searches it first all the same, so that both builds explain alike.
  std::optional<NativePathText> executableDirectory;
  /// Go on after the first hit, telling every place that is left; the result
  /// is still the first hit, the one the library uses.
  bool everyCopy = false;
};

/// One place of the library search, as this platform names it.
struct SearchPlace {
  SearchStep::Place place;
  std::size_t entry;         ///< for kPathEntry, its position in "PATH", from 1
  NativePathView directory;  ///< empty for an empty "PATH" entry; valid until the next place is asked for
  bool absolute;             ///< false for a relative or empty entry, which is skipped
  /// False when `directory` is known to hold no "..", so that the file system
  /// reads it as Windows does (natively: the whole "PATH" holds none).
  bool mayStepUp = true;
};

/// What a path names: nothing, a directory, or a file.
enum class PathKind { kAbsent, kDirectory, kFile };

/// What one place holds of the file searched for.
struct PlaceProbe {
  PathKind kind = PathKind::kAbsent;
  /// For kFile: its full path as the search makes it from the text alone
  /// ("." and ".." resolved), in the form the library takes
  /// (SearchResult::path): wide and "\"-separated; nothing when it has no
  /// such form.
  std::optional<std::wstring> path;
};

/// The places of the library search in order, every "PATH" entry among them
/// (the search skips the empty and relative ones), without the current
/// directory. Each place is made only when it is asked for: a search that
/// ends at its first place makes nothing of the others. With
/// `executableDirectory`, that folder first, in place of this process's.
class SearchPlaces {
 public:
  /// The places to look for the bare file name `fileName` in, which the
  /// search keeps.
  SearchPlaces(const std::optional<NativePathText>& executableDirectory, std::string_view fileName);
  SearchPlaces(const SearchPlaces&) = delete;
  SearchPlaces& operator=(const SearchPlaces&) = delete;
  ~SearchPlaces() = default;

  /// The next place into `place`, whose texts stay valid until the next
  /// call; false after the last.
  bool Next(SearchPlace& place);
  /// What is at the file in the absolute directory of `place`, the place
  /// told last, found with one question to the file system; the path is made
  /// for a file only, from the same text the question was asked with.
  PlaceProbe Probe(const SearchPlace& place);

 private:
  std::string_view fileName_;
#if defined(_WIN32)
  enum class Stage { kExecutableDirectory, kSystemDirectory, kWindowsDirectory, kPathStart, kPath };
  Stage stage_ = Stage::kExecutableDirectory;
  const std::optional<NativePathText>& executableDirectory_;
  std::wstring folder_;  ///< the fixed folder told last
  std::wstring path_;    ///< "PATH" as it was when its first entry was asked for
  std::wstring entry_;   ///< the "PATH" entry told last, unquoted
#else
  const NativePathText* executableDirectory_;  ///< until it is told
  std::string_view path_;                      ///< "PATH"; an undefined one has no entries
  bool mayStepUp_ = false;
  ShortCopySource name_;                               ///< the file name, for a short copy of it
  std::array<char, PATH_MAX + kShortCopy> candidate_;  ///< the path asked about, and room for a short copy
#endif
  std::size_t next_ = 0;   ///< where the next "PATH" entry starts; past the end after the last
  std::size_t index_ = 0;  ///< the "PATH" entries told so far
};

/// A directory for a person to read, in the process's narrow text (a
/// character it lacks shows as "?").
std::string DisplayPath(NativePathView directory);

}  // namespace tov::platform

#endif
