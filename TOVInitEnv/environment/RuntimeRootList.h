// The runtime root list: the runtime directories in the order found.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMEROOTLIST_H
#define TOVINITENV_ENVIRONMENT_RUNTIMEROOTLIST_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ShortCopy.h"

namespace tov {

/// Runtime directories in the order found; duplicates are kept. Each entry is
/// a root followed by the list's suffix ("\" and the platform name), cut to a
/// length of its own. An entry is written out into the list's text, with a
/// view of it, either when it is added (an entry given as it is, or a root
/// copied out of bytes held elsewhere) or, for a root that the list keeps as
/// a place in bytes it holds itself (a file read into its room), when an
/// entry is first looked at. The lengths are known without it: a list whose
/// entries no path variable can hold (longer joined than the environment
/// holds) is never written out at all.
/// Not for use from two threads at once, even to read: the first look writes.
class RuntimeRootList {
 public:
  using value_type = std::string_view;
  // The entries written out, each a view of the text: iterating needs
  // nothing but the place of one.
  using const_iterator = const std::string_view*;
  using iterator = const_iterator;

  RuntimeRootList() = default;
  /// A list whose roots each take `suffix` after them.
  // The suffix is copied by short copies: the bytes one writes past an entry
  // are the next entry's to write, and past the last the room reserved takes
  // them.
  explicit RuntimeRootList(std::string_view suffix) : suffix_(suffix), padded_(suffix) {}
  RuntimeRootList(std::initializer_list<std::string_view> entries) {
    for (const std::string_view entry : entries) {
      push_back(entry);
    }
  }

  RuntimeRootList(const RuntimeRootList& other) { *this = other; }
  RuntimeRootList(RuntimeRootList&& other) noexcept { *this = std::move(other); }
  RuntimeRootList& operator=(const RuntimeRootList& other) {
    if (this != &other) {
      suffix_ = other.suffix_;
      padded_ = other.padded_;
      bytes_ = Text();
      bytes_.Reserve(other.bytes_.size() + kBlock);  // as Room keeps it: a place's short copy reads past
      bytes_.Append(other.bytes_.View());
      dropped_ = other.dropped_;
      places_ = other.places_;
      total_ = other.total_;
      longest_ = other.longest_;
      text_ = Text();
      text_.Reserve(other.text_.size() + kBlock);
      text_.Append(other.text_.View());
      entries_ = other.entries_;
      Rebase();
    }
    return *this;
  }
  RuntimeRootList& operator=(RuntimeRootList&& other) noexcept {
    suffix_ = std::move(other.suffix_);
    padded_ = other.padded_;
    bytes_ = std::move(other.bytes_);
    dropped_ = std::exchange(other.dropped_, 0);
    places_ = std::move(other.places_);
    total_ = std::exchange(other.total_, 0);
    longest_ = std::exchange(other.longest_, 0);
    text_ = std::move(other.text_);
    entries_ = std::move(other.entries_);
    return *this;
  }
  ~RuntimeRootList() = default;

  /// Adds one entry as it is, without the suffix.
  void push_back(std::string_view entry) { PushEntry(entry, entry.size()); }

  /// The reader's way in. A file read into the list lies in its bytes, in
  /// room at their end that Hold keeps; its roots are places in them.
  std::string_view Bytes() const { return bytes_.View(); }
  char* Room(std::size_t count) {
    bytes_.Reserve(count + kBlock);  // a root's short copy may read past the bytes held
    return bytes_.End();
  }
  void Hold(std::size_t count) { bytes_.Grow(count); }
  /// Drops the first `count` bytes held, in which no root lies.
  void Drop(std::size_t count) {
    bytes_.Drop(count);
    dropped_ += count;
  }
  /// The bytes dropped so far: where the bytes held begin among all those
  /// ever held.
  std::size_t Dropped() const { return dropped_; }
  /// Adds the root of `length` bytes at `start` of the bytes ever held (those
  /// dropped too); its entry is the first `entryLength` bytes of the root
  /// followed by the suffix.
  void AddRoot(std::size_t start, std::size_t length, std::size_t entryLength) {
    places_.emplace_back(start, length, entryLength);
    Count(entryLength);
  }
  /// Adds the entry of `root`, its first `entryLength` bytes followed by the
  /// suffix, written out at once.
  void PushEntry(std::string_view root, std::size_t entryLength) {
    if (!places_.empty()) {
      WritePlaces();  // they come first
    }
    const std::size_t fromRoot = std::min(root.size(), entryLength);
    char* const out = TextRoom(entryLength);
    if (fromRoot > 0) {  // an empty entry may lie in no bytes at all
      std::memcpy(out, root.data(), fromRoot);
    }
    CopySuffix(out + fromRoot, entryLength - fromRoot);
    text_.Grow(entryLength);
    entries_.emplace_back(out, entryLength);
    Count(entryLength);
  }
  /// Makes room for `roots` more roots kept as places.
  void ReservePlaces(std::size_t roots) { places_.reserve(places_.size() + roots); }
  /// Makes room for `entries` more entries written out, of `textBytes` in all.
  void ReserveEntries(std::size_t entries, std::size_t textBytes) {
    entries_.reserve(entries_.size() + entries);
    TextRoom(textBytes);
  }
  std::string_view Suffix() const { return suffix_; }

