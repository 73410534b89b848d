// The runtime root list: the runtime directories in the order found.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMEROOTLIST_H
#define TOVINITENV_ENVIRONMENT_RUNTIMEROOTLIST_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tov {

/// Runtime directories in the order found; duplicates are kept. Each entry is
/// a root followed by the list's suffix ("\" and the platform name), cut to a
/// length of its own. The reader reads the configuration into the list's own
/// bytes and adds each root as a place in them, so that no root is copied as
/// it is read; the entries' text, each root with its suffix, is written out
/// when an entry is first looked at. The lengths are known without it: a list
/// whose entries no path variable can hold (longer joined than the
/// environment holds) is never written out at all.
/// Not for use from two threads at once, even to read: the first look writes.
class RuntimeRootList {
 public:
  using value_type = std::string_view;

  // The entries once written out, each a view of the text: iterating needs
  // nothing but the place of one.
  using const_iterator = const std::string_view*;
  using iterator = const_iterator;

  RuntimeRootList() = default;
  /// A list whose roots each take `suffix` after them.
  explicit RuntimeRootList(std::string_view suffix) : suffix_(suffix) {
    // The suffix is copied in whole blocks from a copy padded to them: the
    // bytes a block writes past an entry are the next entry's to write, and
    // past the last the room reserved takes them. One copy of a few bytes
    // then costs a load and a store, where a call of memcpy costs more than
    // the bytes do.
    padded_ = suffix_;
    padded_.resize((suffix_.size() + kBlock - 1) / kBlock * kBlock);
  }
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
      bytes_.Append(other.bytes_.View());
      dropped_ = other.dropped_;
      roots_ = other.roots_;
      total_ = other.total_;
      longest_ = other.longest_;
      text_ = Text();  // written out again when looked at
      entries_.clear();
    }
    return *this;
  }
  RuntimeRootList& operator=(RuntimeRootList&& other) noexcept {
    suffix_ = std::move(other.suffix_);
    padded_ = std::move(other.padded_);
    bytes_ = std::move(other.bytes_);
    dropped_ = std::exchange(other.dropped_, 0);
    roots_ = std::move(other.roots_);
    total_ = std::exchange(other.total_, 0);
    longest_ = std::exchange(other.longest_, 0);
    text_ = std::move(other.text_);
    entries_ = std::move(other.entries_);
    return *this;
  }
  ~RuntimeRootList() = default;

  /// Adds one entry as it is, without the suffix.
  void push_back(std::string_view entry) {
    const std::size_t start = dropped_ + bytes_.size();
    bytes_.Append(entry);
    AddRoot(start, entry.size(), entry.size());
  }

  /// The reader's way in: the bytes the roots lie in, which it reads into
  /// room at their end, and the roots as places in them.
  std::string_view Bytes() const { return bytes_.View(); }
  /// Room for `count` bytes after those held; Hold keeps what was written there.
  char* Room(std::size_t count) {
    bytes_.Reserve(count);
    return bytes_.End();
  }
  void Hold(std::size_t count) { bytes_.Grow(count); }
  /// Drops the first `count` bytes held, in which no root lies.
  void Drop(std::size_t count) {
    bytes_.Drop(count);
    dropped_ += count;
  }
  /// Adds the root of `length` bytes at `start`, which counts the bytes ever
  /// held, those dropped too (for a file read into the list, its offset in
  /// the file); its entry is the first `entryLength` bytes of the root
  /// followed by the suffix.
  void AddRoot(std::size_t start, std::size_t length, std::size_t entryLength) {
    roots_.emplace_back(start, length, entryLength);
    total_ += entryLength;
    longest_ = entryLength > longest_ ? entryLength : longest_;
  }
  /// Adds the entry of `root` (its first `entryLength` bytes followed by the
  /// suffix), copied to the bytes held: an entry as it is from then on.
  void PushEntry(std::string_view root, std::size_t entryLength) {
    const std::size_t fromRoot = root.size() < entryLength ? root.size() : entryLength;
    bytes_.Reserve(entryLength + kBlock);
    char* const out = bytes_.End();
    std::memcpy(out, root.data(), fromRoot);
    CopyBlocks(out + fromRoot, entryLength - fromRoot);
    AddRoot(bytes_.size(), entryLength, entryLength);
    bytes_.Grow(entryLength);
  }
  /// Makes room for `roots` more roots and `bytes` more bytes held.
  void reserve(std::size_t roots, std::size_t bytes) {
    roots_.reserve(roots_.size() + roots);
    bytes_.Reserve(bytes);
  }
  std::string_view Suffix() const { return suffix_; }

  std::size_t size() const { return roots_.size(); }
  bool empty() const { return roots_.empty(); }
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
    return std::equal(entries_.begin(), entries_.end(), other.entries_.begin());
  }
  bool operator!=(const RuntimeRootList& other) const { return !(*this == other); }

 private:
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
      AppendInRoom(piece.data(), piece.size());
    }
    /// Within the room reserved.
    void AppendInRoom(const char* piece, std::size_t count) {
      if (count > 0) {  // an empty piece may have no bytes at all
        std::memcpy(End(), piece, count);
        size_ += count;
      }
    }
    char* Begin() { return bytes_.get(); }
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

  // 16 bytes: a root and its entry are 1023 bytes or less as read, and an
  // entry pushed as it is (the fallback root) is no longer.
  struct Root {
    Root(std::size_t start, std::size_t length, std::size_t entryLength)
        : start(start),
          length(static_cast<std::uint32_t>(length)),
          entryLength(static_cast<std::uint32_t>(entryLength)) {}
    std::size_t start;  ///< among the bytes ever held
    std::uint32_t length;
    std::uint32_t entryLength;
  };

  // Writes out the entries not yet written, each the start of root + suffix,
  // into one text, and a view of each; the lists looked at are nearly always
  // written out already.
  void WriteEntries() const {
    if (entries_.size() != roots_.size()) {
      WriteEntriesOut();
    }
  }
  // An entry that is its root as it lies (an entry pushed, or a root whose
  // entry is cut within it) is a view of the bytes held; one that takes the
  // suffix is copied, with it, into a text of its own.
  void WriteEntriesOut() const {
    text_ = Text();
    entries_.clear();
    entries_.reserve(roots_.size());
    // Locals throughout: each copy may write any byte as far as the compiler
    // knows, and the list's own fields would be read again after every one.
    const char* const bytes = bytes_.data();
    const std::size_t dropped = dropped_;
    char* out = nullptr;
    for (const Root& root : roots_) {
      const char* const at = bytes + (root.start - dropped);
      if (root.entryLength <= root.length) {
        entries_.emplace_back(at, root.entryLength);
        continue;
      }
      if (out == nullptr) {
        text_.Reserve(TotalLength() + kBlock);
        out = text_.Begin();
      }
      std::memcpy(out, at, root.length);
      CopyBlocks(out + root.length, root.entryLength - root.length);
      entries_.emplace_back(out, root.entryLength);
      out += root.entryLength;
    }
  }
  // The first `count` bytes of the suffix to `out`, in whole blocks.
  void CopyBlocks(char* out, std::size_t count) const {
    for (std::size_t k = 0; k < count; k += kBlock) {
      std::memcpy(out + k, padded_.data() + k, kBlock);
    }
  }

  static constexpr std::size_t kBlock = 16;
  std::string suffix_;
  std::string padded_;  ///< the suffix, padded to whole blocks
  Text bytes_;
  std::size_t dropped_ = 0;  ///< bytes dropped from the front of those held
  std::vector<Root> roots_;
  std::size_t total_ = 0;
  std::size_t longest_ = 0;
  mutable Text text_;  ///< the entries written out that take the suffix
  mutable std::vector<std::string_view> entries_;
};

}  // namespace tov

#endif
