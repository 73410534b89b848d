// The install configuration reader: the runtime roots that the file lists,
// from its bytes.
#ifndef TOVINITENV_ENVIRONMENT_CONFIGURATIONREADER_H
#define TOVINITENV_ENVIRONMENT_CONFIGURATIONREADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CharacterEncoding.h"
#include "RuntimeRootList.h"
#include "platform/Platform.h"

namespace tov {

/// Told where the reader found each root, for tools that explain a file to a
/// person. Offsets count bytes from the start of the file. The reader always
/// tells; each event does nothing unless an observer makes it do something.
class RootObserver {
 public:
  /// The header line took the file's first `length` bytes (its line end included).
  virtual void Header(std::size_t /*length*/) {}
  /// The entry just added (the list's last) came from the `length` bytes at
  /// `offset`; `pieceOfLonger` when its token was longer than a token holds
  /// (1023 characters) and was cut into pieces: every piece of it is marked.
  virtual void Root(std::size_t /*offset*/, std::size_t /*length*/, bool /*pieceOfLonger*/) {}
  /// The delimiter at `offset` ended an empty token, which gives no root (a
  /// blank line, ";;", a ";" at a line's start or end). The empty token between
  /// the CR and the LF of a CR LF is not reported: it is one line end.
  virtual void EmptyToken(std::size_t /*offset*/) {}
  /// The delimiters `run`, from `offset` on, came where a token starts, so
  /// each ends an empty token; `before` is the file's byte before them. Told
  /// here as the EmptyToken of each, the LF of a CR LF left out: a run of a
  /// million blank lines is one call, which costs nothing where nobody asks.
  virtual void EmptyTokens(std::size_t offset, std::string_view run, char before);
  /// Reading stopped with the root ending at `offset` (exclusive): the entries
  /// joined by ";" are longer than the limit, so the rest cannot matter.
  virtual void Stopped(std::size_t /*offset*/) {}
  /// Reading stopped at the bound on the bytes read: the bytes from `offset`
  /// on (the start of a root, or of the header, that the bound cut short, and
  /// everything after it) give nothing.
  virtual void ByteBoundReached(std::size_t /*offset*/) {}

 protected:
  constexpr RootObserver() = default;
  ~RootObserver() = default;
  RootObserver(const RootObserver&) = default;
  RootObserver& operator=(const RootObserver&) = default;
};

/// The observer of a reading that nobody watches: it does nothing at all.
RootObserver& NoRootObserver();

/// Where reading stops before the file ends.
struct ReadBounds {
  /// Once the entries joined by ";" (the value of "ZELInstallPath") are longer
  /// than this: what follows cannot change the outcome.
  std::size_t installPath = SIZE_MAX;
  /// After this many bytes of the file, whatever they hold.
  std::size_t bytes = SIZE_MAX;
};

/// Reads the install configuration from the file's bytes. The first line is a
/// header and is skipped (at most 1023 characters of it; the rest of a longer
/// one is read as roots). After it, each root ends at a line feed, a carriage
/// return, ";" or NUL, or when it reaches 1023 characters; CR LF counts as one
/// line feed. Each non-empty root becomes root + "\" + platformName, cut to
/// 1023 characters; a last root without a line end counts too.
/// The file's bytes are in the narrow encoding given; every cut ends on a
/// whole character of the text it cuts (an entry's, on one of root + "\" +
/// platform name). The observer (none: NoRootObserver()) is told where each
/// root was found. The bytes are read where they lie, and only the entries
/// copied out; once the install path is past its bound, nothing after the
/// root that took it there is looked at, but for the bytes that decide where
/// a longer token is cut.
RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding = kSingleByteEncoding,
                                 const ReadBounds& bounds = {}, RootObserver* observer = nullptr);

/// The same reading over a file given in pieces of any size, so that a file
/// need never be held whole. FeedRoom returns false once reading has stopped
/// at one of the bounds, and the caller may stop reading. Once the bytes given
/// reach the bound on bytes, nothing more is read: the root (or header) that
/// ends there may go on in the file, and gives nothing.
class RuntimeRootReader {
 public:
  RuntimeRootReader(std::string_view platformName, const platform::NarrowEncoding& encoding,
                    const ReadBounds& bounds = {}, RootObserver* observer = nullptr);
  /// Room for the next `size` bytes of the file in the list itself, where
  /// the roots are kept as places: a file read there is never copied.
  /// FeedRoom then reads the `count` bytes written there.
  char* Room(std::size_t size);
  bool FeedRoom(std::size_t count);
  /// The list, once the file has ended (or reading stopped).
  RuntimeRootList Finish();
  /// The list of a whole file given at once, read where it lies: nothing of
  /// it is copied but the entries (what ReadRuntimeRoots does).
  RuntimeRootList ReadWhole(std::string_view file);

 private:
  class OtherDelimiters;
  /// How the roots read are kept: as places in the bytes the list holds (a
  /// file read into its room), or each root's entry copied out of bytes held
  /// elsewhere.
  enum class Keep { kPlaces, kEntries };
  /// Reads what it can of `bytes`, the next of the file, which begin at
  /// base_ of it (and for kPlaces at read_ of the bytes the list holds);
  /// `atEnd` once the file has ended, when the last root needs no delimiter.
  /// Returns how many it read: the rest is the start of a token (or of the
  /// header) that goes on in the bytes to come.
  template <Keep keep>
  std::size_t Read(std::string_view bytes, bool atEnd);
  /// A token and what it gives: the root's length, its entry's, where the
  /// next token starts, whether the token goes on past this root (it is cut
  /// into pieces), and whether it may go on in the bytes to come.
  struct Token {
    std::size_t length = 0;
    std::size_t entry = 0;
    std::size_t next = 0;
    bool longToken = false;
    bool goesOn = false;
  };
  /// The token at `position`, in which no delimiter lies before `known`,
  /// read on from there byte by byte.
  Token TokenPastSearch(std::string_view bytes, std::size_t position, std::size_t known, bool atEnd) const;
  /// Skips the header once its end is known; false while it is not.
  bool ReadHeader(std::string_view bytes, bool atEnd, std::size_t& position);
  /// The roots to make room for before reading `bytes` bytes of the file.
  std::size_t RootsFor(std::size_t bytes) const;
  /// The length of root + "\" + platform name cut to 1023 bytes, when it
  /// is cut.
  static std::size_t CutEntryLength(std::string_view root, std::string_view suffix,
                                    const platform::NarrowEncoding& encoding);
  /// How many bytes from a place may be searched before the reading gets
  /// there, with `left` to the bound on the install path.
  std::size_t Lookahead(std::size_t left) const;
  /// Passes the run of delimiters at `position` of the bytes not yet read;
  /// returns where it ends.
  std::size_t PassDelimiters(std::string_view bytes, std::size_t position, std::size_t left) const;

  platform::NarrowEncoding encoding_;
  /// installPath + 1: each entry counts one separator, the last one too.
  std::size_t installPathBound_;
  std::size_t byteLimit_;
  RootObserver& observer_;
  /// The roots, with the suffix "\" + platform name, and the bytes read: all
  /// of them from the first root's on, and from read_ on those not yet read.
  RuntimeRootList roots_;
  std::size_t read_ = 0;
  std::size_t base_ = 0;  ///< where in the file the bytes not yet read begin
  char before_ = '\0';    ///< the file's byte before the ones not yet read
  bool headerRead_ = false;
  bool inLongToken_ = false;  ///< the bytes not yet read go on with a token that was cut into pieces
  bool stopped_ = false;
};

}  // namespace tov

#endif
