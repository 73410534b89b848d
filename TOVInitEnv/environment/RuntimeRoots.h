// The runtime root list: where the runtime's directories lie, worked out from
// the location of the anchor library and the install configuration file.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMEROOTS_H
#define TOVINITENV_ENVIRONMENT_RUNTIMEROOTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Limits.h"
#include "platform/Platform.h"

namespace tov {

/// The library whose location defines the installation.
inline constexpr char kAnchorLibrary[] = "KRENBrio.dll";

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
  RuntimeRootList(std::size_t count, std::string_view entry) {
    for (std::size_t i = 0; i < count; ++i) {
      push_back(entry);
    }
  }

  /// Adds one entry made of the pieces given, one after the other.
  void push_back(std::string_view entry, std::string_view more = {}, std::string_view last = {}) {
    const std::size_t start = text_.size();
    text_.resize(start + entry.size() + more.size() + last.size());
    char* out = text_.data() + start;
    out = Copy(out, entry);
    out = Copy(out, more);
    Copy(out, last);
    ends_.push_back(text_.size());
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  bool operator==(const RuntimeRootList& other) const { return ends_ == other.ends_ && text_ == other.text_; }
  bool operator!=(const RuntimeRootList& other) const { return !(*this == other); }

 private:
  static char* Copy(char* out, std::string_view piece) {
    if (!piece.empty()) {  // an empty view may hold no pointer at all
      std::memcpy(out, piece.data(), piece.size());
    }
    return out + piece.size();
  }

  std::string text_;
  std::vector<std::size_t> ends_;
};

/// How wide text becomes narrow: the conversion, and how the narrow text makes
/// characters of bytes (for cuts at whole characters).
struct NarrowConversion {
  std::optional<std::string> (*toNarrow)(std::wstring_view wide);
  platform::NarrowEncoding encoding;
};

/// The process's own: the ANSI code page on Windows.
NarrowConversion ProcessNarrowConversion();

/// What the anchor library's path says about the installation. For the anchor
/// D:\Inst\P\code\bin\KRENBrio.dll:
///   libraryDirectory   D:\Inst\P\code\bin
///   platformName       P (the directory two levels above, cut to 255)
///   fallbackRoot       D:\Inst\P\code\bin\..\..
///   configurationPath  D:\Inst\P\code\bin\..\..\..\Install_config_P
struct RuntimeLayout {
  std::string libraryDirectory;
  std::string platformName;
  std::string fallbackRoot;
  std::string configurationPath;
};

/// Derives the layout from the anchor's full path as the search returns it
/// (wide): the directories are cut there, where a backslash is a backslash,
/// and each piece is then converted to narrow. Nothing when the library
/// directory holds fewer than three backslashes (no platform directory can be
/// named then) or when a piece has no exact narrow form. The cuts to 255 and
/// 1023 bytes end on whole characters.
std::optional<RuntimeLayout> DeriveRuntimeLayout(std::wstring_view anchorPath, const NarrowConversion& narrow);

/// Reads the install configuration from the file's bytes. The first line is a
/// header and is skipped (at most 1023 characters of it; the rest of a longer
/// one is read as roots). After it, each root ends at a line feed, a carriage
/// return, ";" or NUL, or when it reaches 1023 characters; CR LF counts as one
/// line feed. Each non-empty root becomes root + "\" + platformName, cut to
/// 1023 characters; a last root without a line end counts too.
/// The file's bytes are in the narrow encoding given; every cut ends on a
/// whole character of it. Reading stops once the entries joined by ";" (the
/// value of "ZELInstallPath") are longer than installPathLimit.
RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding = kSingleByteEncoding,
                                 std::size_t installPathLimit = SIZE_MAX);

/// The same reading over a file given in pieces of any size, so that a file
/// need never be held whole. Feed returns false once the entries joined by
/// ";" are longer than installPathLimit: what follows cannot change the
/// outcome, and the caller may stop reading.
class RuntimeRootReader {
 public:
  RuntimeRootReader(std::string_view platformName, const platform::NarrowEncoding& encoding,
                    std::size_t installPathLimit = SIZE_MAX);
  bool Feed(std::string_view bytes);
  /// The list, once the file has ended (or reading stopped).
  RuntimeRootList Finish();

 private:
  /// Reads roots from `bytes` (pending ones first); returns how many bytes are done with.
  std::size_t Consume(std::string_view bytes, bool atEnd);
  void Add(std::string_view root);

  std::string platformName_;
  platform::NarrowEncoding encoding_;
  std::size_t installPathLimit_;
  std::string pending_;  ///< bytes not yet read into roots: the header, or a root's unfinished tail
  bool headerSkipped_ = false;
  bool settled_ = false;
  std::size_t installPathLength_ = 0;
  RuntimeRootList roots_;
};

/// Finds the anchor library and builds the list: the roots of the install
/// configuration file when it can be read, otherwise the fallback root alone.
/// Nothing when the anchor is not usable (not found, its path too long or not
/// convertible even in its short form, too few directory levels).
std::optional<RuntimeRootList> CollectRuntimeRoots();

}  // namespace tov

#endif
