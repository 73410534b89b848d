#include "PathVariables.h"

#include <algorithm>
#include <cstring>

#include "Limits.h"

namespace tov {

bool PathVariableValue::Compose(const RuntimeRootList& roots, std::string_view suffix, std::size_t limit) {
  size_ = 0;
  bool first = true;
  for (const std::string_view root : roots) {
    // An element is the root followed by the suffix, cut to 1023 characters.
    const std::size_t element = std::min(root.size() + suffix.size(), kValueLimit - 1);
    const std::size_t fromRoot = std::min(root.size(), element);
    const std::size_t separator = first ? 0 : 1;
    first = false;
    const std::size_t needed = size_ + separator + element;
    if (capacity_ <= needed) {
      // Grown at least twofold, keeping what is composed: the caller reserves
      // room for the longest value beforehand, so this is rare.
      const std::size_t capacity = std::max(needed + 1, 2 * capacity_);
      std::unique_ptr<char[]> bytes(new char[capacity]);
      if (size_ > 0) {
        std::memcpy(bytes.get(), bytes_.get(), size_);
      }
      bytes_ = std::move(bytes);
      capacity_ = capacity;
    }
    char* out = bytes_.get() + size_;
    if (separator != 0) {
      *out++ = ';';
    }
    std::memcpy(out, root.data(), fromRoot);
    std::memcpy(out + fromRoot, suffix.data(), element - fromRoot);
    size_ = needed;
    if (size_ >= limit) {
      return false;
    }
  }
  return true;
}

std::string ComposePathVariable(std::string_view name, const RuntimeRootList& roots, std::string_view suffix) {
  PathVariableValue value;
  value.Compose(roots, suffix, std::string::npos);
  std::string text(name);
  text += '=';
  text += value.View();
  return text;
}

Rule AssignPathVariable(Environment& environment, std::string_view name, const RuntimeRootList& roots,
                        std::string_view suffix, bool keepExisting, PathVariableValue& value) {
  if (keepExisting && environment.IsDefined(name.data())) {
    return Rule::kKeptDefined;
  }
  if (!value.Compose(roots, suffix, kEnvironmentValueLimit)) {
    return Rule::kLongerThanEnvironment;
  }
  if (!environment.Assign(name, value.View())) {
    return Rule::kRefusedByEnvironment;
  }
  return roots.empty() ? Rule::kEmptyRootList : Rule::kOneElementPerRoot;
}

void AssignPathVariables(Environment& environment, bool keepExisting, SetupObserver& observer) {
  const std::optional<RuntimeRootList> roots = CollectRuntimeRoots(observer);
  if (!roots) {
    for (const WrittenVariable& variable : kWrittenVariables) {
      if (variable.kind == VariableKind::kPathVariable) {
        observer.Decided(variable, Rule::kAnchorNotUsable);
      }
    }
    return;
  }
  // Room for the longest of the thirteen values at once (no more than the
  // environment holds and an element), rather than growing through the
  // first few.
  PathVariableValue value;
  value.Reserve(std::min(roots->TotalLength() + roots->size() * (kLongestPathVariableSuffix.size() + 1),
                         kEnvironmentValueLimit + kValueLimit));
  for (const WrittenVariable& variable : kWrittenVariables) {
    if (variable.kind == VariableKind::kPathVariable) {
      observer.Decided(variable,
                       AssignPathVariable(environment, variable.name, *roots, variable.value, keepExisting, value));
    }
  }
}

}  // namespace tov
