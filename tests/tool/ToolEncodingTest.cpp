// tovhost on configuration files as editors save them (a UTF-8 byte-order
// mark, UTF-16, UTF-8 under a single-byte ANSI code page), on a file named for
// its platform directory, and the text a person reads: --help, the reports'
// line ends, and where the blank-at-the-edge warning points.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "ToolRun.h"

namespace tovtest {
namespace {

using nlohmann::json;

// ASCII text as UTF-16, either way round.
std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string bytes;
  for (const char c : ascii) {
    EXPECT_GE(static_cast<unsigned char>(c), 0x01);
    EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return bytes;
}

struct Warning {
  std::string code;
  int line;
  int column;
};

std::vector<Warning> WarningsOf(const json& report) {
  std::vector<Warning> warnings;
  for (const json& warning : report["warnings"]) {
    warnings.push_back({warning["code"].get<std::string>(), warning["place"]["line"].get<int>(),
                        warning["place"]["column"].get<int>()});
  }
  return warnings;
}

std::string Describe(const std::vector<Warning>& warnings) {
  std::string text;
  for (const Warning& warning : warnings) {
    text += warning.code + "@" + std::to_string(warning.line) + ":" + std::to_string(warning.column) + " ";
  }
  return text;
}

// The lines of a text report that end in a space or a tab.
std::vector<std::string> LinesWithTrailingBlanks(const std::string& output) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(output)) {
    if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
      found.push_back(line);
    }
  }
  return found;
}

// The bytes of one file, the warnings --check-config gives for it, exactly,
// and the encoding it names. "{A}" and "{B}" name roots whose folders exist.
struct EncodedFile {
  const char* name;
  std::string bytes;
  const char* encoding;
  int status;  ///< 0 for notes only, 1 with a warning, 2 with an error
  std::vector<Warning> warnings;
  std::string header = std::string();  ///< as the report shows it, when the row checks it
};

void PrintTo(const EncodedFile& row, std::ostream* out) { *out << row.name; }

class EncodedFileTest : public ::testing::TestWithParam<EncodedFile> {};

TEST_P(EncodedFileTest, NamesTheEncodingAndWhatTheLibraryReads) {
  const EncodedFile& row = GetParam();
  TemporaryDirectory root;
  fs::create_directories(root.Path() / "A" / "P");
  fs::create_directories(root.Path() / "B" / "P");
  const std::string a = CorePath(root.Path() / "A");
  const std::string b = CorePath(root.Path() / "B");
  // UTF-16 rows are written as ASCII and widened here, unless they are given
  // in UTF-16 already (and so hold a NUL).
  std::string bytes = Expand(row.bytes, {{"{A}", a}, {"{B}", b}});
  const std::string encoding = row.encoding;
  if ((encoding == "utf16LittleEndian" || encoding == "utf16BigEndian") && bytes.find('\0') == std::string::npos) {
    const bool bigEndian = encoding == "utf16BigEndian";
    const std::string mark =
        bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" ? bytes.substr(0, 2) : "";
    bytes = mark + Utf16(bytes.substr(mark.size()), bigEndian);
  }
  const fs::path file = root.Path() / "Install_config_P";
  WriteFile(file, bytes);

  const json report = RunJson({"--check-config", tovhost::NarrowPath(file), "--json"}, row.status);
  EXPECT_EQ(report["configuration"]["encoding"], row.encoding);
  const std::vector<Warning> warnings = WarningsOf(report);
  ASSERT_EQ(warnings.size(), row.warnings.size()) << Describe(warnings);
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    EXPECT_EQ(warnings[i].code, row.warnings[i].code) << Describe(warnings);
    EXPECT_EQ(warnings[i].line, row.warnings[i].line) << Describe(warnings);
    EXPECT_EQ(warnings[i].column, row.warnings[i].column) << Describe(warnings);
  }
  if (!row.header.empty()) {
    EXPECT_EQ(report["configuration"]["header"],
              Expand(row.header, {{"{A}", JsonPath(root.Path() / "A")}, {"{B}", JsonPath(root.Path() / "B")}}));
  }
}

