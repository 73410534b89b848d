// Windows only, clang for the mingw-w64 target: the guard value and the
// failure routine that code compiled with -fstack-protector-strong uses.
//
// They are the library's own rather than gcc's libssp: libssp imports
// ADVAPI32.dll and seeds its guard from a constructor with
// CryptAcquireContextA, which loads a cryptographic provider library while
// the loader lock is held. The guard here is seeded from the sources that
// MSVC mixes into its security cookie, none of which loads anything.
#include <windows.h>

#include <cstdint>

namespace {

/// The value until the seed below replaces it, for functions that run before
/// (the C runtime's start-up code is not compiled with the protector).
constexpr uint64_t kUnseededGuard = 0x2B992DDFA232;

/// FAST_FAIL_STACK_COOKIE_CHECK_FAILURE, the code Windows reports for an
/// overwritten cookie (winnt.h).
constexpr unsigned kStackCookieFailure = 2;

}  // namespace

// The names are the compiler's: code built with the protector refers to them.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {

extern uintptr_t __stack_chk_guard;
uintptr_t __stack_chk_guard = kUnseededGuard;

/// Called by a protected function whose guard copy was overwritten: the stack
/// cannot be trusted, so nothing of the process runs any more, not even its
/// exception handlers. __fastfail (int 0x29) ends the process at once with
/// STATUS_STACK_BUFFER_OVERRUN (0xC0000409); mingw-w64 10 does not declare it.
[[noreturn]] void __stack_chk_fail();
[[noreturn]] void __stack_chk_fail() {
  __asm__ volatile("int $0x29" : : "c"(kStackCookieFailure) : "memory");
  __builtin_unreachable();
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)

namespace {

/// Mixes the system time, the process and thread ids, the performance counter
/// and an address of this stack into the guard, as MSVC's start-up code does
/// for its cookie. Its priority runs it before the library's own constructors
/// (measured: only two of the statically linked libstdc++, which is not
/// protected, come before it). It is called by the C runtime, which is not
/// protected either, so no frame that checks the guard is active while it
/// changes. Itself checks none (it takes the address of locals).
__attribute__((no_stack_protector, constructor(101))) void SeedStackGuard() {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  uint64_t seed = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  seed ^= GetCurrentThreadId();
  seed ^= static_cast<uint64_t>(GetCurrentProcessId()) << 16;
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  seed ^= (static_cast<uint64_t>(counter.QuadPart) << 32) ^ static_cast<uint64_t>(counter.QuadPart);
  seed ^= reinterpret_cast<uintptr_t>(&seed);
  // A zero byte at the bottom, so that a string copied over the guard ends
  // before it can write it back; never the value it had before the seed.
  seed &= ~uint64_t{0xFF};
  if (seed == 0 || seed == (kUnseededGuard & ~uint64_t{0xFF})) {
    seed ^= uint64_t{0x5A5A5A5A5A5A} << 8;
  }
  __stack_chk_guard = static_cast<uintptr_t>(seed);
}

}  // namespace
