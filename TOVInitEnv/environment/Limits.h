// The fixed buffer sizes of the environment set-up, and the one helper that
// cuts text to them.
#ifndef TOVINITENV_ENVIRONMENT_LIMITS_H
#define TOVINITENV_ENVIRONMENT_LIMITS_H

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/Platform.h"

namespace tov {

/// A value, a path element, an entry, a token or a path: 1023 characters and a
/// terminator. The runtime components that read these variables use buffers of
/// the same size.
inline constexpr std::size_t kValueBufferSize = 1024;
/// The whole text of one assignment, "NAME=value".
inline constexpr std::size_t kAssignmentBufferSize = 1280;
/// The platform directory name.
inline constexpr std::size_t kPlatformNameBufferSize = 256;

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

/// Text in a fixed buffer of BufferSize characters. Appending never writes past
/// the buffer: whatever does not fit before the terminator is dropped, at a
/// whole character of the encoding, so the text holds at most BufferSize - 1
/// bytes and is always terminated.
template <std::size_t BufferSize>
class BoundedText {
  static_assert(BufferSize > 0, "the buffer needs room for the terminator");

 public:
  static constexpr std::size_t kCapacity = BufferSize - 1;

  explicit BoundedText(const platform::NarrowEncoding& encoding = kSingleByteEncoding) : encoding_(&encoding) {
    buffer_[0] = '\0';
  }
  explicit BoundedText(std::string_view text, const platform::NarrowEncoding& encoding = kSingleByteEncoding)
      : BoundedText(encoding) {
    Append(text);
  }

  BoundedText& Append(std::string_view text) {
    // Once something was cut, the text ends there: what follows must not fill
    // the room that a dropped character left, or the text would no longer be
    // the start of what was formatted.
    if (cut_) {
      return *this;
    }
    const std::size_t room = kCapacity - length_;
    const std::size_t count = WholeCharacterPrefix(*encoding_, text, room);
    cut_ = count < text.size();
    if (count > 0) {
      std::memcpy(buffer_.data() + length_, text.data(), count);
      length_ += count;
      buffer_[length_] = '\0';
    }
    return *this;
  }

  void Clear() {
    length_ = 0;
    cut_ = false;
    buffer_[0] = '\0';
  }

  bool Empty() const { return length_ == 0; }
  bool Full() const { return length_ == kCapacity; }
  std::size_t Size() const { return length_; }
  const char* CStr() const { return buffer_.data(); }
  std::string_view View() const { return {buffer_.data(), length_}; }

 private:
  const platform::NarrowEncoding* encoding_;
  std::array<char, BufferSize> buffer_;
  std::size_t length_ = 0;
  bool cut_ = false;
};

}  // namespace tov

#endif
