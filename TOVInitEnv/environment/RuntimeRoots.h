// The runtime root list: where the runtime's directories lie, worked out from
// the location of the anchor library and the install configuration file.
#ifndef TOVINITENV_ENVIRONMENT_RUNTIMEROOTS_H
#define TOVINITENV_ENVIRONMENT_RUNTIMEROOTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    const std::size_t length = entry.size() + more.size() + last.size();
    char* out = text_.Extend(length);
    out = Copy(out, entry);
    out = Copy(out, more);
    Copy(out, last);
    ends_.push_back(text_.Size());
    longest_ = length > longest_ ? length : longest_;
  }

  /// Makes room for `entries` more entries holding `textBytes` bytes in all.
  void reserve(std::size_t entries, std::size_t textBytes) {
    ends_.reserve(ends_.size() + entries);
    text_.Reserve(textBytes);
  }

  std::size_t size() const { return ends_.size(); }
  /// The entries' lengths added up, and the longest: enough to size a text
  /// made of them without visiting each.
  std::size_t TotalLength() const { return text_.Size(); }
  std::size_t LongestEntry() const { return longest_; }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return text_.View().substr(start, ends_[index] - start);
  }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  bool operator==(const RuntimeRootList& other) const {
    return ends_ == other.ends_ && text_.View() == other.text_.View();
  }
  bool operator!=(const RuntimeRootList& other) const { return !(*this == other); }

 private:
  /// Copies the piece to `out`; returns where it ends. A piece of up to 32
  /// bytes (most roots, a suffix) takes two moves of a fixed size that overlap
  /// in its middle, without a call.
  static char* Copy(char* out, std::string_view piece) {
    const char* in = piece.data();
    const std::size_t n = piece.size();
    if (n > 32) {
      std::memcpy(out, in, n);
    } else if (n >= 16) {
      Move<16>(out, in);
      Move<16>(out + n - 16, in + n - 16);
    } else if (n >= 8) {
      Move<8>(out, in);
      Move<8>(out + n - 8, in + n - 8);
    } else if (n >= 4) {
      Move<4>(out, in);
      Move<4>(out + n - 4, in + n - 4);
    } else if (n > 0) {  // an empty view may hold no pointer at all
      out[0] = in[0];
      out[n / 2] = in[n / 2];
      out[n - 1] = in[n - 1];
    }
    return out + n;
  }
  template <std::size_t N>
  static void Move(char* out, const char* in) {
    char bytes[N];
    std::memcpy(bytes, in, N);
    std::memcpy(out, bytes, N);
  }

  /// Bytes that grow without being filled first: each entry is written once,
  /// where it goes.
  class Text {
   public:
    Text() = default;
    Text(const Text& other) { *this = other; }
    Text(Text&& other) noexcept { *this = std::move(other); }
    Text& operator=(const Text& other) {
      if (this != &other) {
        size_ = 0;
        Copy(Extend(other.size_), other.View());
      }
      return *this;
    }
    Text& operator=(Text&& other) noexcept {
      bytes_ = std::move(other.bytes_);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      return *this;
    }
    ~Text() = default;

    /// Makes the text `count` bytes longer; returns where they begin, for
    /// the caller to write.
    char* Extend(std::size_t count) {
      if (capacity_ - size_ < count) {
        Reserve(std::max({count, size_, kFirstCapacity}));  // at least doubled
      }
      char* const start = bytes_.get() + size_;
      size_ += count;
      return start;
    }
    /// Makes room for `count` more bytes.
    void Reserve(std::size_t count) {
      if (capacity_ - size_ >= count) {
        return;
      }
      std::unique_ptr<char[]> bytes(new char[size_ + count]);
      Copy(bytes.get(), View());
      bytes_ = std::move(bytes);
      capacity_ = size_ + count;
    }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {bytes_.get(), size_}; }

   private:
    static constexpr std::size_t kFirstCapacity = 64;
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  Text text_;
  std::vector<std::size_t> ends_;
  std::size_t longest_ = 0;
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

