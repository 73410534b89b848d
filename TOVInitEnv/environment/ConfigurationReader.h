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
  /// Reading stopped at the bound on the bytes read: the bytes from `offset`
  /// on (the start of a root, or of the header, that the bound cut short, and
  /// everything after it) give nothing.
  virtual void ByteBoundReached(std::size_t offset) = 0;

 protected:
  ~RootObserver() = default;
};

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
/// platform name). The observer, when given, is told where each root was found.
RuntimeRootList ReadRuntimeRoots(std::string_view fileBytes, std::string_view platformName,
                                 const platform::NarrowEncoding& encoding = kSingleByteEncoding,
                                 const ReadBounds& bounds = {}, RootObserver* observer = nullptr);

/// The same reading over a file given in pieces of any size, so that a file
/// need never be held whole. Feed returns false once reading has stopped at
/// one of the bounds, and the caller may stop reading. Once the bytes given
/// reach the bound on bytes, nothing more is read: the root (or header) that
/// ends there may go on in the file, and gives nothing.
class RuntimeRootReader {
 public:
  RuntimeRootReader(std::string_view platformName, const platform::NarrowEncoding& encoding,
                    const ReadBounds& bounds = {}, RootObserver* observer = nullptr);
  bool Feed(std::string_view bytes);
  /// The list, once the file has ended (or reading stopped).
  RuntimeRootList Finish();

 private:
  /// Reads what it can of the `size` bytes at `data`, which begin at `base_`
  /// of the file; `atEnd` once the file has ended, when the last root needs
  /// no delimiter. Returns how many it has read: the rest is the start of a
  /// token (or of the header) that goes on in the bytes to come.
  std::size_t Read(const char* data, std::size_t size, bool atEnd);
  class DelimiterFinder;
  /// Adds the roots from `position` on while each is an ordinary one: ended by
  /// a delimiter within the `size` bytes, and short enough that its entry
  /// needs no cut. Returns where it stopped; without an observer only.
  std::size_t ReadPlainRoots(const char* data, std::size_t size, std::size_t position, DelimiterFinder& delimiters);
  /// Skips the header once its end is known; false while it is not.
  bool ReadHeader(const char* data, std::size_t size, bool atEnd, std::size_t& position);
  /// Reads the roots of the token from `start` to `end` of `data`, all of
  /// them when it is `complete`; returns where the bytes not read begin.
  std::size_t ReadToken(const char* data, std::size_t start, std::size_t end, bool complete);
  /// Passes the run of delimiters that starts at `position` of `data`;
  /// returns where it ends.
  static std::size_t SkipDelimiters(const char* data, std::size_t position, std::size_t size);
  /// Moves past the `read` bytes at `data`.
  void Consumed(const char* data, std::size_t read);
  /// The bytes up to and including the first delimiter, at most a chunk.
  static std::size_t FirstDelimiterEnd(std::string_view bytes);
  /// Adds root + "\" + platform name for the root that starts at `offset` of
  /// the file, and stops reading once the entries are past the limit.
  void AddRoot(std::size_t offset, std::string_view root, bool pieceOfLonger);
  /// Tells the observer of the root just added, and stops reading once the
  /// entries are past the limit.
  void TellAndStop(std::size_t offset, std::size_t length, bool pieceOfLonger);
  /// Adds root + "\" + platform name when it has to be cut; returns its length.
  std::size_t AddCutEntry(std::string_view root);
  bool IsLineFeedOfCrLf(const char* data, std::size_t position) const;

  std::string suffix_;  ///< "\" + platform name
  platform::NarrowEncoding encoding_;
  /// installPath + 1: each entry counts one separator, the last one too.
  std::size_t installPathBound_;
  std::size_t byteLimit_;
  RootObserver* observer_;
  /// The bytes of the pieces before that are not yet read into roots (the
  /// header, or a root's unfinished start), which begin at `base_` of the file.
  std::string unread_;
  std::size_t base_ = 0;            ///< where in the file the bytes not yet read begin
  std::size_t fed_ = 0;             ///< bytes given to Feed so far
  std::size_t headerSearched_ = 0;  ///< unread bytes already searched for the header's line feed
  char before_ = '\0';              ///< the file's byte before the unread ones
  bool headerRead_ = false;
  bool inLongToken_ = false;  ///< the unread bytes go on with a token that was cut into pieces
  bool stopped_ = false;
  std::size_t installPathLength_ = 0;
  std::string entry_;  ///< an entry being cut
  RuntimeRootList roots_;
};

}  // namespace tov

#endif
