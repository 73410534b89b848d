// The install configuration reader and the layout derived from the anchor's
// path, over bytes and strings: no file system involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Memory marked as not to be read, which AddressSanitizer (the asan and fuzz
// builds) then reports a read of; a mark of nothing in the other builds.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#if !defined(ASAN_POISON_MEMORY_REGION)
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include "TestSupport.h"
#include "environment/ConfigurationReader.h"
#include "environment/Limits.h"
#include "environment/RuntimeLayout.h"

namespace {

using tov::DeriveRuntimeLayout;
using tov::ReadRuntimeRoots;
using tov::RuntimeRootList;

using tovtest::Repeat;

// A code page like 932, cut down to what the cases need: ASCII, and one
// double-byte character whose second byte is that of "\" (U+8868 is 0x95 0x5C
// there). Everything else has no narrow form.
constexpr char kHyo[] = "\x95\x5C";
// One character without a narrow form makes the whole conversion fail. Nothing is replaced by "?"
// or a lookalike, so a layout case holding U+0416 must come out as unusable, not as a path that
// names another directory.
std::optional<std::string> ToDoubleByteTestCodePage(std::wstring_view wide) {
  std::string narrow;
  for (const wchar_t c : wide) {
    if (c == L'\u8868') {
      narrow += kHyo;
    } else if (c < 0x80) {
      narrow += static_cast<char>(c);
    } else {
      return std::nullopt;
    }
  }
  return narrow;
}
// Marks the bytes that open a two-byte character. The converter above needs no such table, but
// code that cuts narrow text does: with it, a 0x5C after 0x95 can be told from a real backslash.
tov::platform::NarrowEncoding DoubleByteTestEncoding() {
  tov::platform::NarrowEncoding encoding;
  encoding.kind = tov::platform::NarrowEncoding::Kind::kDoubleByte;
  // This range holds 0x95, the first byte of kHyo.
  for (unsigned byte = 0x81; byte <= 0x9F; ++byte) {
    encoding.leadByte[byte] = true;
  }
  // This range holds 0xF3, which the cut cases below use as a lead byte with no proper second byte
  // after it.
  for (unsigned byte = 0xE0; byte <= 0xFC; ++byte) {
    encoding.leadByte[byte] = true;
  }
  return encoding;
}
// Both conversions share one function and differ only in the encoding that goes with it. With
// kAscii the test's own lead-byte table is absent, so its cases keep to paths without U+8868.
const tov::NarrowConversion kDoubleByte{ToDoubleByteTestCodePage, DoubleByteTestEncoding()};
const tov::NarrowConversion kAscii{ToDoubleByteTestCodePage, tov::platform::NarrowEncoding{}};

// Widens byte by byte, which is right for ASCII only. Cases that need U+8868 therefore append it
// as a wide literal and do not pass kHyo through here.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// An expected entry is the root, a backslash and the platform name, cut to 1023 bytes as a whole.
// A root longer than that is first split, and its pieces become entries of their own.
struct ReaderCase {
  const char* name;
  std::string bytes;
  RuntimeRootList expected;
};

TEST(ReadRuntimeRoots, FollowsTheFileFormat) {
  const std::string root1023 = Repeat('r', 1023);
  // Two letters make a misplaced split visible: the first 1023 characters are 1000 "a" and 23 "b",
  // and the remaining 477 "b" take the suffix as an entry of 479.
  const std::string root1500 = Repeat('a', 1000) + Repeat('b', 500);
  // The header takes at most 1023 bytes. With this one its line end is left over and ends an empty
  // root, which adds no entry; one more character in front of that line end would become a root.
  const std::string header1023 = Repeat('h', 1023);
  const ReaderCase cases[] = {
      {"empty file", "", {}},
      {"header only", "header\n", {}},
      {"header without line end", "header", {}},
      {"roots on lines", "header\nD:\\Inst\nE:\\Ext\n", {"D:\\Inst\\P", "E:\\Ext\\P"}},
      {"roots separated by semicolons", "header\nD:\\Inst;E:\\Ext\n", {"D:\\Inst\\P", "E:\\Ext\\P"}},
      {"last root without line end is kept", "header\nD:\\Inst;E:\\Ext", {"D:\\Inst\\P", "E:\\Ext\\P"}},
      {"CR LF reads as LF", "header\r\nD:\\Inst\r\nE:\\Ext\r\n", {"D:\\Inst\\P", "E:\\Ext\\P"}},
      {"lone CR ends a root", "header\nD:\\Inst\rE:\\Ext\n", {"D:\\Inst\\P", "E:\\Ext\\P"}},
      {"CR CR LF gives no empty root", "header\nD:\\Inst\r\r\n", {"D:\\Inst\\P"}},
      {"NUL ends a root", std::string("header\nD:\\Inst\0E:\\Ext\n", 22), {"D:\\Inst\\P", "E:\\Ext\\P"}},
      {"blank line and ;; give nothing", "header\nD:\\Inst\n\n;;E:\\Ext\n\n", {"D:\\Inst\\P", "E:\\Ext\\P"}},
      {"spaces and tabs belong to the root", "header\n D:\\My Inst\t\n", {" D:\\My Inst\t\\P"}},
      {"byte 0xFF is kept", "header\nD:\\\xFFInst\n", {"D:\\\xFFInst\\P"}},
      {"byte 0x1A does not end the file", "header\nD:\\\x1AInst\nE:\\Ext\n", {"D:\\\x1AInst\\P", "E:\\Ext\\P"}},
      {"duplicates stay", "h\nD:\\I\nD:\\I\n", {"D:\\I\\P", "D:\\I\\P"}},
      {"CR LF in the header", "header\r\nD:\\Inst\n", {"D:\\Inst\\P"}},
      {"header of 1022 characters", Repeat('h', 1022) + "\nD:\\Inst\n", {"D:\\Inst\\P"}},
      {"header of 1023 characters: its line end ends an empty root", header1023 + "\nD:\\Inst\n", {"D:\\Inst\\P"}},
      {"header of 1024 characters: its last character is a root",
       header1023 + "x\nD:\\Inst\n",
       {"x\\P", "D:\\Inst\\P"}},
      {"root of 1022 characters keeps its suffix only in part",
       "h\n" + Repeat('r', 1022) + "\n",
       {Repeat('r', 1022) + "\\"}},
      {"root of 1021 characters takes the suffix", "h\n" + Repeat('r', 1021) + "\n", {Repeat('r', 1021) + "\\P"}},
      {"root of exactly 1023 characters gives one entry", "h\n" + root1023 + "\n", {root1023}},
      {"root of 1024 characters is split", "h\n" + root1023 + "s\n", {root1023, "s\\P"}},
      {"root of 1500 characters is split at 1023",
       "h\n" + root1500 + "\n",
       {root1500.substr(0, 1023), root1500.substr(1023) + "\\P"}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With the platform name "P" the suffix is two bytes, which sets the edges in the table: a
    // root of 1021 gives 1023 and fits, one of 1022 has room for the backslash alone, and one of
    // 1023 has room for neither.
    EXPECT_EQ(ReadRuntimeRoots(c.bytes, "P"), c.expected);
  }
}

TEST(ReadRuntimeRoots, EntryIsCutWithALongPlatformName) {
  const std::string platform = Repeat('p', 255);
  const RuntimeRootList roots = ReadRuntimeRoots("h\n" + Repeat('r', 900) + "\n", platform);
  // The size is asserted, not just expected, because the next line reads the first entry.
  ASSERT_EQ(roots.size(), 1u);
  // 900 + 1 + 122 = 1023: the cut falls inside the platform name, and the other 133 of its 255
  // characters are lost.
  EXPECT_EQ(roots[0], Repeat('r', 900) + "\\" + Repeat('p', 122));
}

// When usable is false no layout may come back, and the three texts after it are not compared; the
// cases leave them empty.
struct LayoutCase {
  const char* name;
  std::wstring anchor;
  bool usable;
  std::string platform;
  std::string fallback;
  std::string configuration;
};

template <std::size_t N>
void ExpectLayouts(const LayoutCase (&cases)[N], const tov::NarrowConversion& conversion) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = DeriveRuntimeLayout(c.anchor, conversion);
    // A mismatch here returns from this helper, so the cases after it are not run. Past this line
    // the presence of a layout equals c.usable, so the test below skips the comparisons only where
    // none is expected.
    ASSERT_EQ(layout.has_value(), c.usable);
    if (layout) {
      EXPECT_EQ(layout->platformName, c.platform);
      EXPECT_EQ(layout->fallbackRoot, c.fallback);
      EXPECT_EQ(layout->configurationPath, c.configuration);
    }
  }
}