  std::size_t size() const { return entries_.size() + places_.size(); }
  bool empty() const { return entries_.empty() && places_.empty(); }
  /// The entries' lengths added up, and the longest: enough to size a text
  /// made of them without visiting each.
  std::size_t TotalLength() const { return total_; }
  std::size_t LongestEntry() const { return longest_; }
  std::string_view operator[](std::size_t index) const {
    WriteEntries();
    return entries_[index];
  }
  const_iterator begin() const {
    WriteEntries();
    return entries_.data();
  }
  const_iterator end() const {
    WriteEntries();
    return entries_.data() + entries_.size();
  }

  bool operator==(const RuntimeRootList& other) const {
    if (size() != other.size() || TotalLength() != other.TotalLength()) {
      return false;
    }
    WriteEntries();
    other.WriteEntries();
    return entries_ == other.entries_;
  }
  bool operator!=(const RuntimeRootList& other) const { return !(*this == other); }

 private:
  // The room kept after the last entry: a short copy of an entry may read
  // that far past its end.
  static constexpr std::size_t kBlock = kShortCopy;

  // Bytes that grow without being filled first, each piece copied once, where
  // it goes.
  class Text {
   public:
    Text() = default;
    Text(Text&& other) noexcept { *this = std::move(other); }
    Text& operator=(Text&& other) noexcept {
      bytes_ = std::move(other.bytes_);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      return *this;
    }
    ~Text() = default;
    std::size_t size() const { return size_; }
    const char* data() const { return bytes_.get(); }
    std::string_view View() const { return {bytes_.get(), size_}; }
    /// Room for `more` bytes more, at least doubling when it grows.
    void Reserve(std::size_t more) {
      if (capacity_ - size_ >= more) {
        return;
      }
      const std::size_t capacity = size_ + std::max(more, size_);
      std::unique_ptr<char[]> bytes(new char[capacity]);
      if (size_ > 0) {
        std::memcpy(bytes.get(), bytes_.get(), size_);
      }
      bytes_ = std::move(bytes);
      capacity_ = capacity;
    }
    void Append(std::string_view piece) {
      Reserve(piece.size());
      if (!piece.empty()) {  // an empty piece may have no bytes at all
        std::memcpy(End(), piece.data(), piece.size());
        size_ += piece.size();
      }
    }
    char* End() { return bytes_.get() + size_; }
    /// Keeps the `count` bytes written to the room after the text.
    void Grow(std::size_t count) { size_ += count; }
    void Drop(std::size_t count) {
      if (count < size_) {
        std::memmove(bytes_.get(), bytes_.get() + count, size_ - count);
      }
      size_ -= std::min(count, size_);
    }

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  // A root kept where it lies. 16 bytes: a root and its entry are 1023 bytes
  // or less as read.
  struct Place {
    Place(std::size_t start, std::size_t length, std::size_t entryLength)
        : start(start),
          length(static_cast<std::uint32_t>(length)),
          entryLength(static_cast<std::uint32_t>(entryLength)) {}
    std::size_t start;  ///< among the bytes ever held, those dropped too
    std::uint32_t length;
    std::uint32_t entryLength;
  };

  void Count(std::size_t entryLength) {
    total_ += entryLength;
    longest_ = entryLength > longest_ ? entryLength : longest_;
  }

  // Room for `count` more bytes of text and a block, the views moved with the
  // text when it grows.
  char* TextRoom(std::size_t count) const {
    const char* const before = text_.data();
    text_.Reserve(count + kBlock);
    if (text_.data() != before) {
      Rebase();
    }
    return text_.End();
  }
  // The views anew, of the text as it is now: the entries lie in it one after
  // the other.
  void Rebase() const {
    const char* at = text_.data();
    for (std::string_view& entry : entries_) {
      entry = std::string_view(at, entry.size());
      at += entry.size();
    }
  }
  // The first `count` bytes of the suffix to `out`, which has the room of a
  // short copy after them.
  void CopySuffix(char* out, std::size_t count) const { CopyPiece(out, padded_.BytesOf(suffix_), count); }

  // The places' entries are written out when one is first looked at.
  void WriteEntries() const {
    if (!places_.empty()) {
      WritePlaces();
    }
  }
  void WritePlaces() const {
    const std::size_t length = total_ - text_.size();  // the places' entries: the others are in the text
    char* out = TextRoom(length);
    entries_.reserve(entries_.size() + places_.size());
    // Locals throughout: each copy may write any byte as far as the compiler
    // knows, and the list's own fields would be read again after every one.
    const char* const bytes = bytes_.data();
    const std::size_t dropped = dropped_;
    for (const Place& place : places_) {
      const std::size_t fromRoot = std::min(place.length, place.entryLength);
      CopySuffix(CopyPiece(out, bytes + (place.start - dropped), fromRoot), place.entryLength - fromRoot);
      entries_.emplace_back(out, place.entryLength);
      out += place.entryLength;
    }
    text_.Grow(length);
    places_.clear();
  }

  std::string suffix_;
  ShortCopySource padded_;  ///< the suffix, padded for a short copy when it is that short
  Text bytes_;              ///< a file read into the list
  std::size_t dropped_ = 0;
  std::size_t total_ = 0;
  std::size_t longest_ = 0;
  mutable std::vector<Place> places_;  ///< the roots not yet written out, after the entries
  mutable Text text_;                  ///< the entries written out, one after the other
  mutable std::vector<std::string_view> entries_;
};

}  // namespace tov

#endif