const std::string kBom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Encodings, EncodedFileTest,
    ::testing::Values(
        // Saved with a mark and no header: the first root is the header, and
        // the check sees it past the mark.
        EncodedFile{"Utf8MarkWithoutHeader",
                    kBom + "{A}\n{B}\n",
                    "utf8ByteOrderMark",
                    1,
                    {{"utf8ByteOrderMark", 1, 1}, {"headerLooksLikeRoot", 1, 1}},
                    "{A}"},
        // The mark before a header is harmless: a note.
        EncodedFile{"Utf8MarkWithHeader",
                    kBom + "roots\n{A}\n",
                    "utf8ByteOrderMark",
                    0,
                    {{"utf8ByteOrderMark", 1, 1}},
                    "roots"},
        // One warning for UTF-16, not one for each NUL and one-letter root.
        // (Written in ASCII, so that they widen alike under an accented TEMP.)
        EncodedFile{"Utf16LittleEndianWithMark",
                    "\xFF\xFEroots\r\nC:\\Inst\r\n",
                    "utf16LittleEndian",
                    1,
                    {{"utf16LittleEndian", 1, 1}}},
        EncodedFile{
            "Utf16BigEndianWithMark", "\xFE\xFFroots\r\nC:\\Inst\r\n", "utf16BigEndian", 1, {{"utf16BigEndian", 1, 1}}},
        EncodedFile{
            "Utf16LittleEndianWithoutMark", "roots\nC:\\Inst\n", "utf16LittleEndian", 1, {{"utf16LittleEndian", 1, 1}}},
        EncodedFile{"Utf16BigEndianWithoutMark", "roots\nC:\\Inst\n", "utf16BigEndian", 1, {{"utf16BigEndian", 1, 1}}},
        // Text outside Latin-1 has no NUL: the mark alone tells. Its one line
        // is the header, so that no root is left.
        EncodedFile{"Utf16LittleEndianMarkedWithoutNul",
                    std::string("\xFF\xFE\x68\x88\x68\x88\r\0\n\0", 10),
                    "utf16LittleEndian",
                    2,
                    {{"utf16LittleEndian", 1, 1}, {"noRoots", 1, 1}}},
        EncodedFile{"Utf16BigEndianMarkedWithoutNul",
                    std::string("\xFE\xFF\x88\x68\x88\x68\0\r\0\n", 10),
                    "utf16BigEndian",
                    2,
                    {{"utf16BigEndian", 1, 1}, {"noRoots", 1, 1}}},
        EncodedFile{"Ascii", "roots\n{A}\n{B}\n", "ansi", 0, {}}),
    [](const ::testing::TestParamInfo<EncodedFile>& info) { return std::string(info.param.name); });

#if defined(_WIN32)
// Bytes of code page 1252 from 0xA0 up, which are Latin-1, in UTF-8.
std::string Latin1AsUtf8(std::string_view bytes) {
  std::string utf8;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_GE(byte, 0xA0);
    utf8 += static_cast<char>(0xC0 | (byte >> 6));
    utf8 += static_cast<char>(0x80 | (byte & 0x3F));
  }
  return utf8;
}
#endif

// A root saved in UTF-8 ("Müller", and the temporary folder's own name, which
// may be accented): under the code page 1252 of the tests' French locale the
// library reads each byte of a sequence as a character ("ü" as "Ã¼"), and the
// root names a folder that does not exist. Natively, where UTF-8 is the narrow
// character set, it reads what was written.
TEST(Utf8Configuration, IsReadAsTheAnsiCodePageHasIt) {
  TemporaryDirectory root;
  fs::create_directories(root.Path() / fs::u8path("M\xC3\xBCller") / "P");
  const fs::path file = root.Path() / "Install_config_P";
#if defined(_WIN32)
  const std::string line = JsonPath(root.Path()) + "\\M\xC3\xBCller";  // all of it in UTF-8
  WriteFile(file, "roots\n" + line + "\n");
  const json report = RunJson({"--check-config", tovhost::NarrowPath(file), "--json"}, 1);
  EXPECT_EQ(report["configuration"]["encoding"], "utf8");
  const std::vector<Warning> warnings = WarningsOf(report);
  ASSERT_EQ(warnings.size(), 2u) << Describe(warnings);
  EXPECT_EQ(warnings[0].code, "missingRootDirectory");
  EXPECT_EQ(warnings[1].code, "utf8UnderAnsiCodePage");
  const std::size_t first =
      std::find_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
      line.begin();
  EXPECT_EQ(warnings[1].line, 2);
  EXPECT_EQ(warnings[1].column, static_cast<int>(first) + 1);
  const std::string sequence = line.substr(first, 2);  // "é" or "ü", two bytes each
  const std::string message = report["warnings"][1]["message"];
  EXPECT_NE(message.find("1252"), std::string::npos) << message;
  EXPECT_NE(message.find("\"" + sequence + "\" is read as \"" + Latin1AsUtf8(sequence) + "\""), std::string::npos)
      << message;
  // The same root in the code page itself is read as meant.
  WriteFile(file, "roots\n" + CorePath(root.Path()) + "\\M\xFCller\n");
  const json ansi = RunJson({"--check-config", tovhost::NarrowPath(file), "--json"}, 0);
  EXPECT_EQ(ansi["configuration"]["encoding"], "ansi");
#else
  WriteFile(file, "roots\n" + CorePath(root.Path()) + "\\M\xC3\xBCller\n");
  const json report = RunJson({"--check-config", tovhost::NarrowPath(file), "--json"}, 0);
  EXPECT_EQ(report["configuration"]["encoding"], "ansi");
  EXPECT_TRUE(report["warnings"].empty()) << report["warnings"].dump();
#endif
}

