#include "PathVariables.h"

#include "Limits.h"

namespace tov {
namespace {

std::size_t ElementLength(const std::string& root, std::string_view suffix) {
  const std::size_t length = root.size() + suffix.size();
  return length < kValueBufferSize - 1 ? length : kValueBufferSize - 1;
}

}  // namespace

std::string ComposePathVariable(std::string_view name, const RuntimeRootList& roots, std::string_view suffix) {
  // Sized once up front: the list may hold many roots, and appending element
  // by element must not reallocate on the way.
  std::size_t length = name.size() + 1;
  for (const std::string& root : roots) {
    length += ElementLength(root, suffix) + 1;
  }
  std::string text;
  text.reserve(length);
  text.append(name).append("=");
  bool first = true;
  for (const std::string& root : roots) {
    if (!first) {
      text += ';';
    }
    first = false;
    text.append(BoundedText<kValueBufferSize>(root).Append(suffix).View());
  }
  return text;
}

bool AssignPathVariable(platform::Environment& environment, const char* name, const RuntimeRootList& roots,
                        std::string_view suffix, bool keepExisting) {
  if (keepExisting && environment.IsDefined(name)) {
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