// The library directory is the anchor's path without its file name, and the platform name is the
// component two levels above its last one: "D:\Inst\P\code\bin" gives "P". That takes three
// backslashes in the directory, so "D:\code\bin" gives no layout, while an empty component between
// two backslashes is still accepted as a name.
TEST(DeriveRuntimeLayout, FromTheAnchorPath) {
  // Longer than the 255 characters kept for the platform name. The configuration path must still
  // carry all 300, since the cut name would point to a different file.
  const std::string longName = Repeat('n', 300);
  const LayoutCase cases[] = {
      {"typical", L"D:\\Inst\\P\\code\\bin\\KRENBrio.dll", true, "P", "D:\\Inst\\P\\code\\bin\\..\\..",
       "D:\\Inst\\P\\code\\bin\\..\\..\\..\\Install_config_P"},
      {"exactly three backslashes in the library directory", L"D:\\P\\code\\bin\\KRENBrio.dll", true, "P",
       "D:\\P\\code\\bin\\..\\..", "D:\\P\\code\\bin\\..\\..\\..\\Install_config_P"},
      {"two backslashes", L"D:\\code\\bin\\KRENBrio.dll", false, "", "", ""},
      {"no backslash", L"KRENBrio.dll", false, "", "", ""},
      {"empty", L"", false, "", "", ""},
      {"empty platform directory name", L"D:\\Inst\\\\code\\bin\\KRENBrio.dll", true, "",
       "D:\\Inst\\\\code\\bin\\..\\..", "D:\\Inst\\\\code\\bin\\..\\..\\..\\Install_config_"},
      {"platform name cut to 255, configuration named in full", Wide("D:\\" + longName + "\\c\\b\\KRENBrio.dll"), true,
       Repeat('n', 255), "D:\\" + longName + "\\c\\b\\..\\..",
       "D:\\" + longName + "\\c\\b\\..\\..\\..\\Install_config_" + longName},
      {"a character without a narrow form in the library directory", L"D:\\Inst\\P\\code\\\u0416\\KRENBrio.dll", false,
       "", "", ""},
  };
  ExpectLayouts(cases, kAscii);
}

