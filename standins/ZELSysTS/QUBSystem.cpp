#include "QUBSystem.h"

#include <string>
#include <utility>
#include <vector>

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct QUBSysHashMapString::Content {
  Pairs pairs;
};

namespace {

std::vector<Pairs>& RecordedCalls() {
  static std::vector<Pairs> calls;
  return calls;
}

const std::pair<std::string, std::string>* RecordedPair(std::int32_t call, std::int32_t pair) {
  const std::vector<Pairs>& calls = RecordedCalls();
  if (call < 0 || static_cast<std::size_t>(call) >= calls.size()) {
    return nullptr;
  }
  const Pairs& pairs = calls[static_cast<std::size_t>(call)];
  if (pair < 0 || static_cast<std::size_t>(pair) >= pairs.size()) {
    return nullptr;
  }
  return &pairs[static_cast<std::size_t>(pair)];
}

}  // namespace

QUBSysHashMapString::QUBSysHashMapString() : content_(new Content) {}

QUBSysHashMapString::~QUBSysHashMapString() { delete content_; }

void QUBSysHashMapString::Put(const char* key, const char* value) {
  for (auto& entry : content_->pairs) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  content_->pairs.emplace_back(key, value);
}

std::int32_t QUBSystemInit(const QUBSysHashMapString& settings) {
  RecordedCalls().push_back(settings.Data()->pairs);
  return 1;
}

std::int32_t ZELStandInSystemInitCount() { return static_cast<std::int32_t>(RecordedCalls().size()); }

std::int32_t ZELStandInPairCount(std::int32_t call) {
  const std::vector<Pairs>& calls = RecordedCalls();
  if (call < 0 || static_cast<std::size_t>(call) >= calls.size()) {
    return -1;
  }
  return static_cast<std::int32_t>(calls[static_cast<std::size_t>(call)].size());
}

const char* ZELStandInKey(std::int32_t call, std::int32_t pair) {
  const auto* entry = RecordedPair(call, pair);
  return entry != nullptr ? entry->first.c_str() : nullptr;
}

const char* ZELStandInValue(std::int32_t call, std::int32_t pair) {
  const auto* entry = RecordedPair(call, pair);
  return entry != nullptr ? entry->second.c_str() : nullptr;
}

void ZELStandInReset() { RecordedCalls().clear(); }
