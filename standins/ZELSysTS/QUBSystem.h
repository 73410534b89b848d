// The system layer's start-up (stand-in of the closed system library).
#ifndef ZELSYSTS_QUBSYSTEM_H
#define ZELSYSTS_QUBSYSTEM_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(ZELSYSTS_BUILDING) && defined(_MSC_VER)
#define ZELSYSTS_API __declspec(dllexport)
#elif defined(ZELSYSTS_BUILDING)
// mingw-w64: exported under MSVC's names by ZELSysTS.def alone.
#define ZELSYSTS_API
#else
#define ZELSYSTS_API __declspec(dllimport)
#endif
#else
#define ZELSYSTS_API __attribute__((visibility("default")))
#endif

/// A map from narrow-string keys to narrow-string values. Its content lives
/// behind a pointer so that no library type crosses the module boundary; the
/// object is that one pointer, whichever compiler built the caller.
class ZELSYSTS_API QUBSysHashMapString {
 public:
  QUBSysHashMapString();
  ~QUBSysHashMapString();
  QUBSysHashMapString(const QUBSysHashMapString&) = delete;
  QUBSysHashMapString& operator=(const QUBSysHashMapString&) = delete;

  /// Sets key to value, replacing an earlier value of the same key.
  void Put(const char* key, const char* value);

  struct Content;
  const Content* Data() const { return content_; }

 private:
  Content* content_;
};

/// Starts the system layer with the given settings. Returns 1. Safe to call
/// from any thread.
ZELSYSTS_API int32_t QUBSystemInit(const QUBSysHashMapString& settings);

// Observation of the stand-in, for tests and tovhost.
extern "C" {
/// Number of QUBSystemInit calls recorded since the last reset.
ZELSYSTS_API int32_t ZELStandInSystemInitCount();
/// Number of pairs the map of call `call` held; -1 for no such call.
ZELSYSTS_API int32_t ZELStandInPairCount(int32_t call);
/// Key and value of a recorded pair, or null; valid until the next
/// QUBSystemInit or reset.
ZELSYSTS_API const char* ZELStandInKey(int32_t call, int32_t pair);
ZELSYSTS_API const char* ZELStandInValue(int32_t call, int32_t pair);
ZELSYSTS_API void ZELStandInReset();
}

#endif
