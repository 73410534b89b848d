// The fixed buffer sizes of the environment set-up, and the one helper that
// cuts text to them.
#ifndef TOVINITENV_ENVIRONMENT_LIMITS_H
#define TOVINITENV_ENVIRONMENT_LIMITS_H

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tov {

/// A value, a path element, an entry, a token or a path: 1023 characters and a
/// terminator. The runtime components that read these variables use buffers of
/// the same size.
inline constexpr std::size_t kValueBufferSize = 1024;
/// The whole text of one assignment, "NAME=value".
inline constexpr std::size_t kAssignmentBufferSize = 1280;
/// The platform directory name.
inline constexpr std::size_t kPlatformNameBufferSize = 256;

/// Text in a fixed buffer of BufferSize characters. Appending never writes past
/// the buffer: whatever does not fit before the terminator is dropped, so the
/// text holds at most BufferSize - 1 characters and is always terminated.
template <std::size_t BufferSize>
class BoundedText {
  static_assert(BufferSize > 0, "the buffer needs room for the terminator");

 public:
  static constexpr std::size_t kCapacity = BufferSize - 1;

  BoundedText() { buffer_[0] = '\0'; }
  explicit BoundedText(std::string_view text) : BoundedText() { Append(text); }

  BoundedText& Append(std::string_view text) {
    const std::size_t room = kCapacity - length_;
    const std::size_t count = text.size() < room ? text.size() : room;
    if (count > 0) {
      std::memcpy(buffer_.data() + length_, text.data(), count);
      length_ += count;
      buffer_[length_] = '\0';
    }
    return *this;
  }

  /// Appends one character; returns false, changing nothing, when it is full.
  bool Push(char c) {
    if (length_ == kCapacity) {
      return false;
    }
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
    return true;
  }

  void Clear() {
    length_ = 0;
    buffer_[0] = '\0';
  }

  bool Empty() const { return length_ == 0; }
  bool Full() const { return length_ == kCapacity; }
  std::size_t Size() const { return length_; }
  const char* CStr() const { return buffer_.data(); }
  std::string_view View() const { return {buffer_.data(), length_}; }

 private:
  std::array<char, BufferSize> buffer_;
  std::size_t length_ = 0;
};

}  // namespace tov

#endif