// In a double-byte code page the byte of "\" is also the second byte of many
// characters: the path is cut where the wide path has its backslashes.
TEST(DeriveRuntimeLayout, DoubleByteCharactersEndingInTheByteOfABackslash) {
  const std::string hyo = kHyo;
  const LayoutCase cases[] = {
      {"platform directory named with the character", L"C:\\T3\\Inst\\\u8868\\code\\bin\\KRENBrio.dll", true, hyo,
       "C:\\T3\\Inst\\" + hyo + "\\code\\bin\\..\\..",
       "C:\\T3\\Inst\\" + hyo + "\\code\\bin\\..\\..\\..\\Install_config_" + hyo},
      {"two backslashes stay two", L"C:\\\u8868\\bin\\KRENBrio.dll", false, "", "", ""},
      {"a cut ends the text: nothing of the suffix fills the byte that a dropped character left",
       Wide("C:\\I\\P\\c\\" + Repeat('b', 1013)) + L"\u8868\\KRENBrio.dll", true, "P",
       "C:\\I\\P\\c\\" + Repeat('b', 1013), "C:\\I\\P\\c\\" + Repeat('b', 1013)},
      {"platform name of 128 such characters is cut to 127 (254 bytes)",
       L"C:\\I\\" + std::wstring(128, L'\u8868') + L"\\c\\b\\KRENBrio.dll", true, Repeat(hyo, 127),
       "C:\\I\\" + Repeat(hyo, 128) + "\\c\\b\\..\\..",
       "C:\\I\\" + Repeat(hyo, 128) + "\\c\\b\\..\\..\\..\\Install_config_" + Repeat(hyo, 128)},
  };
  // The lead-byte table matters for the cuts. Nine characters, 1013 "b" and one two-byte character
  // make 1024 bytes, so the character goes as a whole and 1022 remain. The free byte must stay
  // unused, or the backslash of "\..\.." would land in it.
  ExpectLayouts(cases, kDoubleByte);
}

