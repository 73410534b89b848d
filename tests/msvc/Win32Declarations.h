// The few Win32 functions that the freestanding MSVC-ABI test programs use,
// declared here: these programs are built without any SDK or C runtime, as
// clang for the MSVC target with -ffreestanding, to stand for modules that
// MSVC builds.
#ifndef TOVINITENV_TESTS_MSVC_WIN32DECLARATIONS_H
#define TOVINITENV_TESTS_MSVC_WIN32DECLARATIONS_H

#include <stddef.h>
#include <stdint.h>

using DWORD = unsigned long;  // 32 bits under LLP64
using BOOL = int;
using HANDLE = void*;
using HMODULE = void*;
using FARPROC = intptr_t (*)();

struct SRWLOCK {
  void* state;
};

inline constexpr DWORD kStdOutputHandle = static_cast<DWORD>(-11);

extern "C" {
__declspec(dllimport) HANDLE GetStdHandle(DWORD which);
__declspec(dllimport) BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
[[noreturn]] __declspec(dllimport) void ExitProcess(unsigned status);
__declspec(dllimport) HMODULE LoadLibraryW(const wchar_t* name);
__declspec(dllimport) HMODULE GetModuleHandleW(const wchar_t* name);
__declspec(dllimport) FARPROC GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);
__declspec(dllimport) HANDLE GetProcessHeap();
__declspec(dllimport) void* HeapAlloc(HANDLE heap, DWORD flags, size_t size);
__declspec(dllimport) BOOL HeapFree(HANDLE heap, DWORD flags, void* block);
__declspec(dllimport) void AcquireSRWLockExclusive(SRWLOCK* lock);
__declspec(dllimport) void ReleaseSRWLockExclusive(SRWLOCK* lock);
}

// What clang emits calls to even when freestanding (zeroing and copying
// objects); FreestandingRuntime.cpp defines them.
extern "C" void* memset(void* destination, int value, size_t size);
extern "C" void* memcpy(void* destination, const void* source, size_t size);

namespace tovmsvc {

inline size_t Length(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  return length;
}

inline bool Equal(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) {
    return a == b;
  }
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace tovmsvc

#endif
