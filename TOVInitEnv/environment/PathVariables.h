// The thirteen path variables: one element per runtime root, each the root
// followed by the variable's sub-directory, joined by ";".
#ifndef TOVINITENV_ENVIRONMENT_PATHVARIABLES_H
#define TOVINITENV_ENVIRONMENT_PATHVARIABLES_H

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "Rules.h"
#include "RuntimeRoots.h"
#include "SetupObserver.h"
#include "platform/Platform.h"

namespace tov {

struct PathVariable {
  std::string_view name;    ///< terminated at its end
  std::string_view suffix;  ///< empty for the root itself
};

/// The thirteen, in the order of the table of written variables.
inline constexpr std::array<PathVariable, 13> kPathVariables = [] {
  std::array<PathVariable, 13> variables{};
  std::size_t count = 0;
  for (const WrittenVariable& variable : kWrittenVariables) {
    if (variable.kind == VariableKind::kPathVariable) {
      variables[count++] = {variable.name, variable.value};
    }
  }
  return variables;
}();
static_assert(kPathVariables.back().name == "ZELUserSettingPath", "the table holds thirteen path variables");

/// The longest name and the longest sub-directory of the thirteen, for sizing
/// one text that serves them all.
inline constexpr std::string_view kLongestPathVariableName = [] {
  std::string_view longest;
  for (const PathVariable& variable : kPathVariables) {
    longest = variable.name.size() > longest.size() ? variable.name : longest;
  }
  return longest;
}();
inline constexpr std::string_view kLongestPathVariableSuffix = [] {
  std::string_view longest;
  for (const PathVariable& variable : kPathVariables) {
    longest = variable.suffix.size() > longest.size() ? variable.suffix : longest;
  }
  return longest;
}();

/// The text of one assignment: "NAME=" followed by root + suffix for each
/// root (each element cut to 1023 characters), separated by ";", and a NUL.
/// The text itself has no length limit. It is written into a buffer that grows
/// without being filled first, and one text serves the thirteen variables in
/// turn.
class PathVariableText {
 public:
  void Compose(std::string_view name, const RuntimeRootList& roots, std::string_view suffix);
  /// The same, with the length of the value already known.
  void Compose(std::string_view name, const RuntimeRootList& roots, std::string_view suffix, std::size_t valueLength);
  /// Room for a text of `bytes` bytes, the terminator included.
  void Reserve(std::size_t bytes) {
    if (capacity_ < bytes) {
      capacity_ = bytes;
      bytes_.reset(new char[capacity_]);
    }
  }
  const char* c_str() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// The same text as a string, for tools that show it.
std::string ComposePathVariable(std::string_view name, const RuntimeRootList& roots, std::string_view suffix);

/// Assigns one path variable, unless keepExisting is set and it is defined,
/// composing it in `text`. Returns true when an assignment was made and
/// accepted.
bool AssignPathVariable(platform::Environment& environment, std::string_view name, const RuntimeRootList& roots,
                        std::string_view suffix, bool keepExisting, PathVariableText& text);

/// Builds the root list once and assigns every path variable from it. When
/// the anchor library is not usable, no path variable is touched: an empty
/// list would remove all thirteen and wipe a working set-up. The observer is
/// told of the roots and of the rule that decided each variable.
void AssignPathVariables(platform::Environment& environment, bool keepExisting, SetupObserver& observer = NoObserver());

}  // namespace tov

#endif