TEST(DeriveRuntimeLayout, CutsFallbackAndConfigurationPathAt1023) {
  // The configuration path is the library directory and 26 characters
  // ("\..\..\..\Install_config_P"): a directory of 997 gives exactly 1023,
  // which is kept whole; one more is cut. At 1015 "\..\.." (6) still fits
  // the fallback root, the configuration suffix does not.
  for (const std::size_t length : {996u, 997u, 998u, 1015u}) {
    SCOPED_TRACE(length);
    // The fixed part "D:\I\P\c\" has 9 characters, so the "b" run fills up to the wanted length
    // and the platform name stays "P" for each length.
    const std::string directory = "D:\\I\\P\\c\\" + Repeat('b', length - 9);
    ASSERT_EQ(directory.size(), length);
    // At length 1015 the anchor's path has 1028 characters. The derivation still accepts it: the
    // limit of 1023 is applied to the texts it produces, not to the anchor.
    const auto layout = DeriveRuntimeLayout(Wide(directory + "\\KRENBrio.dll"), kAscii);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->platformName, "P");
    // Compared uncut, because even the longest directory here gives 1015 + 6 = 1021.
    EXPECT_EQ(layout->fallbackRoot, directory + "\\..\\..");
    const std::string configuration = directory + "\\..\\..\\..\\Install_config_P";
    // substr leaves a shorter text whole, so one expression serves both sides of the limit: 997 +
    // 26 = 1023 stays complete, while 998 + 26 = 1024 loses the final "P".
    EXPECT_EQ(layout->configurationPath, configuration.substr(0, 1023));
    EXPECT_EQ(layout->configurationPath.size(), std::min<std::size_t>(configuration.size(), 1023));
  }
}

