#include "ConfigCheck.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

#include "HostText.h"
#include "environment/Limits.h"
#include "environment/RuntimeRoots.h"

namespace tovhost {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A first line that names a folder as the roots do: a drive, a UNC share, or
// natively an absolute path (in either separator). The first line is always skipped as a header.
bool LooksLikeRoot(const std::string& line) {
  const bool drive = line.size() >= 3 && std::isalpha(static_cast<unsigned char>(line[0])) != 0 && line[1] == ':' &&
                     (line[2] == '\\' || line[2] == '/');
  const bool share = line.size() >= 2 && line[0] == '\\' && line[1] == '\\';
#if defined(_WIN32)
  return drive || share;
#else
  return drive || share || (!line.empty() && (line[0] == '/' || line[0] == '\\'));
#endif
}

}  // namespace

ConfigCheck CheckConfiguration(const std::string& path, const std::string& platformName) {
  ConfigCheck check;
  check.platformName = platformName;
  // Every root is shown, also those past the environment's limit; but no more
  // of the file is read than the library reads.
  check.reading = ReadConfiguration(path, platformName, tov::ProcessNarrowConversion().encoding,
                                    {SIZE_MAX, tov::kConfigurationByteLimit});
  const ConfigurationReading& reading = check.reading;
  if (reading.status != ConfigurationReading::Status::kRead) {
    return check;
  }
  std::vector<ConfigWarning>& warnings = check.warnings;
  if (LooksLikeRoot(reading.header)) {
    warnings.push_back(
        {{1, 1}, "headerLooksLikeRoot", "the first line looks like a root, but it is a header and is skipped"});
  }
  PlaceCounter places(reading.bytes);
  std::size_t oddBytes = 0;
  for (std::size_t i = 0; i < reading.bytes.size() && oddBytes < kDetailLimit; ++i) {
    if (reading.bytes[i] == '\0') {
      warnings.push_back({places.At(i), "nulByte", "a NUL byte: it ends the root like a line end"});
      ++oddBytes;
    } else if (reading.bytes[i] == '\x1A') {
      warnings.push_back({places.At(i), "substituteByte",
                          "a 0x1A byte (end of file for some text readers): read here as a character"});
      ++oddBytes;
    }
  }
  std::set<std::string> seen;
  const ConfigurationItem* previous = nullptr;  // the last root
  for (const ConfigurationItem& item : reading.items) {
    if (!item.isRoot) {
      warnings.push_back({item.place, item.blankLine ? "blankLine" : "emptyRoot",
                          item.blankLine ? "a blank line: no root" : "an empty root between \";\": no root"});
      continue;
    }
    // The pieces of one long root follow each other without a gap.
    const bool firstPiece = item.pieceOfLonger && !(previous != nullptr && previous->pieceOfLonger &&
                                                    previous->offset + previous->root.size() == item.offset);
    previous = &item;
    const auto at = [&item](const char* code, std::string message) {
      return ConfigWarning{item.place, code, std::move(message)};
    };
    if (IsBlank(item.root.front()) || IsBlank(item.root.back())) {
      warnings.push_back(at("blankAtRootEdge", "spaces or tabs at the root's start or end are kept as part of it"));
    }
    if (firstPiece) {
      warnings.push_back(
          at("rootCut", "a root longer than 1023 characters: it is cut, and each piece is a root of its own"));
    }
    if (!IsNarrowText(item.root)) {
      warnings.push_back(at("notAnsiText", "bytes that are no character of the ANSI code page"));
    }
    if (!seen.insert(item.entry).second) {
      warnings.push_back(at("duplicateRoot", "a duplicate of an earlier root: \"" + item.entry + "\""));
    }
    std::error_code error;
    if (!std::filesystem::is_directory(FileSystemPath(item.entry), error)) {
      warnings.push_back(at("missingRootDirectory", "no directory \"" + item.entry + "\""));
    }
  }
  std::stable_sort(warnings.begin(), warnings.end(), [](const ConfigWarning& a, const ConfigWarning& b) {
    return a.place.line != b.place.line ? a.place.line < b.place.line : a.place.column < b.place.column;
  });
  return check;
}

int ExitStatusOf(const ConfigCheck& check) {
  if (check.reading.status != ConfigurationReading::Status::kRead) {
    return 2;
  }
  return check.warnings.empty() ? 0 : 1;
}

}  // namespace tovhost