/// Told where the reader found each root, for tools that explain a file to a
/// person. Offsets count bytes from the start of the file.
class RootObserver {
 public:
  /// The header line took the file's first `length` bytes (its line end included).
  virtual void Header(std::size_t length) = 0;
  /// The entry just added (the list's last) came from the `length` bytes at
  /// `offset`; `pieceOfLonger` when its token was longer than a token holds
  /// (1023 characters) and was cut into pieces: every piece of it is marked.
  virtual void Root(std::size_t offset, std::size_t length, bool pieceOfLonger) = 0;
  /// The delimiter at `offset` ended an empty token, which gives no root (a
  /// blank line, ";;", a ";" at a line's start or end). The empty token between
  /// the CR and the LF of a CR LF is not reported: it is one line end.
  virtual void EmptyToken(std::size_t offset) = 0;
  /// Reading stopped with the root ending at `offset` (exclusive): the entries
  /// joined by ";" are longer than the limit, so the rest cannot matter.
  virtual void Stopped(std::size_t offset) = 0;

 protected:
  ~RootObserver() = default;
};

/// Reads the install configuration from the file's bytes. The first line is a
/// header and is skipped (at most 1023 characters of it; the rest of a longer
/// one is read as roots). After it, each root ends at a line feed, a carriage
/// return, ";" or NUL, or when it reaches 1023 characters; CR LF counts as one
/// line feed. Each non-empty root becomes root + "\" + platformName, cut to
/// 1023 characters; a last root without a line end counts too.
/// The file's bytes are in the narrow encoding given; every cut ends on a
/// whole character of it. Reading stops once the entries joined by ";" (the
/// value of "ZELInstallPath") are longer than installPathLimit. The observer,
/// when given, is told where each root was found.
RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding = kSingleByteEncoding,
                                 std::size_t installPathLimit = SIZE_MAX, RootObserver* observer = nullptr);

/// The same reading over a file given in pieces of any size, so that a file
/// need never be held whole. Feed returns false once the entries joined by
/// ";" are longer than installPathLimit: what follows cannot change the
/// outcome, and the caller may stop reading.
class RuntimeRootReader {
 public:
  RuntimeRootReader(std::string_view platformName, const platform::NarrowEncoding& encoding,
                    std::size_t installPathLimit = SIZE_MAX, RootObserver* observer = nullptr);
  bool Feed(std::string_view bytes);
  /// The list, once the file has ended (or reading stopped).
  RuntimeRootList Finish();

 private:
  /// Sizes the list ahead for a file of `size` bytes, instead of letting it
  /// grow as the roots come.
  void SizeFor(std::size_t size);
  /// Reads roots from `bytes`, which start at `offset` of the file (pending
  /// ones first); returns how many bytes are done with.
  std::size_t Consume(std::string_view bytes, std::size_t offset, bool atEnd);
  /// Reads the pieces of a token too long for one root, starting at `position`
  /// of `bytes` and ending at `end`; returns where the bytes still to be read
  /// begin (`end` once the token is complete and fully read).
  std::size_t ConsumeLongToken(std::string_view bytes, std::size_t offset, std::size_t position, std::size_t end,
                               bool complete);
  /// Adds root + "\" + platform name cut to what an entry holds; returns the
  /// entry's length.
  std::size_t AddCut(std::string_view root);
  /// Counts the entry just added, for the root of `length` bytes at `offset`;
  /// false once reading has to stop.
  bool Added(std::size_t offset, std::size_t length, std::size_t entryLength, bool pieceOfLonger);

  std::string platformName_;
  std::string suffix_;  ///< "\" + platform name: what an entry that need not be cut ends with
  platform::NarrowEncoding encoding_;
  /// installPathLimit + 1: each entry counts one separator, the last one too.
  std::size_t installPathBound_;
  RootObserver* observer_;
  std::string pending_;  ///< bytes not yet read into roots: the header, or a root's unfinished tail
  std::size_t fed_ = 0;  ///< bytes given to Feed so far
  bool headerSkipped_ = false;
  bool settled_ = false;
  bool inLongToken_ = false;      ///< the pieces of a long token read so far, more to come
  bool crBeforePending_ = false;  ///< the byte before the pending ones (or the next piece) is a CR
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