// --explain tells the same of the file the library will read.
TEST(ExplainEncoding, TheFileOfTheInstallationIsJudgedToo) {
  EnvironmentGuard environment;
  TemporaryDirectory root;
  SetEnv("TEMP", tovhost::NarrowPath(TemporaryRoot()));
  for (const std::string& name : kLibraryVariables) {
    SetEnv(name, std::nullopt);
  }
  fs::create_directories(root.Path() / "A" / "P");
  const std::string library = tovhost::NarrowPath(LibraryBesideExecutable("TOVInitEnv"));

  // The mark before a header line is harmless: a note, and the verdict ok.
  const InstallTree tree = MakeInstallTree(root.Path(), true, kBom + "header\n" + CorePath(root.Path() / "A") + "\n");
  SetSearchPath({tree.bin});
  const json harmless = RunJson({"--explain", "--json", "--library", library}, 0);
  EXPECT_EQ(harmless["explanation"]["configuration"]["encoding"], "utf8ByteOrderMark");
  EXPECT_EQ(WarningCodes(harmless["explanation"]), std::vector<std::string>({"utf8ByteOrderMark"}));
  EXPECT_EQ(harmless["explanation"]["warnings"][0]["severity"], "note");
  EXPECT_EQ(harmless["explanation"]["verdict"]["code"], "ok");

  // Before the one root, the mark makes it the header: no root is left.
  WriteFile(tree.configuration, kBom + CorePath(root.Path() / "A") + "\n");
  const json report = RunJson({"--explain", "--json", "--library", library}, 2);
  const json& explanation = report["explanation"];
  EXPECT_EQ(explanation["configuration"]["encoding"], "utf8ByteOrderMark");
  EXPECT_EQ(explanation["configuration"]["header"], JsonPath(root.Path() / "A"));
  EXPECT_EQ(WarningCodes(explanation), std::vector<std::string>({"noRoots", "utf8ByteOrderMark"}));
  EXPECT_EQ(explanation["verdict"]["code"], "noRoots");
  EXPECT_TRUE(explanation["configuration"]["roots"].empty());
}

// The platform directory name: --platform, else the file's own name, else "P".
struct PlatformRow {
  const char* name;
  const char* fileName;
  std::vector<std::string> platformOption;
  const char* platform;
  const char* from;
  int status;  ///< 0 when the folders of that platform exist
};

void PrintTo(const PlatformRow& row, std::ostream* out) { *out << row.name; }

class PlatformNameTest : public ::testing::TestWithParam<PlatformRow> {};

