// How the bytes of narrow text make characters, for cuts that end on a whole
// character.
#ifndef TOVINITENV_ENVIRONMENT_CHARACTERENCODING_H
#define TOVINITENV_ENVIRONMENT_CHARACTERENCODING_H

#include <cstddef>
#include <string_view>

#include "platform/Platform.h"

namespace tov {

/// One byte, one character: the narrow encoding of texts that are ASCII.
inline constexpr platform::NarrowEncoding kSingleByteEncoding{};

/// The bytes the character at `position` of `text` takes: two for a lead byte
/// of a double-byte code page (one when nothing follows it), a UTF-8 lead byte
/// with the continuation bytes after it, otherwise one.
inline std::size_t CharacterLength(const platform::NarrowEncoding& encoding, std::string_view text,
                                   std::size_t position) {
  const auto byte = static_cast<unsigned char>(text[position]);
  const std::size_t left = text.size() - position;
  switch (encoding.kind) {
    case platform::NarrowEncoding::Kind::kSingleByte:
      return 1;
    case platform::NarrowEncoding::Kind::kDoubleByte:
      // Trail bytes are 0x40 or above: a line end or NUL after a lead byte
      // stays a character of its own.
      return encoding.leadByte[byte] && left >= 2 && static_cast<unsigned char>(text[position + 1]) >= 0x40 ? 2 : 1;
    case platform::NarrowEncoding::Kind::kUtf8: {
      std::size_t length = 1;
      while (length < 4 && length < left && (static_cast<unsigned char>(text[position + length]) & 0xC0) == 0x80) {
        ++length;
      }
      return length;
    }
  }
  return 1;
}

/// The length of the longest start of `text` that holds at most `limit` bytes
/// and ends on a whole character: a cut must not leave the lead byte of a
/// double-byte character, or the first bytes of a UTF-8 sequence, behind it,
/// where it would swallow the text that follows. `text` starts on a character.
inline std::size_t WholeCharacterPrefix(const platform::NarrowEncoding& encoding, std::string_view text,
                                        std::size_t limit) {
  if (text.size() <= limit) {
    return text.size();
  }
  if (encoding.kind == platform::NarrowEncoding::Kind::kSingleByte) {
    return limit;
  }
  std::size_t end = 0;
  for (;;) {
    const std::size_t next = end + CharacterLength(encoding, text, end);
    if (next > limit) {
      return end;
    }
    end = next;
  }
}

}  // namespace tov

#endif
