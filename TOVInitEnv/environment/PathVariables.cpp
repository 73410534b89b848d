#include "PathVariables.h"

#include <algorithm>
#include <cstring>

#include "Limits.h"
#include "core/ShortCopy.h"

namespace tov {
namespace {

// Whether an element, the root and the suffix, is longer than 1023
// characters and cut to them: the list's longest entry tells.
bool SomeElementIsCut(const RuntimeRootList& roots, std::string_view suffix) {
  return roots.LongestEntry() + suffix.size() > kValueLimit - 1;
}

// The length of the value: the elements and the ";" between them. When no
// element is cut, the list's totals give it at once, without a visit to each
// root: measured on one set-up, the visits would cost 186 000 instructions
// more at 10 000 roots in the file (365 000 in all) and 30 000 more at 200.
std::size_t ValueLength(const RuntimeRootList& roots, std::string_view suffix) {
  if (roots.empty()) {
    return 0;
  }
  if (!SomeElementIsCut(roots, suffix)) {
    return roots.TotalLength() + roots.size() * (suffix.size() + 1) - 1;
  }
  std::size_t length = 0;
  for (const std::string_view root : roots) {
    length += std::min(root.size() + suffix.size(), kValueLimit - 1) + 1;
  }
  return length - 1;  // no separator after the last element
}

}  // namespace

void PathVariableValue::Compose(const RuntimeRootList& roots, std::string_view suffix, std::size_t length) {
  // Sized once, then each piece copied into place: the list may hold many
  // roots, and the value must not grow piece by piece. The room after the
  // value and the suffix's padded copy let each piece be a short copy; the
  // list's entries have that room after them.
  Reserve(length + 1 + kShortCopy);
  const ShortCopySource padded(suffix);
  const char* const suffixBytes = padded.BytesOf(suffix);
  char* const start = bytes_.get();
  char* out = start;
  // An element is the root followed by the suffix, cut to 1023 characters,
  // and a ";" after it, which the terminator replaces after the last. The
  // cut is looked at only when some element needs it: looked at for every
  // element, it took one set-up of 200 roots from 241 292 instructions to
  // 251 575.
  const bool mayCut = SomeElementIsCut(roots, suffix);
  for (const std::string_view root : roots) {
    std::size_t fromRoot = root.size();
    std::size_t fromSuffix = suffix.size();
    if (mayCut) {
      fromRoot = std::min(fromRoot, kValueLimit - 1);
      fromSuffix = std::min(fromSuffix, kValueLimit - 1 - fromRoot);
    }
    out = CopyPiece(out, root.data(), fromRoot);
    out = CopyPiece(out, suffixBytes, fromSuffix);
    *out++ = ';';
  }
  if (out != start) {
    --out;
  }
  *out = '\0';
  size_ = length;
}

std::string ComposePathVariable(std::string_view name, const RuntimeRootList& roots, std::string_view suffix) {
  PathVariableValue value;
  value.Compose(roots, suffix, ValueLength(roots, suffix));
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
  // A value longer than the environment holds is refused by it: it is not
  // composed at all.
  const std::size_t length = ValueLength(roots, suffix);
  if (length >= kEnvironmentValueLimit) {
    return Rule::kLongerThanEnvironment;
  }
  value.Compose(roots, suffix, length);
  if (!environment.Assign(name.data(), value.Text())) {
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
  value.Reserve(std::min(ValueLength(*roots, kLongestPathVariableSuffix), kEnvironmentValueLimit) + 1 + kShortCopy);
  for (const WrittenVariable& variable : kWrittenVariables) {
    if (variable.kind == VariableKind::kPathVariable) {
      observer.Decided(variable,
                       AssignPathVariable(environment, variable.name, *roots, variable.value, keepExisting, value));
    }
  }
}

}  // namespace tov
