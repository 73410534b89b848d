// A ZELSysTS stand-in built the way the real library is: by a compiler of the
// MSVC ABI (clang for the MSVC target), from the same header, without a C
// runtime (heap memory from the process heap, no entry routine). Loaded beside
// the mingw-built TOVInitEnv.dll, it shows that the map's constructor, Put,
// destructor and QUBSystemInit cross between the two compilers. It records
// what QUBSystemInit receives, as the default stand-in does.
#include "QUBSystem.h"
#include "Win32Declarations.h"

namespace {

constexpr int32_t kMaxPairs = 8;
constexpr int32_t kMaxCalls = 8;
constexpr size_t kMaxText = 128;

struct Pair {
  char key[kMaxText];
  char value[kMaxText];
};

void CopyText(char* destination, const char* source) {
  size_t i = 0;
  for (; source[i] != '\0' && i + 1 < kMaxText; ++i) {
    destination[i] = source[i];
  }
  destination[i] = '\0';
}

// Constant-initialised: a DLL without an entry routine runs no initialiser.
SRWLOCK recordLock = {nullptr};
Pair recordedPairs[kMaxCalls][kMaxPairs];
int32_t recordedPairCounts[kMaxCalls];
int32_t recordedCalls = 0;

}  // namespace

struct QUBSysHashMapString::Content {
  Pair pairs[kMaxPairs];
  int32_t count;
};

QUBSysHashMapString::QUBSysHashMapString()
    : content_(static_cast<Content*>(HeapAlloc(GetProcessHeap(), 0x8 /* HEAP_ZERO_MEMORY */, sizeof(Content)))) {}

QUBSysHashMapString::~QUBSysHashMapString() { HeapFree(GetProcessHeap(), 0, content_); }

void QUBSysHashMapString::Put(const char* key, const char* value) {
  for (int32_t i = 0; i < content_->count; ++i) {
    if (tovmsvc::Equal(content_->pairs[i].key, key)) {
      CopyText(content_->pairs[i].value, value);
      return;
    }
  }
  if (content_->count < kMaxPairs) {
    CopyText(content_->pairs[content_->count].key, key);
    CopyText(content_->pairs[content_->count].value, value);
    ++content_->count;
  }
}

int32_t QUBSystemInit(const QUBSysHashMapString& settings) {
  AcquireSRWLockExclusive(&recordLock);
  if (recordedCalls < kMaxCalls) {
    const QUBSysHashMapString::Content* content = settings.Data();
    for (int32_t i = 0; i < content->count; ++i) {
      recordedPairs[recordedCalls][i] = content->pairs[i];
    }
    recordedPairCounts[recordedCalls] = content->count;
    ++recordedCalls;
  }
  ReleaseSRWLockExclusive(&recordLock);
  return 1;
}

int32_t ZELStandInSystemInitCount() { return recordedCalls; }

int32_t ZELStandInPairCount(int32_t call) { return call >= 0 && call < recordedCalls ? recordedPairCounts[call] : -1; }

const char* ZELStandInKey(int32_t call, int32_t pair) {
  return call >= 0 && call < recordedCalls && pair >= 0 && pair < recordedPairCounts[call]
             ? recordedPairs[call][pair].key
             : nullptr;
}

const char* ZELStandInValue(int32_t call, int32_t pair) {
  return call >= 0 && call < recordedCalls && pair >= 0 && pair < recordedPairCounts[call]
             ? recordedPairs[call][pair].value
             : nullptr;
}

void ZELStandInReset() { recordedCalls = 0; }