// Every cut ends on a whole character: a lead byte left at the end of an entry
// would take the ";" or the suffix that follows it as its second byte.
TEST(ReadRuntimeRoots, CutsEndOnWholeDoubleByteCharacters) {
  const std::string hyo = kHyo;
  // One byte below the limit of 1023, so a two-byte character placed next would need bytes 1023
  // and 1024 and has to move to the following piece.
  const std::string lead1022 = Repeat('r', 1022);
  const ReaderCase cases[] = {
      {"root split before a character that would straddle byte 1023",
       "h\n" + lead1022 + hyo + "s\n",
       {lead1022 + "\\", hyo + "s\\" + hyo}},
      {"entry cut before a character of the platform name",
       "h\n" + Repeat('r', 1021) + "\n",
       {Repeat('r', 1021) + "\\"}},
      {"entry keeps a character of the platform name that fits",
       "h\n" + Repeat('r', 1020) + "\n",
       {Repeat('r', 1020) + "\\" + hyo}},
      {"header cut before a character that would straddle byte 1023",
       Repeat('h', 1022) + hyo + "\nD:\\I\n",
       {hyo + "\\" + hyo, "D:\\I\\" + hyo}},
      {"a lead byte before a line end is a character of its own",
       "h\nD:\\\x95\nE:\\I\n",
       {"D:\\\x95\\" + hyo, "E:\\I\\" + hyo}},
      // In the entry the lead byte is followed by "\", which it takes as its
      // second byte: the cut at 1023 drops the pair.
      {"a lead byte that ends a root of 1023 bytes is dropped from its entry",
       "h\n" + lead1022 + "\xF3\nD:\\B\n",
       {lead1022, "D:\\B\\" + hyo}},
      {"the same for a piece of a longer token", "h\n" + lead1022 + "\xF3 b\n", {lead1022, " b\\" + hyo}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The platform name is itself a two-byte character, so the suffix can be cut in its middle
    // too: 1020 + 1 + 2 = 1023 keeps it, while 1021 + 1 + 2 = 1024 drops it and leaves the entry
    // ending in the backslash.
    EXPECT_EQ(ReadRuntimeRoots(c.bytes, hyo, kDoubleByte.encoding), c.expected);
  }
}

// What an observer is told, one text per event: "H5" the header took 5
// bytes, "R2+4" a root of 4 bytes at 2 ("R2+4*" a piece of a longer token),
// "E6" an empty token ended at 6, "S11" reading stopped after byte 10, "B7"
// reading stopped at the bound on bytes, nothing read from byte 7 on.
class RecordingObserver final : public tov::RootObserver {
 public:
  void Header(std::size_t length) override { events.push_back("H" + std::to_string(length)); }
  // Pieces of a long token are recorded here like complete roots, in both lists; only the "*" in
  // the event tells them apart.
  void Root(std::size_t offset, std::size_t length, bool pieceOfLonger) override {
    events.push_back("R" + std::to_string(offset) + "+" + std::to_string(length) + (pieceOfLonger ? "*" : ""));
    roots.emplace_back(offset, length);
  }
  // The offset is that of the delimiter that ended the token. In "h\n;A;;B;\n" this gives 2, 5 and
  // 8; a CR LF pair counts as one delimiter and is reported at its CR.
  void EmptyToken(std::size_t offset) override { events.push_back("E" + std::to_string(offset)); }
  void Stopped(std::size_t offset) override { events.push_back("S" + std::to_string(offset)); }
  // The offset is where the token given up began, not the bound itself: with a bound of 9,
  // "h\nAAAA\nBBBB\n" reports 7, the start of the second root.
  void ByteBoundReached(std::size_t offset) override { events.push_back("B" + std::to_string(offset)); }

  std::vector<std::string> events;
  std::vector<std::pair<std::size_t, std::size_t>> roots;  ///< offset and length of each
};

struct ObservedCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> events;
  // The first number limits the length of the entries joined with separators, the second the bytes
  // read. A case that tests the second sets the first to SIZE_MAX so that it cannot stop the
  // reading earlier.
  tov::ReadBounds bounds = {};
  std::string platform = "P";
  tov::platform::NarrowEncoding encoding{};
};

