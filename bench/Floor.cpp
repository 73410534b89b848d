// The floor of the native set-up: the least one TOVInitializeEnvironment must
// do on the benchmark's installations, written from the rules alone and
// sharing no code with the library. So that its cost bounds the library's
// from below, it does each step once and no more:
// - a search: one stat per "PATH" place into one struct stat, the place's
//   path made with one copy of the entry and a fixed-size copy of the name;
// - the layout: three memrchr on the anchor's directory, and the
//   configuration's path made in the search's own buffer;
// - the configuration: one open, reads into one buffer, a memchr per line, and
//   no read once the install path (the roots, each with "\" and the platform
//   name, joined by ";") could no longer fit a value, or past 1 MiB;
// - the values: the install path laid out once, as the roots are found, and
//   given to setenv as it lies; each other value built from its pieces with
//   one copy per root and one of the suffix;
// - the C library's environment calls (getenv, setenv, unsetenv) that the
//   library makes, in its order: both then scan the same environment as often.
//
// It holds for what the benchmark gives it: the install marker present (so
// every variable is assigned), absolute and canonical "PATH" entries, a
// regular configuration file of single-byte roots shorter than 1023 bytes,
// each on a line of its own ("\n" only, no ";" or "\r"). The benchmark compares
// the 22 variables it leaves with the library's after every call, so a floor
// that skips work the result needs shows as a difference.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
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
constexpr std::size_t kPathLimit = 4096;
// A piece this short is copied by one fixed-size move, which the compiler
// inlines, instead of a call to memcpy: every buffer a piece is read from or
// written to has this much room after its last byte.
constexpr std::size_t kShort = 32;
// An entry of the install path is at least one byte of root, "\" and one byte
// of platform name, and all but the last are followed by ";".
constexpr std::size_t kMostEntries = (kValueLimit + 1) / 4 + 1;

using Offset = std::uint16_t;
static_assert(kValueLimit < 65536, "an offset into the install path fits 16 bits");

// Copies `length` bytes from `source` to `out` and returns the end; may write
// and read up to kShort bytes, as both buffers allow.
inline char* Copy(char* out, const char* source, std::size_t length) {
  if (length <= kShort) {
    std::memcpy(out, source, kShort);
  } else {
    std::memcpy(out, source, length);
  }
  return out + length;
}

// Each path variable's suffix followed by ";", padded to kShort bytes.
struct Suffix {
  char text[kShort];
  std::size_t length;  // with the ";"
};
constexpr std::size_t kVariableCount = sizeof floor_table::kPathVariables / sizeof floor_table::kPathVariables[0];

constexpr std::array<Suffix, kVariableCount> SuffixesWithSeparator() {
  std::array<Suffix, kVariableCount> suffixes{};
  for (std::size_t v = 0; v < kVariableCount; ++v) {
    const char* suffix = floor_table::kPathVariables[v].suffix;
    std::size_t n = 0;
    for (; suffix[n] != '\0'; ++n) {
      suffixes[v].text[n] = suffix[n];
    }
    suffixes[v].text[n] = ';';
    suffixes[v].length = n + 1;
  }
  return suffixes;
}
constexpr std::array<Suffix, kVariableCount> kSuffixes = SuffixesWithSeparator();
static_assert(kSuffixes[0].length == 1, "the install path is the first variable and has no suffix");

// The first absolute "PATH" directory holding a regular file `name`: its full
// path written to `found`, the directory's length returned (0 when none).
template <std::size_t kNameSize>
std::size_t Search(const char (&name)[kNameSize], char* found) {
  const char* entry = std::getenv("PATH");
  if (entry == nullptr) {
    return 0;
  }
  struct stat info;  // filled by each stat, read only after one succeeds
  for (;;) {
    const char* end = ::strchrnul(entry, ':');
    const auto length = static_cast<std::size_t>(end - entry);
    if (length > 0 && entry[0] == '/' && length + 1 + kNameSize <= kPathLimit) {
      std::memcpy(found, entry, length);
      found[length] = '/';
      std::memcpy(found + length + 1, name, kNameSize);
      if (::stat(found, &info) == 0 && S_ISREG(info.st_mode)) {
        return length;
      }
    }
    if (*end == '\0') {
      return 0;
    }
    entry = end + 1;
  }
}

// The install path as it is laid out: the text, and where each entry ends
// (at its ";", or at the text's end for the last).
struct InstallPath {
  char text[kValueLimit + 1 + kShort];
  Offset ends[kMostEntries];
  std::size_t count = 0;
  std::size_t length = 0;
  bool fits = true;  // false once the roots make it longer than a value holds
};

