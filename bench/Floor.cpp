// The floor of the native set-up: what one TOVInitializeEnvironment must do on
// the benchmark's installations, written from the rules alone and sharing no
// code with the library. It makes the same C library calls the library makes
// (getenv, setenv, unsetenv) and no others than a search, a read and a split
// need: one stat per place on "PATH", one open and the reads of one buffer,
// a memchr split, and each of the thirteen texts built once with memcpy into
// one buffer that is never filled first.
//
// It holds for what the benchmark gives it: the install marker present (so
// every variable is assigned), absolute and canonical "PATH" entries, roots
// shorter than 1023 bytes in a single-byte file without ";". The benchmark
// compares the 22 variables it leaves with the library's after every call, so
// a floor that skips work the library must do shows as a difference.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FloorPathVariables.h"

namespace {

// Windows' limit on one value, which the library applies on every platform.
constexpr std::size_t kValueLimit = 32766;
// The library reads at most this much of a configuration, whatever it holds.
constexpr std::size_t kReadLimit = std::size_t{1} << 20;
constexpr std::size_t kPiece = 65536;
// Entries are at least "\" and a one-letter platform name, plus ";": the
// longest install path that fits holds at most this many.
constexpr std::size_t kMostEntries = kValueLimit / 3 + 2;
constexpr std::size_t kPathLimit = 4096;

using floor_table::kPathVariables;
using floor_table::PathVariable;

// The first absolute "PATH" directory holding a regular file of that name,
// written to `found` (its length returned, 0 when none): one stat per place.
std::size_t Search(const char* name, char* found) {
  const char* entry = std::getenv("PATH");
  if (entry == nullptr) {
    return 0;
  }
  const std::size_t nameLength = std::strlen(name);
  for (;;) {
    const char* colon = std::strchr(entry, ':');
    const std::size_t length = colon != nullptr ? static_cast<std::size_t>(colon - entry) : std::strlen(entry);
    if (length > 0 && entry[0] == '/' && length + 1 + nameLength < kPathLimit) {
      std::memcpy(found, entry, length);
      found[length] = '/';
      std::memcpy(found + length + 1, name, nameLength + 1);
      struct stat info {};
      if (::stat(found, &info) == 0 && S_ISREG(info.st_mode)) {
        return length + 1 + nameLength;
      }
    }
    if (colon == nullptr) {
      return 0;
    }
    entry = colon + 1;
  }
}

struct Roots {
  char text[kValueLimit + kPiece];  // the tokens one after the other
  std::uint32_t ends[kMostEntries];
  std::size_t count = 0;
  std::size_t size = 0;
};

// Reads the configuration in pieces of one buffer and keeps its roots, each
// without the platform name; stops once the install path cannot fit, and
// returns that length (the limit + 1 when it cannot). Blank lines and empty
// entries give no root; a last line without a line end counts.
std::size_t ReadRoots(const char* path, std::size_t platformLength, Roots& roots, bool& opened) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  opened = file >= 0;
  if (!opened) {
    return 0;
  }
  char buffer[kPiece + 1];  // and a terminator for strspn
  std::size_t kept = 0;     // bytes of an unfinished line at the buffer's start
  std::size_t total = 0;
  std::size_t installPath = 0;
  bool header = true;
  for (;;) {
    const ssize_t count = total < kReadLimit ? ::read(file, buffer + kept, kPiece - kept) : 0;
    const bool end = count <= 0;
    total += count > 0 ? static_cast<std::size_t>(count) : 0;
    const char* position = buffer;
    const std::size_t filled = kept + (count > 0 ? static_cast<std::size_t>(count) : 0);
    buffer[filled] = '\0';
    const char* const stop = buffer + filled;
    for (;;) {
      const char* lineEnd =
          static_cast<const char*>(std::memchr(position, '\n', static_cast<std::size_t>(stop - position)));
      if (lineEnd == nullptr && !end) {
        break;
      }
      lineEnd = lineEnd != nullptr ? lineEnd : stop;
      const std::size_t length = static_cast<std::size_t>(lineEnd - position);
      if (header) {
        header = false;
      } else if (length > 0) {
        std::memcpy(roots.text + roots.size, position, length);
        roots.size += length;
        roots.ends[roots.count++] = static_cast<std::uint32_t>(roots.size);
        installPath += length + 1 + platformLength + (roots.count > 1 ? 1 : 0);
        if (installPath > kValueLimit) {
          ::close(file);
          return installPath;
        }
      }
      if (lineEnd == stop) {
        break;
      }
      // A run of blank lines skipped at once (the file holds no NUL).
      position = lineEnd + 1;
      position += std::strspn(position, "\n");
    }
    if (end) {
      break;
    }
    kept = static_cast<std::size_t>(stop - position);
    std::memmove(buffer, position, kept);
  }
  ::close(file);
  return installPath;
}

