// The fixed buffer sizes of the environment set-up, and the one helper that
// cuts text to them.
#ifndef TOVINITENV_ENVIRONMENT_LIMITS_H
#define TOVINITENV_ENVIRONMENT_LIMITS_H

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "CharacterEncoding.h"
#include "core/Limits.h"
#include "platform/Platform.h"

namespace tov {

// Each limit counts a terminator, as the buffers of the runtime's own
// components do: the text itself holds one character less.

/// A value, a path element, an entry, a token or a path: 1023 characters and a
/// terminator. The runtime components that read these variables use buffers of
/// the same size.
inline constexpr std::size_t kValueLimit = 1024;
/// The whole text of one assignment, "NAME=value": 1279 characters.
inline constexpr std::size_t kAssignmentLimit = 1280;
/// The platform directory name: 255 characters.
inline constexpr std::size_t kPlatformNameLimit = 256;
/// The bytes of the install configuration that are read: 1 MiB. Thirty-two
/// roots of 1023 characters already fill the 32 766 characters that the
/// environment holds for a value, so a file whose roots can all matter is far
/// shorter; the bound stops a file of nothing but line ends (or a link to an
/// endless device) from being read to its end.
inline constexpr std::size_t kConfigurationByteLimit = std::size_t{1} << 20;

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
