#include "ConfigCheck.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <system_error>

#include "HostText.h"
#include "core/Environment.h"
#include "environment/Limits.h"
#include "environment/PathVariables.h"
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

bool IsUtf16(TextEncoding encoding) {
  return encoding == TextEncoding::kUtf16LittleEndian || encoding == TextEncoding::kUtf16BigEndian;
}

// The characters `sequence` (UTF-8) means, as this process shows them.
std::string MeantText(std::string_view sequence) {
  if (std::optional<std::string> narrow = NarrowFromUtf8(sequence)) {
    return "\"" + *narrow + "\"";
  }
  return "a character that code page lacks";
}

}  // namespace

PlatformNameChoice ChoosePlatformName(const std::string& fileName, const std::optional<std::string>& given) {
  if (given && !given->empty()) {
    return {*given, "option"};
  }
  // Windows finds the file whatever the case of its name.
  static constexpr std::string_view kPrefix = "install_config_";
  const bool named = fileName.size() > kPrefix.size() &&
                     std::equal(kPrefix.begin(), kPrefix.end(), fileName.begin(),
                                [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  if (named) {
    return {fileName.substr(kPrefix.size()), "fileName"};
  }
  return {"P", "default"};
}

std::vector<ConfigWarning> EncodingWarnings(const ConfigurationReading& reading) {
  std::vector<ConfigWarning> warnings;
  if (reading.status != ConfigurationReading::Status::kRead) {
    return warnings;
  }
  const std::string codePage = AnsiCodePageName();
  switch (reading.encoding) {
    case TextEncoding::kUtf8ByteOrderMark:
      warnings.push_back({{1, 1},
                          "utf8ByteOrderMark",
                          "the file starts with a UTF-8 byte-order mark: the library reads its three bytes as the "
                          "start of line 1, which it skips as the header with the rest of that line"});
      break;
    case TextEncoding::kUtf16LittleEndian:
    case TextEncoding::kUtf16BigEndian:
      warnings.push_back({{1, 1},
                          reading.encoding == TextEncoding::kUtf16LittleEndian ? "utf16LittleEndian" : "utf16BigEndian",
                          std::string("the file is UTF-16 text (") +
                              (reading.encoding == TextEncoding::kUtf16LittleEndian ? "little" : "big") +
                              "-endian): the library reads it as bytes in " + codePage +
                              ", where the NUL byte beside each character ends a root, so that each character is "
                              "a root of its own; save the file as ANSI text"});
      break;
    case TextEncoding::kAnsi:
    case TextEncoding::kUtf8:
      break;
  }
  // UTF-8 after a byte-order mark is read byte by byte just as well.
  const bool ansiIsUtf8 = tov::platform::AnsiEncoding().kind == tov::platform::NarrowEncoding::Kind::kUtf8;
  const std::size_t mark = reading.encoding == TextEncoding::kUtf8ByteOrderMark ? kUtf8ByteOrderMark.size() : 0;
  const std::string_view text = std::string_view(reading.bytes).substr(mark);
  if (!ansiIsUtf8 && !IsUtf16(reading.encoding)) {
    if (const std::optional<std::size_t> first = FirstUtf8Sequence(text)) {
      std::size_t length = 1;
      while (*first + length < text.size() && (static_cast<unsigned char>(text[*first + length]) & 0xC0) == 0x80) {
        ++length;
      }
      const std::string sequence(text.substr(*first, length));
      PlaceCounter places(reading.bytes);
      warnings.push_back({places.At(mark + *first), "utf8UnderAnsiCodePage",
                          "UTF-8 text, but the library reads the file in " + codePage + ": " + MeantText(sequence) +
                              " is read as " + Shown(sequence) +
                              ", and a root that holds it names another folder; save the file in the ANSI code page"});
    }
  }
  return warnings;
}

ConfigCheck CheckConfiguration(const std::string& path, const PlatformNameChoice& platform) {
  ConfigCheck check;
  check.platformName = platform.name;
  check.platformNameFrom = platform.from;
  const std::string& platformName = platform.name;
  // Every root is shown, also those past the environment's limit; but no more
  // of the file is read than the library reads.
  check.reading = ReadConfiguration(path, platformName, tov::ProcessNarrowConversion().encoding,
                                    {SIZE_MAX, tov::kConfigurationByteLimit});
  const ConfigurationReading& reading = check.reading;
  std::vector<ConfigWarning>& warnings = check.warnings;
  if (reading.status != ConfigurationReading::Status::kRead) {
    warnings.push_back(
        {{1, 1},
         reading.status == ConfigurationReading::Status::kMissing ? "configurationMissing" : "configurationUnreadable",
         std::string("the file cannot be read: ") + WordsOf(reading.status).text});
    return check;
  }
  warnings = EncodingWarnings(reading);
  // What the set-up makes of the whole list: no root removes the path
  // variables; roots longer together than a value may be refuse them all.
  if (reading.list.empty()) {
    warnings.push_back({{1, 1}, "noRoots", "the file holds no root: the path variables are removed"});
  } else {
    // ZELInstallPath, the shortest of the thirteen, composed as the library
    // composes it: when it is too long for the environment, all of them are.
    const std::string installPath = tov::ComposePathVariable("ZELInstallPath", reading.list, "");
    const std::string_view value = std::string_view(installPath).substr(std::string_view("ZELInstallPath=").size());
    if (!tov::IsAssignable("ZELInstallPath", value)) {
      warnings.push_back({{1, 1},
                          "pathVariableRefused",
                          "the roots joined by \";\" are " + std::to_string(value.size()) +
                              " characters, more than the environment holds (" +
                              std::to_string(tov::platform::kEnvironmentValueLimit - 1) +
                              "): every path variable is refused"});
    }
  }
  if (IsUtf16(reading.encoding)) {
    // Its one warning says what the library makes of it: a root for each
    // character, ended by the NUL beside it. A warning for each of those
    // roots and bytes would bury it.
    return check;
  }
  // The header is shown without a byte-order mark, and so judged.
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
      // Placed at the blank: the first of them at the start, else the first
      // of those that end the root.
      std::size_t blank = 0;
      if (!IsBlank(item.root.front())) {
        blank = item.root.size();
        while (IsBlank(item.root[blank - 1])) {
          --blank;
        }
      }
      warnings.push_back({{item.place.line, item.place.column + blank},
                          "blankAtRootEdge",
                          "spaces or tabs at the root's start or end are kept as part of it"});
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

Finding FindingOf(const ConfigWarning& warning) { return MakeFinding(warning.code, warning.message); }

int ExitStatusOf(const ConfigCheck& check) {
  if (check.reading.status != ConfigurationReading::Status::kRead) {
    return 2;
  }
  std::vector<Finding> findings;
  for (const ConfigWarning& warning : check.warnings) {
    findings.push_back(FindingOf(warning));
  }
  return tovhost::ExitStatusOf(findings);
}

}  // namespace tovhost