void SetVariable(const char* name, const char* value) {
  if (*value == '\0') {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

// The thirteen path variables, each built once into `value`.
void AssignPathVariables(const Roots& roots, const char* platform, std::size_t platformLength) {
  char value[kValueLimit + 1];
  for (const PathVariable& variable : kPathVariables) {
    const std::size_t suffixLength = std::strlen(variable.suffix);
    const std::size_t tail = 1 + platformLength + suffixLength;
    const std::size_t length = roots.size + roots.count * tail + (roots.count > 0 ? roots.count - 1 : 0);
    if (length > kValueLimit) {
      continue;  // longer than the environment holds: left as it is
    }
    char* out = value;
    std::size_t start = 0;
    for (std::size_t i = 0; i < roots.count; ++i) {
      if (i > 0) {
        *out++ = ';';
      }
      std::memcpy(out, roots.text + start, roots.ends[i] - start);
      out += roots.ends[i] - start;
      start = roots.ends[i];
      *out++ = '\\';
      std::memcpy(out, platform, platformLength);
      out += platformLength;
      std::memcpy(out, variable.suffix, suffixLength);
      out += suffixLength;
    }
    *out = '\0';
    SetVariable(variable.name, value);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int FloorInitializeEnvironment() {
  if (std::getenv("TEMP") == nullptr) {
    return 0;
  }
  char found[kPathLimit];
  const bool marker = Search("VorlanBrioInstall.dll", found) > 0;
  if (!marker) {
    return -1;  // this floor holds only for an installation with the marker
  }
  ::unsetenv("ZELDefaultEnvironment");

  const std::size_t foundLength = Search("KRENBrio.dll", found);
  if (foundLength > 0) {
    // .../<root>/<platform>/code/bin/KRENBrio.dll: the platform is two levels
    // above the library directory, and the configuration lies beside it.
    char* slashes[4] = {};
    int seen = 0;
    for (char* c = found + foundLength; c > found && seen < 4; --c) {
      if (c[-1] == '/') {
        slashes[seen++] = c - 1;
      }
    }
    if (seen == 4) {
      const char* platform = slashes[3] + 1;
      const std::size_t platformLength = static_cast<std::size_t>(slashes[2] - platform);
      char configuration[kPathLimit + 32];
      const std::size_t head = static_cast<std::size_t>(slashes[3] - found) + 1;
      std::memcpy(configuration, found, head);
      std::memcpy(configuration + head, "Install_config_", 15);
      std::memcpy(configuration + head + 15, platform, platformLength);
      configuration[head + 15 + platformLength] = '\0';
      Roots roots;
      bool opened = false;
      ReadRoots(configuration, platformLength, roots, opened);
      if (opened) {
        AssignPathVariables(roots, platform, platformLength);
      }
      // A missing configuration (the library's fallback root) is no case of
      // the benchmark's: the comparison would show it.
    }
  }

  if (const char* temp = std::getenv("TEMP")) {
    ::setenv("ZELTemp", temp, 1);
  }
  const bool legacy = std::getenv("QUBSysNLSCoreLegacy") != nullptr;
  ::setenv("QUBSysIRManagementActivation", "NO", 1);
  ::setenv("KREN_USE_DEFAULT_LCID", legacy ? "FALSE" : "TRUE", 1);
  ::setenv("QUBDebugBreakOff", "YES", 1);
  ::setenv("ZELForceNotCertifiedGraphics", "YES", 1);
  ::setenv("ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", "TRUE", 1);
  if (Search("VorlanBrioInstall.dll", found) > 0) {
    ::setenv("ZELVisNoGraphicalAPI", "1", 1);
  }
  ::setenv("ICM_DO_NOT_CREATE_PROTOCOL", "TRUE", 1);
  return 1;
}
