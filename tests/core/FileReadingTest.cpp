// ReadFileInPieces over the platform's open, read and close, at the size of
// its piece: a file is handed over whole, in order, in pieces none of them
// empty, each where the reader asked for it, and no further than the reader
// asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HostModule.h"
#include "TestSupport.h"
#include "platform/Platform.h"

namespace {

using namespace tovtest;

constexpr std::size_t kPiece = tov::platform::kFilePieceSize;

// ReadFileInPieces with a new room for each piece, kept in `rooms`.
tov::platform::FileRead ReadIntoRooms(const fs::path& file, std::vector<std::string>& rooms,
                                      tov::FunctionRef<bool(std::string_view)> take) {
  return tov::platform::ReadFileInPieces(
      tovhost::NarrowPath(file),
      [&rooms](std::size_t size) {
        rooms.emplace_back(size, '\0');
        return rooms.back().data();
      },
      take);
}

TEST(ReadFileInPieces, HandsOverTheWholeFileInPieces) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t pieces;
  };
  const Case cases[] = {
      {"empty", 0, 0},
      {"one byte", 1, 1},
      {"one short of a piece", kPiece - 1, 1},
      {"exactly a piece", kPiece, 1},
      {"one over a piece", kPiece + 1, 2},
      {"exactly two pieces", 2 * kPiece, 2},
  };
  TemporaryDirectory folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>(i * 7 + i / 251);  // no piece like another
    }
    const fs::path file = folder.Path() / c.name;
    WriteFile(file, bytes);
    // Into the room the reader gives, a new place for each piece.
    std::string read;
    std::vector<std::size_t> sizes;
    std::vector<std::string> rooms;
    EXPECT_TRUE(ReadIntoRooms(file, rooms, [&](std::string_view piece) {
      EXPECT_EQ(piece.data(), rooms.back().data());
      read.append(piece);
      sizes.push_back(piece.size());
      return true;
    }));
    EXPECT_TRUE(read == bytes);  // not printed: up to 128 KiB
    EXPECT_EQ(sizes.size(), c.pieces);
    // A file shorter than a piece takes room for itself and one byte, which
    // tells that it ends.
    ASSERT_FALSE(rooms.empty());
    EXPECT_EQ(rooms.front().size(), std::min(c.size + 1, kPiece));
    for (const std::size_t size : sizes) {
      EXPECT_GT(size, 0u);
    }
  }
}

// The room is sized when the file is opened; bytes written after that are
// read too.
TEST(ReadFileInPieces, ReadsAFileThatGrowsOnceOpenedToItsNewEnd) {
  TemporaryDirectory folder;
  const fs::path file = folder.Path() / "growing";
  WriteFile(file, "roots\n");
  const std::string grown = "roots\n" + std::string(kPiece + 10, 'y');
  std::string read;
  std::vector<std::string> rooms;
  EXPECT_TRUE(tov::platform::ReadFileInPieces(
      tovhost::NarrowPath(file),
      [&](std::size_t size) {
        if (rooms.empty()) {
          WriteFile(file, grown);
        }
        rooms.emplace_back(size, '\0');
        return rooms.back().data();
      },
      [&read](std::string_view piece) {
        read.append(piece);
        return true;
      }));
  EXPECT_TRUE(read == grown) << read.size() << " of " << grown.size() << " bytes";
  // After the first piece, whole pieces again.
  ASSERT_EQ(rooms.size(), 3u);
  EXPECT_EQ(rooms[1].size(), kPiece);
}

TEST(ReadFileInPieces, StopsWhenTheReaderHasEnoughAndRefusesWhatIsNoFile) {
  TemporaryDirectory folder;
  const fs::path file = folder.Path() / "three pieces";
  WriteFile(file, std::string(3 * kPiece, 'x'));
  int calls = 0;
  std::vector<std::string> rooms;
  EXPECT_TRUE(ReadIntoRooms(file, rooms, [&calls](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);

  const auto never = [](std::string_view) {
    ADD_FAILURE() << "a piece of what is no file";
    return true;
  };
  // Neither a folder nor a missing file is read, and each says which it is.
  EXPECT_EQ(ReadIntoRooms(folder.Path(), rooms, never).problem, tov::platform::FileRead::Problem::kNotRegular);
  const tov::platform::FileRead missing = ReadIntoRooms(folder.Path() / "missing", rooms, never);
  EXPECT_EQ(missing.problem, tov::platform::FileRead::Problem::kMissing);
  EXPECT_NE(missing.systemError, 0u);
  EXPECT_EQ(ReadIntoRooms(folder.Path() / "missing" / "below", rooms, never).problem,
            tov::platform::FileRead::Problem::kMissing);
}

}  // namespace
