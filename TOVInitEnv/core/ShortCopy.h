// Copies of a few bytes without a call of memcpy.
#ifndef TOVINITENV_CORE_SHORTCOPY_H
#define TOVINITENV_CORE_SHORTCOPY_H

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tov {

/// The most bytes CopyPiece copies by one fixed-size move: every buffer it
/// reads from or writes to must hold this many bytes from the piece's start.
inline constexpr std::size_t kShortCopy = 32;

/// Copies `length` bytes from `from` to `out` and returns the end of the copy.
/// A piece of at most kShortCopy bytes is one fixed-size move, which the
/// compiler makes two loads and two stores, where a call of memcpy costs more
/// than the bytes do; it may read and write up to kShortCopy bytes, past the
/// piece, that both buffers hold and that are written again or never read.
/// Each element of a path variable is two such pieces: with memcpy, one
/// set-up of 200 roots took 303 350 instructions, with short copies 253 193.
inline char* CopyPiece(char* out, const char* from, std::size_t length) {
  if (length <= kShortCopy) {
    std::memcpy(out, from, kShortCopy);
  } else {
    std::memcpy(out, from, length);
  }
  return out + length;
}

/// The bytes a short copy of a text reads from: the text itself when it is
/// longer than a short copy (a copy of it then has that many bytes to read),
/// otherwise a copy padded to one. Made once for a text that is copied often.
class ShortCopySource {
 public:
  ShortCopySource() = default;
  explicit ShortCopySource(std::string_view text) {
    if (text.size() <= kShortCopy) {
      std::memcpy(padded_.data(), text.data(), text.size());
    }
  }
  /// For `text`, the one this was made from, or a copy of it.
  const char* BytesOf(std::string_view text) const { return text.size() <= kShortCopy ? padded_.data() : text.data(); }

 private:
  std::array<char, kShortCopy> padded_{};
};

}  // namespace tov

#endif