// Reads the configuration and lays out the install path from its roots:
// `tail` is "\" and the platform name, `tailLength` long, with kShort readable
// bytes. Blank lines give no root; a last line without a line end counts.
// Returns false when the file cannot be opened. The loop keeps its state in
// locals, which the compiler holds in registers across the copies.
bool ReadInstallPath(const char* path, const char* tail, std::size_t tailLength, InstallPath& install) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  char buffer[kPiece + kShort];  // a NUL after the bytes read, for strspn
  std::size_t kept = 0;          // bytes of an unfinished line at the buffer's start
  std::size_t total = 0;
  bool header = true;
  bool end = false;
  bool fits = true;
  // Each entry is followed by ";", the last one's replaced by the end.
  char* const text = install.text;
  char* out = text;
  Offset* const ends = install.ends;
  std::size_t count = 0;
  while (!end && fits) {
    const std::size_t room = kPiece - kept;
    // At the read limit the unfinished line is cut short: it gives no root.
    const bool limited = total >= kReadLimit;
    const ssize_t read = limited ? 0 : ::read(file, buffer + kept, room);
    const std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
    total += got;
    // A regular file gives less than asked only at its end.
    end = limited || got < room;
    const std::size_t filled = kept + got;
    buffer[filled] = '\0';
    const char* const stop = buffer + filled;
    const char* line = buffer;
    for (;;) {
      const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(stop - line)));
      if (lineEnd == nullptr) {
        if (!end || limited) {
          break;
        }
        lineEnd = stop;
      }
      const auto length = static_cast<std::size_t>(lineEnd - line);
      if (header) {
        header = false;
      } else if (length > 0) {
        const std::size_t grown = static_cast<std::size_t>(out - text) + length + tailLength;
        if (grown > kValueLimit) {
          fits = false;  // every value is at least this long: none is assigned
          break;
        }
        out = Copy(out, line, length);
        out = Copy(out, tail, tailLength);
        *out++ = ';';
        ends[count++] = static_cast<Offset>(grown);
      }
      if (lineEnd == stop) {
        break;
      }
      line = lineEnd + 1;
      if (*line == '\n') {
        line += std::strspn(line, "\n");  // a run of blank lines (the file holds no NUL)
      }
    }
    kept = static_cast<std::size_t>(stop - line);
    if (fits && !end) {
      std::memmove(buffer, line, kept);
    }
  }
  ::close(file);
  install.count = count;
  install.length = count > 0 ? static_cast<std::size_t>(out - text) - 1 : 0;
  install.text[install.length] = '\0';
  install.fits = fits;
  return true;
}

void SetVariable(const char* name, const char* value) {
  if (*value == '\0') {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

// The thirteen path variables: the install path as it lies, each other value
// built from the entries and the suffix. A value longer than a value holds is
// not assigned.
void AssignPathVariables(const InstallPath& install) {
  if (!install.fits) {
    return;
  }
  SetVariable(floor_table::kPathVariables[0].name, install.text);
  char value[kValueLimit + 1 + kShort];
  for (std::size_t v = 1; v < kVariableCount; ++v) {
    const Suffix& suffix = kSuffixes[v];
    if (install.count == 0) {
      ::unsetenv(floor_table::kPathVariables[v].name);
      continue;
    }
    if (install.length + install.count * (suffix.length - 1) > kValueLimit) {
      continue;
    }
    char* out = value;
    std::size_t start = 0;
    for (std::size_t i = 0; i < install.count; ++i) {
      out = Copy(out, install.text + start, install.ends[i] - start);
      out = Copy(out, suffix.text, suffix.length);
      start = install.ends[i] + std::size_t{1};
    }
    out[-1] = '\0';  // the last entry's ";"
    ::setenv(floor_table::kPathVariables[v].name, value, 1);
  }
}

// From the anchor's directory, .../<root>/<platform>/code/bin: the platform
// name two levels above it, the configuration beside the platform directory,
// its path made in `found` itself; then the path variables.
void AssignFromAnchor(char* found, std::size_t directoryLength) {
  const auto* bin = static_cast<char*>(::memrchr(found, '/', directoryLength));
  const auto* code =
      bin != nullptr ? static_cast<char*>(::memrchr(found, '/', static_cast<std::size_t>(bin - found))) : nullptr;
  auto* above =
      code != nullptr ? static_cast<char*>(::memrchr(found, '/', static_cast<std::size_t>(code - found))) : nullptr;
  if (above == nullptr) {
    return;
  }
  const auto platformLength = static_cast<std::size_t>(code - above - 1);
  // ".../<platform>/..." becomes ".../Install_config_<platform>".
  constexpr char kPrefix[] = "Install_config_";
  constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
  char* const platform = above + 1 + kPrefixLength;
  std::memmove(platform, above + 1, platformLength);
  std::memcpy(above + 1, kPrefix, kPrefixLength);
  platform[platformLength] = '\0';

  char tail[kShort + 256];
  tail[0] = '\\';
  std::memcpy(tail + 1, platform, platformLength);
  InstallPath install;
  if (ReadInstallPath(found, tail, platformLength + 1, install)) {
    AssignPathVariables(install);
  }
  // A missing configuration (the library's fallback root) is no case of the
  // benchmark's: the comparison would show it.
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int FloorInitializeEnvironment() {
  if (std::getenv("TEMP") == nullptr) {
    return 0;
  }
  char found[kPathLimit + 16];  // and room for "Install_config_" in place of a shorter name
  if (Search("VorlanBrioInstall.dll", found) == 0) {
    return -1;  // this floor holds only for an installation with the marker
  }
  ::unsetenv("ZELDefaultEnvironment");
  const std::size_t directoryLength = Search("KRENBrio.dll", found);
  if (directoryLength > 0) {
    AssignFromAnchor(found, directoryLength);
  }

  if (const char* temp = std::getenv("TEMP")) {
    ::setenv("ZELTemp", temp, 1);
  }
  ::setenv("QUBSysIRManagementActivation", "NO", 1);
  const bool legacy = std::getenv("QUBSysNLSCoreLegacy") != nullptr;
  ::setenv("KREN_USE_DEFAULT_LCID", legacy ? "FALSE" : "TRUE", 1);
  ::setenv("QUBDebugBreakOff", "YES", 1);
  ::setenv("ZELForceNotCertifiedGraphics", "YES", 1);
  ::setenv("ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", "TRUE", 1);
  // The rule asks a second search for this switch.
  if (Search("VorlanBrioInstall.dll", found) > 0) {
    ::setenv("ZELVisNoGraphicalAPI", "1", 1);
  }
  ::setenv("ICM_DO_NOT_CREATE_PROTOCOL", "TRUE", 1);
  return 1;
}
