#include "PathVariables.h"

#include <cstring>

#include "Limits.h"

namespace tov {
namespace {

// An element is the root followed by the suffix, cut to 1023 characters.
std::size_t ElementLength(std::string_view root, std::string_view suffix) {
  const std::size_t length = root.size() + suffix.size();
  return length < kValueBufferSize - 1 ? length : kValueBufferSize - 1;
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
  if (roots.LongestEntry() + suffix.size() < kValueBufferSize - 1) {
    return roots.TotalLength() + roots.size() * (suffix.size() + 1) - 1;
  }
  std::size_t length = 0;
  for (const std::string_view root : roots) {
    length += ElementLength(root, suffix) + 1;
  }
  return roots.empty() ? 0 : length - 1;  // no separator after the last element
}

}  // namespace

std::string ComposePathVariable(std::string_view name, const RuntimeRootList& roots, std::string_view suffix) {
  // The text is sized once and each piece copied into place: the list may hold
  // many roots, and the text must not grow piece by piece.
  const std::size_t length = name.size() + 1 + ValueLength(roots, suffix);
  std::string text(length, '\0');
  char* out = Copy(text.data(), name, name.size());
  *out++ = '=';
  bool first = true;
  for (const std::string_view root : roots) {
    if (!first) {
      *out++ = ';';
    }
    first = false;
    const std::size_t element = ElementLength(root, suffix);
    const std::size_t fromRoot = root.size() < element ? root.size() : element;
    out = Copy(out, root, fromRoot);
    out = Copy(out, suffix, element - fromRoot);
  }
  return text;
}

bool AssignPathVariable(platform::Environment& environment, const char* name, const RuntimeRootList& roots,
                        std::string_view suffix, bool keepExisting) {
  if (keepExisting && environment.IsDefined(name)) {
    return false;
  }
  // A value longer than the environment holds is refused by it: the text is
  // not built at all.
  if (ValueLength(roots, suffix) >= platform::kEnvironmentValueBufferSize) {
    return false;
  }
  const std::string text = ComposePathVariable(name, roots, suffix);
  return environment.Assign(text.c_str());
}

void AssignPathVariables(platform::Environment& environment, bool keepExisting) {
  const std::optional<RuntimeRootList> roots = CollectRuntimeRoots();
  if (!roots) {
    return;
  }
  for (const PathVariable& variable : kPathVariables) {
    AssignPathVariable(environment, variable.name, *roots, variable.suffix, keepExisting);
  }
}

}  // namespace tov
