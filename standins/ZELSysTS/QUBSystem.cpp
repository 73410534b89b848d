#include "QUBSystem.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#if defined(__MINGW32__)
// The C++ runtime linked into this DLL allocates its emergency exception pool
// at load; freed as the last unload action, so that a load and unload of the
// stand-in leaves nothing behind.
namespace __gnu_cxx {
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace {
void FreeLinkedCppRuntime() { __gnu_cxx::__freeres(); }
// Registered before the record below exists, so it runs after the record's
// destructor.
[[maybe_unused]] const int cppRuntimeRelease = std::atexit(FreeLinkedCppRuntime);
}  // namespace
#endif

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct QUBSysHashMapString::Content {
  Pairs pairs;
};

namespace {

// A system library may be called from any thread: the record is guarded by a
// lock that needs no initialisation at run time and nothing at unload.
#if defined(_WIN32)
SRWLOCK recordLock = SRWLOCK_INIT;
class RecordGuard {
 public:
  RecordGuard() { AcquireSRWLockExclusive(&recordLock); }
  ~RecordGuard() { ReleaseSRWLockExclusive(&recordLock); }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;
};
#else
pthread_mutex_t recordLock = PTHREAD_MUTEX_INITIALIZER;
class RecordGuard {
 public:
  RecordGuard() { pthread_mutex_lock(&recordLock); }
  ~RecordGuard() { pthread_mutex_unlock(&recordLock); }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;
};
#endif

// The calls recorded since the last reset; freed at unload.
std::vector<Pairs> recordedCalls;

const std::pair<std::string, std::string>* RecordedPair(int32_t call, int32_t pair) {
  if (call < 0 || static_cast<std::size_t>(call) >= recordedCalls.size()) {
    return nullptr;
  }
  const Pairs& pairs = recordedCalls[static_cast<std::size_t>(call)];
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

#if defined(__MINGW32__)
// The constructor as MSVC-built callers call it: MSVC's constructors return
// `this` in RAX, g++'s return nothing. ZELSysTS.def exports this function under
// the constructor's MSVC name; g++-built callers, bound to the same export,
// ignore the result.
extern "C" QUBSysHashMapString* ZELStandInConstructMap(QUBSysHashMapString* self) {
  return ::new (static_cast<void*>(self)) QUBSysHashMapString();
}
#endif

int32_t QUBSystemInit(const QUBSysHashMapString& settings) {
  const RecordGuard guard;
  recordedCalls.push_back(settings.Data()->pairs);
  return 1;
}

int32_t ZELStandInSystemInitCount() {
  const RecordGuard guard;
  return static_cast<int32_t>(recordedCalls.size());
}

int32_t ZELStandInPairCount(int32_t call) {
  const RecordGuard guard;
  if (call < 0 || static_cast<std::size_t>(call) >= recordedCalls.size()) {
    return -1;
  }
  return static_cast<int32_t>(recordedCalls[static_cast<std::size_t>(call)].size());
}

const char* ZELStandInKey(int32_t call, int32_t pair) {
  const RecordGuard guard;
  const auto* entry = RecordedPair(call, pair);
  return entry != nullptr ? entry->first.c_str() : nullptr;
}

const char* ZELStandInValue(int32_t call, int32_t pair) {
  const RecordGuard guard;
  const auto* entry = RecordedPair(call, pair);
  return entry != nullptr ? entry->second.c_str() : nullptr;
}

void ZELStandInReset() {
  const RecordGuard guard;
  recordedCalls.clear();
}
