// The system layer's start-up (stand-in of the closed system library).
#ifndef ZELSYSTS_QUBSYSTEM_H
#define ZELSYSTS_QUBSYSTEM_H

#include <cstdint>

#if defined(_WIN32)
#if defined(ZELSYSTS_BUILDING)
#define ZELSYSTS_API __declspec(dllexport)
#else
#define ZELSYSTS_API __declspec(dllimport)
#endif
#else
#define ZELSYSTS_API __attribute__((visibility("default")))
#endif

/// A map from narrow-string keys to narrow-string values. Its content lives
/// behind a pointer so that no library type crosses the module boundary.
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

/// Starts the system layer with the given settings. Returns 1.
ZELSYSTS_API std::int32_t QUBSystemInit(const QUBSysHashMapString& settings);

// Observation of the stand-in, for tests and tovhost.
extern "C" {
/// Number of QUBSystemInit calls recorded since the last reset.
ZELSYSTS_API std::int32_t ZELStandInSystemInitCount();
/// Number of pairs the map of call `call` held; -1 for no such call.
ZELSYSTS_API std::int32_t ZELStandInPairCount(std::int32_t call);
/// Key and value of a recorded pair, or null; valid until the next reset.
ZELSYSTS_API const char* ZELStandInKey(std::int32_t call, std::int32_t pair);
ZELSYSTS_API const char* ZELStandInValue(std::int32_t call, std::int32_t pair);
ZELSYSTS_API void ZELStandInReset();
}

#endif
