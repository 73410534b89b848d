#include "Environment.h"

#include "Limits.h"

namespace tov {

bool IsAssignable(std::string_view name, std::string_view value) {
  return !name.empty() && name.find('=') == std::string_view::npos && value.size() < kEnvironmentValueLimit;
}

const std::optional<std::string>* MemoryEnvironment::Changed(const char* name) const {
  const auto changed = changes_.find(std::string_view(name));
  return changed != changes_.end() ? &changed->second : nullptr;
}

std::optional<std::string> MemoryEnvironment::Lookup(const char* name) const {
  if (const std::optional<std::string>* changed = Changed(name)) {
    return *changed;
  }
  return readThrough_ != nullptr ? readThrough_->Lookup(name) : std::nullopt;
}

std::optional<std::string> MemoryEnvironment::LookupPath(const char* name) const {
  if (const std::optional<std::string>* changed = Changed(name)) {
    return *changed;
  }
  return readThrough_ != nullptr ? readThrough_->LookupPath(name) : std::nullopt;
}

bool MemoryEnvironment::IsDefined(const char* name) const {
  if (const std::optional<std::string>* changed = Changed(name)) {
    return changed->has_value();
  }
  return readThrough_ != nullptr && readThrough_->IsDefined(name);
}

bool MemoryEnvironment::Assign(const char* name, TerminatedText value) {
  if (!IsAssignable(name, value.View())) {
    return false;
  }
  changes_.insert_or_assign(name, value.View().empty() ? std::nullopt : std::optional<std::string>(value.View()));
  return true;
}

std::map<std::string, std::string> MemoryEnvironment::Defined() const {
  std::map<std::string, std::string> defined;
  for (const auto& [name, value] : changes_) {
    if (value) {
      defined.emplace(name, *value);
    }
  }
  return defined;
}

}  // namespace tov
