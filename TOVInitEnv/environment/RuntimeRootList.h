// The runtime root list: the runtime directories in the order found.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMEROOTLIST_H
#define TOVINITENV_ENVIRONMENT_RUNTIMEROOTLIST_H

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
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
    const_iterator(const RuntimeRootList* list, std::size_t index) : list_(list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const RuntimeRootList* list_;
    std::size_t index_;
  };
  using iterator = const_iterator;

  RuntimeRootList() = default;
  RuntimeRootList(std::initializer_list<std::string_view> entries) {
    for (const std::string_view entry : entries) {
      push_back(entry);
    }
  }

  /// Adds one entry: `entry` followed by `more`.
  void push_back(std::string_view entry, std::string_view more = {}) {
    text_.append(entry).append(more);
    ends_.push_back(text_.size());
    const std::size_t length = entry.size() + more.size();
    longest_ = length > longest_ ? length : longest_;
  }

  /// Makes room for `entries` more entries holding `textBytes` bytes in all.
  void reserve(std::size_t entries, std::size_t textBytes) {
    ends_.reserve(ends_.size() + entries);
    text_.reserve(text_.size() + textBytes);
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  /// The entries' lengths added up, and the longest: enough to size a text
  /// made of them without visiting each.
  std::size_t TotalLength() const { return text_.size(); }
  std::size_t LongestEntry() const { return longest_; }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  bool operator==(const RuntimeRootList& other) const { return ends_ == other.ends_ && text_ == other.text_; }
  bool operator!=(const RuntimeRootList& other) const { return !(*this == other); }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
  std::size_t longest_ = 0;
};

}  // namespace tov

#endif
