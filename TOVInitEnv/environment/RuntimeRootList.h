// The runtime root list: the runtime directories in the order found.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMEROOTLIST_H
#define TOVINITENV_ENVIRONMENT_RUNTIMEROOTLIST_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tov {

/// Runtime directories in the order found; duplicates are kept. The entries
/// are held in one text, each ended at a recorded offset: no allocation per
/// entry, however many the file lists.
class RuntimeRootList {
 public:
  using value_type = std::string_view;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;
    // Each entry starts where the one before it ends: the iterator keeps that
    // place, and each step reads one recorded end.
    const_iterator(const char* text, const std::size_t* end, std::size_t start)
        : text_(text), end_(end), start_(start) {}
    std::string_view operator*() const { return {text_ + start_, *end_ - start_}; }
    const_iterator& operator++() {
      start_ = *end_++;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return end_ == other.end_; }
    bool operator!=(const const_iterator& other) const { return end_ != other.end_; }

   private:
    const char* text_;
    const std::size_t* end_;
    std::size_t start_;
  };
  using iterator = const_iterator;

  RuntimeRootList() = default;
  RuntimeRootList(std::initializer_list<std::string_view> entries) {
    for (const std::string_view entry : entries) {
      push_back(entry);
    }
  }

  RuntimeRootList(const RuntimeRootList& other) { *this = other; }
  RuntimeRootList(RuntimeRootList&& other) noexcept { *this = std::move(other); }
  RuntimeRootList& operator=(const RuntimeRootList& other) {
    if (this != &other) {
      size_ = 0;
      Reserve(other.size_);
      Append(other.Text());
      ends_ = other.ends_;
      longest_ = other.longest_;
    }
    return *this;
  }
  RuntimeRootList& operator=(RuntimeRootList&& other) noexcept {
    text_ = std::move(other.text_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    ends_ = std::move(other.ends_);
    longest_ = std::exchange(other.longest_, 0);
    return *this;
  }
  ~RuntimeRootList() = default;

  /// Adds one entry: `entry` followed by `more`.
  void push_back(std::string_view entry, std::string_view more = {}) {
    const std::size_t length = entry.size() + more.size();
    if (capacity_ - size_ < length) {
      Reserve(std::max(length, size_));  // at least doubled
    }
    // The text's place and size are taken before the copies, which may write
    // any byte as far as the compiler knows, and stored once after them.
    char* const out = text_.get() + size_;
    Copy(out, entry);
    // `more` is the "\" and platform name after a root, a few bytes: copied
    // by hand, as a call to memcpy for each costs more than the bytes do.
    char* tail = out + entry.size();
    for (const char c : more) {
      *tail++ = c;
    }
    size_ += length;
    ends_.push_back(size_);
    longest_ = length > longest_ ? length : longest_;
  }

  /// Makes room for `entries` more entries holding `textBytes` bytes in all.
  void reserve(std::size_t entries, std::size_t textBytes) {
    ends_.reserve(ends_.size() + entries);
    Reserve(textBytes);
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  /// The entries' lengths added up, and the longest: enough to size a text
  /// made of them without visiting each.
  std::size_t TotalLength() const { return size_; }
  std::size_t LongestEntry() const { return longest_; }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return Text().substr(start, ends_[index] - start);
  }
  const_iterator begin() const { return {text_.get(), ends_.data(), 0}; }
  const_iterator end() const { return {text_.get(), ends_.data() + ends_.size(), size_}; }

  bool operator==(const RuntimeRootList& other) const { return ends_ == other.ends_ && Text() == other.Text(); }
  bool operator!=(const RuntimeRootList& other) const { return !(*this == other); }

 private:
  // The entries' text grows without being filled first, and each entry is
  // copied once, where it goes.
  std::string_view Text() const { return {text_.get(), size_}; }
  void Reserve(std::size_t more) {
    if (capacity_ - size_ >= more) {
      return;
    }
    std::unique_ptr<char[]> text(new char[size_ + more]);
    if (size_ > 0) {
      std::memcpy(text.get(), text_.get(), size_);
    }
    text_ = std::move(text);
    capacity_ = size_ + more;
  }
  /// Within the capacity.
  void Append(std::string_view piece) {
    Copy(text_.get() + size_, piece);
    size_ += piece.size();
  }
  static void Copy(char* out, std::string_view piece) {
    if (!piece.empty()) {  // an empty view may hold no pointer at all
      std::memcpy(out, piece.data(), piece.size());
    }
  }

  std::unique_ptr<char[]> text_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::size_t> ends_;
  std::size_t longest_ = 0;
};

}  // namespace tov

#endif
