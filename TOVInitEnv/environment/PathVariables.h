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

/// The longest sub-directory of the thirteen, for sizing one value that
/// serves them all.
inline constexpr std::string_view kLongestPathVariableSuffix = [] {
  std::string_view longest;
  for (const PathVariable& variable : kPathVariables) {
    longest = variable.suffix.size() > longest.size() ? variable.suffix : longest;
  }
  return longest;
}();

/// The value of one path variable: root + suffix for each root (each element
/// cut to 1023 characters), separated by ";". It is written into a buffer that
/// grows without being filled first, and one value serves the thirteen
/// variables in turn.
class PathVariableValue {
 public:
  /// Composes the value, whose length, the ";" included, is `length`.
  void Compose(const RuntimeRootList& roots, std::string_view suffix, std::size_t length);
  /// Room for `bytes` bytes, the terminator included; what was composed is
  /// not kept.
  void Reserve(std::size_t bytes) {
    if (capacity_ < bytes) {
      capacity_ = bytes;
      bytes_.reset(new char[capacity_]);
    }
  }
  std::string_view View() const { return {bytes_.get(), size_}; }
  /// The value composed in full, terminated.
  TerminatedText Text() const { return size_ == 0 ? TerminatedText("") : TerminatedText::Of(bytes_.get(), size_); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// The text "NAME=value" of a path variable, however long, for tools that
/// show it.
std::string ComposePathVariable(std::string_view name, const RuntimeRootList& roots, std::string_view suffix);

/// Assigns one path variable, unless keepExisting is set and it is defined,
/// composing it in `value`; a value longer than the environment holds is not
/// composed nor handed to it. Returns the rule that decided.
Rule AssignPathVariable(Environment& environment, std::string_view name, const RuntimeRootList& roots,
                        std::string_view suffix, bool keepExisting, PathVariableValue& value);

/// Builds the root list once and assigns every path variable from it. When
/// the anchor library is not usable, no path variable is touched: an empty
/// list would remove all thirteen and wipe a working set-up. The observer is
/// told of the roots and of the rule that decided each variable.
void AssignPathVariables(Environment& environment, bool keepExisting, SetupObserver& observer = NoObserver());

}  // namespace tov

#endif
