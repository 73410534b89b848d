// A host built as Windows hosts are: for the MSVC ABI (clang for the MSVC
// target), linked with lld-link against TOVInitEnv.lib, so that the loader
// binds its MSVC-decorated imports to the DLL at start. It uses the UCRT, as
// MSVC-built programs do, and checks what a component of such a process sees:
//   - all four functions are found and give their results;
//   - what the set-up assigned reads the same through the UCRT's getenv and
//     the Win32 block;
//   - the system layer received the preferred language (read from whichever
//     ZELSysTS.dll the loader bound).
// Prints one line per check; exit status 0 when every check holds.
#include "TOVInitEnv.h"
#include "Win32Declarations.h"

namespace {

using GetEnvFunction = const char* (*)(const char*);
using CountFunction = int32_t (*)();
using TextFunction = const char* (*)(int32_t, int32_t);

void Print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(kStdOutputHandle), text, static_cast<DWORD>(tovmsvc::Length(text)), &written, nullptr);
}

void PrintNumber(int32_t value) {
  char digits[16];
  int count = 0;
  bool negative = value < 0;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  char text[18];
  int length = 0;
  if (negative) {
    text[length++] = '-';
  }
  while (count > 0) {
    text[length++] = digits[--count];
  }
  text[length] = '\0';
  Print(text);
}

int failures = 0;

void Check(bool holds, const char* what) {
  Print(holds ? "ok    " : "FAIL  ");
  Print(what);
  Print("\n");
  if (!holds) {
    ++failures;
  }
}

void CheckValue(const char* what, int32_t value, int32_t expected) {
  Print(value == expected ? "ok    " : "FAIL  ");
  Print(what);
  Print(" = ");
  PrintNumber(value);
  Print("\n");
  if (value != expected) {
    ++failures;
  }
}

// The Win32 block's value, or null when undefined (or too long for this check).
const char* BlockValue(const char* name, char* buffer, DWORD size) {
  const DWORD length = GetEnvironmentVariableA(name, buffer, size);
  return length > 0 && length < size ? buffer : nullptr;
}

void CheckSystemLayer() {
  HMODULE system = GetModuleHandleW(L"ZELSysTS.dll");
  const auto calls = reinterpret_cast<CountFunction>(GetProcAddress(system, "ZELStandInSystemInitCount"));
  const auto key = reinterpret_cast<TextFunction>(GetProcAddress(system, "ZELStandInKey"));
  const auto value = reinterpret_cast<TextFunction>(GetProcAddress(system, "ZELStandInValue"));
  if (calls == nullptr || key == nullptr || value == nullptr) {
    Check(false, "ZELSysTS.dll is a stand-in that records QUBSystemInit");
    return;
  }
  CheckValue("QUBSystemInit calls", calls(), 1);
  Check(tovmsvc::Equal(key(0, 0), "sys.nls.core.preferredlang"), "the settings map holds sys.nls.core.preferredlang");
  const char* language = value(0, 0);
  Check(language != nullptr && *language != '\0', "the preferred language is not empty");
  Print("      preferred language: ");
  Print(language != nullptr ? language : "(none)");
  Print("\n");
}

}  // namespace

extern "C" void HostMain() {
  // An MSVC-built process has the UCRT loaded; this one loads it itself.
  HMODULE ucrt = LoadLibraryW(L"ucrtbase.dll");
  const auto ucrtGetenv = reinterpret_cast<GetEnvFunction>(GetProcAddress(ucrt, "getenv"));
  Check(ucrtGetenv != nullptr, "the UCRT's getenv is reachable");

  CheckValue("VELMORA_PLIV_INTERNAL_TOVInitEnv()", VELMORA_PLIV_INTERNAL_TOVInitEnv(), 1);
  CheckValue("TOVEnvironmentIsInitialized() before", TOVEnvironmentIsInitialized(), 0);
  CheckValue("TOVCompInit()", TOVCompInit(), 1);
  CheckValue("TOVEnvironmentIsInitialized() after", TOVEnvironmentIsInitialized(), 1);
  CheckValue("TOVInitializeEnvironment() again", TOVInitializeEnvironment(), 1);

  if (ucrtGetenv != nullptr) {
    const char* const names[] = {"ZELTemp", "KREN_USE_DEFAULT_LCID", "QUBDebugBreakOff", "ICM_DO_NOT_CREATE_PROTOCOL"};
    for (const char* name : names) {
      char buffer[1024];
      const char* block = BlockValue(name, buffer, sizeof buffer);
      const char* seen = ucrtGetenv(name);
      Print("      ");
      Print(name);
      Print(": ");
      Print(seen != nullptr ? seen : "(undefined)");
      Print("\n");
      Check(block != nullptr && tovmsvc::Equal(seen, block), "the UCRT's getenv reads what the block holds");
    }
  }
  CheckSystemLayer();
  Print(failures == 0 ? "msvc host: all checks hold\n" : "msvc host: checks failed\n");
  ExitProcess(failures == 0 ? 0 : 1);
}