TEST_P(PlatformNameTest, ComesFromTheOptionOrTheFileName) {
  const PlatformRow& row = GetParam();
  TemporaryDirectory root;
  fs::create_directories(root.Path() / "A" / "win_b64");
  fs::create_directories(root.Path() / "B" / "win_b64");
  const fs::path file = root.Path() / row.fileName;
  WriteFile(file, "roots\n" + CorePath(root.Path() / "A") + "\n" + CorePath(root.Path() / "B") + "\n");
  std::vector<std::string> arguments = {"--check-config", tovhost::NarrowPath(file), "--json"};
  arguments.insert(arguments.end(), row.platformOption.begin(), row.platformOption.end());

  const json report = RunJson(arguments, row.status);
  EXPECT_EQ(report["platformName"], row.platform);
  EXPECT_EQ(report["platformNameFrom"], row.from);
  if (row.status == 0) {
    EXPECT_TRUE(report["warnings"].empty()) << report["warnings"].dump();
  }
  EXPECT_EQ(report["configuration"]["roots"][0]["entry"], JsonPath(root.Path() / "A" / row.platform));
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlatformNameTest,
    ::testing::Values(PlatformRow{"FromTheFileName", "Install_config_win_b64", {}, "win_b64", "fileName", 0},
                      PlatformRow{"OptionFirst", "Install_config_win_b64", {"--platform", "P"}, "P", "option", 1},
                      PlatformRow{"OtherName", "roots.txt", {}, "P", "default", 1},
                      PlatformRow{"PrefixAlone", "Install_config_", {}, "P", "default", 1}),
    [](const ::testing::TestParamInfo<PlatformRow>& info) { return std::string(info.param.name); });

// The blank-at-the-edge warning points at the blank: the root's first column
// when it starts with one, else the first of those that end it.
TEST(BlankAtRootEdge, PointsAtTheBlank) {
  TemporaryDirectory root;
  const std::string a = CorePath(root.Path() / "A");
  const fs::path file = root.Path() / "Install_config_P";
  WriteFile(file, "roots\n" + a + " \t\n\t" + a + "\n " + a + " \n");
  const json report = RunJson({"--check-config", tovhost::NarrowPath(file), "--json"}, 1);
  std::vector<std::pair<int, int>> places;
  for (const Warning& warning : WarningsOf(report)) {
    if (warning.code == "blankAtRootEdge") {
      places.emplace_back(warning.line, warning.column);
    }
  }
  const std::vector<std::pair<int, int>> expected = {{2, static_cast<int>(a.size()) + 1}, {3, 1}, {4, 1}};
  EXPECT_EQ(places, expected) << Describe(WarningsOf(report));
}

TEST(Help, NamesWhatEachOptionTakesAndGivesExamples) {
  const ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* part : {"--check-config FILE", "--platform NAME", "--library PATH", "--host-exe PATH",
                           "Examples:", "tovhost --check-config FILE [--platform NAME] [--json]", "Exit status",
                           "TOVINITENV_TRACE=1", "TOVINITENV_TRACEFILE"}) {
    EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
  }
  for (const char* part : {"TEXT", "Excludes:", "Needs:"}) {
    EXPECT_EQ(run.output.find(part), std::string::npos) << part << "\n" << run.output;
  }
  EXPECT_TRUE(LinesWithTrailingBlanks(run.output).empty()) << run.output;
}

// No line of a text report ends in a blank; and bytes that are no character
// (a UTF-16 header's NULs) are written as \xNN rather than as themselves.
TEST(TextReports, EndNoLineInABlankAndEscapeBytesThatAreNoCharacter) {
  EnvironmentGuard environment;
  for (const std::string& name : kLibraryVariables) {
    SetEnv(name, std::nullopt);
  }
  TemporaryDirectory root;
  const fs::path file = root.Path() / "Install_config_P";
  WriteFile(file, "\xFF\xFE" + Utf16("roots\r\nC:\\Inst \r\n", false));
  const std::vector<std::vector<std::string>> reports = {{"--sample"},
                                                         {"--sample", "--init-only"},
                                                         {"--explain", "--broken-sample"},
                                                         {"--check-config", tovhost::NarrowPath(file)}};
  for (const std::vector<std::string>& arguments : reports) {
    const ToolRun run = RunTool(arguments);
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    ASSERT_FALSE(run.output.empty());
    EXPECT_TRUE(LinesWithTrailingBlanks(run.output).empty()) << run.output;
  }
  const ToolRun check = RunTool({"--check-config", tovhost::NarrowPath(file)});
  // The mark is two characters of code page 1252, and no character in UTF-8.
#if defined(_WIN32)
  const std::string mark = "\xFF\xFE";
#else
  const std::string mark = "\\xFF\\xFE";
#endif
  EXPECT_NE(check.output.find("\"" + mark + "r\\x00o\\x00"), std::string::npos) << check.output;
  for (const char c : check.output) {
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\r') << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace tovtest
