// The two functions that clang's MSVC-ABI code calls without a C runtime.
#include "Win32Declarations.h"

extern "C" void* memset(void* destination, int value, size_t size) {
  auto* out = static_cast<volatile unsigned char*>(destination);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<unsigned char>(value);
  }
  return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t size) {
  auto* out = static_cast<volatile unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  for (size_t i = 0; i < size; ++i) {
    out[i] = in[i];
  }
  return destination;
}
