#include "PathVariables.h"

#include <algorithm>
#include <cstring>

#include "Limits.h"

namespace tov {
namespace {

// An element is the root followed by the suffix, cut to 1023 characters.
std::size_t ElementLength(std::string_view root, std::string_view suffix) {
  const std::size_t length = root.size() + suffix.size();
  return length < kValueLimit - 1 ? length : kValueLimit - 1;
}

char* Copy(char* out, std::string_view text, std::size_t count) {
  std::memcpy(out, text.data(), count);
  return out + count;
}

// The length of the value: the elements and the ";" between them.
std::size_t ValueLength(const RuntimeRootList& roots, std::string_view suffix) {
  if (roots.empty()) {
    return 0;
  }
  // When no element is cut (the common case), the lengths add up directly.
  if (roots.LongestEntry() + suffix.size() < kValueLimit - 1) {
    return roots.TotalLength() + roots.size() * (suffix.size() + 1) - 1;
  }
  std::size_t length = 0;
  for (const std::string_view root : roots) {
    length += ElementLength(root, suffix) + 1;
  }
  return length - 1;  // no separator after the last element
}

// AssignPathVariable's work, here so that the loop over the thirteen has it
// inlined rather than called (about 250 instructions of a set-up). The value's
// length, known beforehand, spares the composition a second count. Returns
// the rule that decided.
Rule AssignComposed(platform::Environment& environment, std::string_view name, const RuntimeRootList& roots,
                    std::string_view suffix, bool keepExisting, PathVariableText& text) {
  if (keepExisting && environment.IsDefined(name.data())) {
    return Rule::kKeptDefined;
  }
  // A value longer than the environment holds is refused by it: the text is
  // not built at all.
  const std::size_t valueLength = ValueLength(roots, suffix);
  if (valueLength >= kEnvironmentValueLimit) {
    return Rule::kLongerThanEnvironment;
  }
  text.Compose(name, roots, suffix, valueLength);
  if (!environment.AssignNamed(name, text.c_str(), text.size())) {
    return Rule::kRefusedByEnvironment;
  }
  return roots.empty() ? Rule::kEmptyRootList : Rule::kOneElementPerRoot;
}

}  // namespace

void PathVariableText::Compose(std::string_view name, const RuntimeRootList& roots, std::string_view suffix) {
  Compose(name, roots, suffix, ValueLength(roots, suffix));
}

void PathVariableText::Compose(std::string_view name, const RuntimeRootList& roots, std::string_view suffix,
                               std::size_t valueLength) {
  // Sized once, then each piece copied into place: the list may hold many
  // roots, and the text must not grow piece by piece.
  const std::size_t length = name.size() + 1 + valueLength;
  if (capacity_ < length + 1) {
    capacity_ = std::max(length + 1, 2 * capacity_);
    bytes_.reset(new char[capacity_]);  // not filled: every byte is written below
  }
  char* out = Copy(bytes_.get(), name, name.size());
  *out++ = '=';
  // When no element is cut (the common case), each is the root and the suffix
  // as they are.
  const bool noneCut = roots.LongestEntry() + suffix.size() < kValueLimit - 1;
  bool first = true;
  for (const std::string_view root : roots) {
    if (!first) {
      *out++ = ';';
    }
    first = false;
    if (noneCut) {
      out = Copy(out, root, root.size());
      out = Copy(out, suffix, suffix.size());
      continue;
    }
    const std::size_t element = ElementLength(root, suffix);
    const std::size_t fromRoot = root.size() < element ? root.size() : element;
    out = Copy(out, root, fromRoot);
    out = Copy(out, suffix, element - fromRoot);
  }
  *out = '\0';
  size_ = length;
}

std::string ComposePathVariable(std::string_view name, const RuntimeRootList& roots, std::string_view suffix) {
  PathVariableText text;
  text.Compose(name, roots, suffix);
  return std::string(text.View());
}

bool AssignPathVariable(platform::Environment& environment, std::string_view name, const RuntimeRootList& roots,
                        std::string_view suffix, bool keepExisting, PathVariableText& text) {
  const Rule rule = AssignComposed(environment, name, roots, suffix, keepExisting, text);
  return rule == Rule::kOneElementPerRoot || rule == Rule::kEmptyRootList;
}

void AssignPathVariables(platform::Environment& environment, bool keepExisting, SetupObserver& observer) {
  const std::optional<RuntimeRootList> roots = CollectRuntimeRoots(observer);
  if (!roots) {
    for (const WrittenVariable& variable : kWrittenVariables) {
      if (variable.kind == VariableKind::kPathVariable) {
        observer.Decided(variable, Rule::kAnchorNotUsable);
      }
    }
    return;
  }
  // Room for the longest of the thirteen texts at once, rather than growing
  // through the first few.
  PathVariableText text;
  text.Reserve(kLongestPathVariableName.size() + 1 + ValueLength(*roots, kLongestPathVariableSuffix) + 1);
  for (const WrittenVariable& variable : kWrittenVariables) {
    if (variable.kind == VariableKind::kPathVariable) {
      observer.Decided(variable,
                       AssignComposed(environment, variable.name, *roots, variable.value, keepExisting, text));
    }
  }
}

}  // namespace tov