TEST(RootObserver, ToldWhereEachRootCameFromInPiecesOfAnySize) {
  const std::string hyo = kHyo;
  const ObservedCase cases[] = {
      {"empty file", "", {"H0"}},
      {"header and CR LF lines", "hdr\r\nD:\\I\r\nE:\\Ext\r\n", {"H5", "R5+4", "R11+6"}},
      {"last root without line end", "h\nD:\\I", {"H2", "R2+4"}},
      {"blank lines", "h\nA\n\n\r\n\nB\n", {"H2", "R2+1", "E4", "E5", "E7", "R8+1"}},
      {";; and a ; at a line's start and end", "h\n;A;;B;\n", {"H2", "E2", "R3+1", "E5", "R6+1", "E8"}},
      {"CR CR LF: the second CR ends an empty token, the LF after it does not",
       "h\nA\r\r\nB",
       {"H2", "R2+1", "E4", "R6+1"}},
      {"NUL ends a root", std::string("h\nA\0B", 5), {"H2", "R2+1", "R4+1"}},
      {"header of 1024 characters: the last one is a root",
       Repeat('h', 1024) + "\nA\n",
       {"H1023", "R1023+1", "R1025+1"}},
      {"header of 1023 characters: its line end ends an empty token",
       Repeat('h', 1023) + "\r\nA\n",
       {"H1023", "E1023", "R1025+1"}},
      {"header of 1023 characters and LF: the same", Repeat('h', 1023) + "\nA\n", {"H1023", "E1023", "R1024+1"}},
      {"root of 1023 characters is one token", "h\n" + Repeat('r', 1023) + "\n", {"H2", "R2+1023"}},
      {"root of 1500 characters is cut into two marked pieces",
       "h\n" + Repeat('r', 1500) + "\nA\n",
       {"H2", "R2+1023*", "R1025+477*", "R1503+1"}},
      {"root of 3000 characters ending the file",
       "h\n" + Repeat('r', 3000),
       {"H2", "R2+1023*", "R1025+1023*", "R2048+954*"}},
      {"cut before a double-byte character that would straddle byte 1023",
       "h\n" + Repeat('r', 1022) + hyo + "s\n",
       {"H2", "R2+1022*", "R1024+3*"},
       {},
       hyo,
       DoubleByteTestEncoding()},
      // Entries "AAAA\P" and "BBBB\P" joined: 13 characters, past a limit of 10.
      {"stop once the joined entries pass the limit", "h\nAAAA\nBBBB\nCCCC\n", {"H2", "R2+4", "R7+4", "S11"}, {10}},
      {"no stop while they fit the limit", "h\nAAAA\nBBBB\n", {"H2", "R2+4", "R7+4"}, {13}},
      // Three entries joined take 20 characters: the separators count.
      {"stop at the third entry, one past the limit",
       "h\nAAAA\nBBBB\nCCCC\nDDDD\n",
       {"H2", "R2+4", "R7+4", "R12+4", "S16"},
       {19}},
      {"stop within a long token", "h\n" + Repeat('r', 1500) + "\n", {"H2", "R2+1023*", "S1025"}, {100}},
      // The bound on bytes read holds whatever the bytes are; a root that it
      // cuts short is not a root.
      {"bound on bytes within a root", "h\nAAAA\nBBBB\n", {"H2", "R2+4", "B7"}, {SIZE_MAX, 9}},
      {"bound on bytes just after a line end", "h\nAAAA\nBBBB\n", {"H2", "R2+4", "B7"}, {SIZE_MAX, 7}},
      {"bound on bytes among blank lines", "h\nA\n\n\n\n\nB\n", {"H2", "R2+1", "E4", "E5", "B6"}, {SIZE_MAX, 6}},
      {"a file one byte shorter than the bound is read to its end", "h\nAAAA", {"H2", "R2+4"}, {SIZE_MAX, 7}},
      {"a root that ends at the bound may go on: it gives nothing", "h\nAAAA", {"H2", "B2"}, {SIZE_MAX, 6}},
      {"bound on bytes within the header", "header\nA\n", {"B0"}, {SIZE_MAX, 3}},
      {"bound on bytes within a long token: its sure pieces are read",
       "h\n" + Repeat('r', 2100),
       {"H2", "R2+1023*", "B1025"},
       {SIZE_MAX, 2000}},
  };
  for (const ObservedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RuntimeRootList unobserved = ReadRuntimeRoots(c.bytes, c.platform, c.encoding, c.bounds);
    RecordingObserver whole;
    EXPECT_EQ(ReadRuntimeRoots(c.bytes, c.platform, c.encoding, c.bounds, &whole), unobserved);
    EXPECT_EQ(whole.events, c.events);
    // Each root reported is where its entry came from, in the list's order.
    ASSERT_EQ(whole.roots.size(), unobserved.size());
    for (std::size_t i = 0; i < unobserved.size(); ++i) {
      const auto [offset, length] = whole.roots[i];
      EXPECT_EQ(unobserved[i].substr(0, length), c.bytes.substr(offset, length));
    }

    // Given in pieces read into the reader's own room, as a file is: the
    // same list, and the observer told the same.
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE("pieces of " + std::to_string(pieceSize));
      RecordingObserver pieces;
      tov::RuntimeRootReader reader(c.platform, c.encoding, c.bounds, &pieces);
      for (std::size_t start = 0; start < c.bytes.size(); start += pieceSize) {
        const std::string piece = c.bytes.substr(start, pieceSize);
        std::memcpy(reader.Room(pieceSize), piece.data(), piece.size());
        if (!reader.FeedRoom(piece.size())) {
          break;
        }
      }
      EXPECT_EQ(reader.Finish(), unobserved);
      EXPECT_EQ(pieces.events, whole.events);
    }
  }
}

bool IsDelimiter(char c) { return c == '\n' || c == '\r' || c == ';' || c == '\0'; }

std::string Lines(std::size_t count, const std::string& separator, const std::string& prefix = "D:\\Root") {
  std::string text = "header\n";
  for (std::size_t i = 0; i < count; ++i) {
    text += prefix + std::to_string(i) + separator;
  }
  return text;
}

// Once the install path passes its bound, the reading looks at nothing after
// the root that took it there: not at the rest of the piece read, and not at
// the byte after that root's delimiter. The file is read into the reader's
// room, as the set-up reads it, and the bytes from there on are marked as not
// to be read: under AddressSanitizer a look at any of them ends the test
// program. Only a root cut from a longer token is decided by more: the bytes
// after it, as far as 1024 from its start, tell where it is cut.
TEST(ReadRuntimeRoots, LooksAtNothingPastTheRootThatPassesTheBound) {
  struct StopCase {
    std::string name;
    std::string bytes;
    std::size_t bound;
    std::string platform = "P";
    tov::platform::NarrowEncoding encoding{};
  };
  std::vector<StopCase> cases = {
      {"roots on lines", Lines(100, "\n"), 200},
      {"roots on CR LF lines", Lines(100, "\r\n"), 200},
      {"roots after \";\" on one line", Lines(100, ";") + "\n", 200},
      {"roots after NUL", Lines(100, std::string(1, '\0')), 200},
      {"a run of blank lines before the root that passes",
       "header\nD:\\A\n" + std::string(20000, '\n') + "D:\\B\nD:\\C\n", 8},
      {"the environment's limit passed by 10 000 roots", Lines(10000, "\n", "D:\\Installations\\Root"),
       tov::kEnvironmentValueLimit - 1},
      {"a platform name of 255 characters", Lines(300, "\n"), 5000, Repeat('p', 255)},
      {"the first piece of a long token passes", "header\n" + Repeat('r', 3000) + "\n", 100},
      {"the first piece of a long token, cut before a double-byte character",
       "h\n" + Repeat('r', 1022) + kHyo + Repeat('s', 2000) + "\n", 100, kHyo, DoubleByteTestEncoding()},
  };
  // Roots of one byte, each after a delimiter, are the most a stretch of
  // bytes can add to the install path: every bound from one entry to twenty.
  for (std::size_t bound = 3; bound < 80; ++bound) {
    cases.push_back({"roots of one byte, bound " + std::to_string(bound), "h\n" + Repeat("a;", 200), bound});
  }
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver plain;
    const RuntimeRootList expected = ReadRuntimeRoots(c.bytes, c.platform, c.encoding, {c.bound}, &plain);
    ASSERT_GE(plain.events.size(), 2u);
    ASSERT_EQ(plain.events.back()[0], 'S') << "the case must stop at the bound";
    const std::size_t stop = std::stoul(plain.events.back().substr(1));
    const std::size_t root = plain.roots.back().first;
    const bool pieceCutShort = stop < c.bytes.size() && !IsDelimiter(c.bytes[stop]);
    const std::size_t readable = std::min(c.bytes.size(), pieceCutShort ? root + 1024 : stop + 1);

    RecordingObserver observer;
    tov::RuntimeRootReader reader(c.platform, c.encoding, {c.bound}, &observer);
    char* const room = reader.Room(c.bytes.size());
    std::memcpy(room, c.bytes.data(), c.bytes.size());
    ASAN_POISON_MEMORY_REGION(room + readable, c.bytes.size() - readable);
    EXPECT_FALSE(reader.FeedRoom(c.bytes.size()));
    const RuntimeRootList list = reader.Finish();  // holds the room
    ASAN_UNPOISON_MEMORY_REGION(room + readable, c.bytes.size() - readable);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(observer.events, plain.events);
  }
}

// The entries are written out when one is first looked at, and again once
// more are added; copies and moves give the same entries.
TEST(RuntimeRootList, EntriesWrittenOutWhenLookedAtAndAfterMoreAreAdded) {
  RuntimeRootList read = ReadRuntimeRoots("h\nD:\\A\n\nE:\\B", "P");
  const RuntimeRootList unwritten = read;  // copied before any entry is looked at
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read.TotalLength(), 12u);
  EXPECT_EQ(read.LongestEntry(), 6u);
  EXPECT_EQ(std::vector<std::string_view>(read.begin(), read.end()),
            (std::vector<std::string_view>{"D:\\A\\P", "E:\\B\\P"}));
  read.push_back("F:\\C\\Q");  // as it is: a pushed entry takes no suffix
  EXPECT_EQ(read[2], "F:\\C\\Q");
  EXPECT_EQ(std::vector<std::string_view>(read.begin(), read.end()),
            (std::vector<std::string_view>{"D:\\A\\P", "E:\\B\\P", "F:\\C\\Q"}));
  EXPECT_EQ(read.TotalLength(), 18u);

  // A copy holds entries of its own, which outlive the list copied.
  RuntimeRootList copied;
  {
    const RuntimeRootList source = read;
    EXPECT_EQ(source, read);
    copied = source;
  }
  read.push_back("G:\\D");
  EXPECT_EQ(read[3], "G:\\D");  // written out anew
  EXPECT_EQ(copied, (RuntimeRootList{"D:\\A\\P", "E:\\B\\P", "F:\\C\\Q"}));
  EXPECT_EQ(unwritten, (RuntimeRootList{"D:\\A\\P", "E:\\B\\P"}));
  RuntimeRootList moved = std::move(read);
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_EQ(moved[1], "E:\\B\\P");

  // Read into the reader's room, the roots stay places in the bytes until an
  // entry is looked at; a copy made before then writes its entries out of
  // its own copy of the bytes (the last root ends the file).
  const std::string bytes = "h\nD:\\A\nE:\\B";
  tov::RuntimeRootReader reader("P", tov::kSingleByteEncoding, {});
  std::memcpy(reader.Room(bytes.size()), bytes.data(), bytes.size());
  EXPECT_TRUE(reader.FeedRoom(bytes.size()));
  const RuntimeRootList placed = reader.Finish();
  const RuntimeRootList placedCopy = placed;
  EXPECT_EQ(std::vector<std::string_view>(placedCopy.begin(), placedCopy.end()),
            (std::vector<std::string_view>{"D:\\A\\P", "E:\\B\\P"}));
  EXPECT_EQ(placed, placedCopy);
}

}  // namespace
