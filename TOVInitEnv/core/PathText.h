// Paths and path lists as text, with no OS: the rules by which Windows reads
// them, which the Windows layer applies and the POSIX stand-in reproduces.
#ifndef TOVINITENV_CORE_PATHTEXT_H
#define TOVINITENV_CORE_PATHTEXT_H

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

/// "a//b", "a/./b" and "a/x/../b" become "a/b" by their text alone, as Windows
/// reads a path: ".." takes away the component before it, a symbolic link as
/// much as a directory, where a POSIX file system would go to the link's
/// target's parent. ".." stays at the root of an absolute path and at the
/// start of a relative one; a path that resolves to nothing is ".". With
/// `backslashSeparates`, "\" separates components as "/" does (a path as the
/// library writes it); the result has "/" alone.
std::string LexicalPath(std::string_view path, bool backslashSeparates = false);

/// LexicalPath written into `begin`, which holds path.size() + 1 bytes (the
/// result is never longer than the path); returns its length, unterminated.
std::size_t LexicalPathInto(std::string_view path, bool backslashSeparates, char* begin);

/// Whether LexicalPath could change the "/"-separated, terminated `path`: it
/// holds an empty, "." or ".." component (a false alarm such as "/.hidden"
/// costs only the longer way). A trailing "/" changes nothing.
bool MayNeedLexicalPath(const char* path);

/// A POSIX path as the library sees it, with Windows separators; nothing for
/// a name that itself holds "\", which would be split where the file system
/// does not split it, or that is not well-formed UTF-8.
std::optional<std::wstring> WindowsForm(std::string_view path);

/// "\\?\C:\x" names C:\x, and "\\?\UNC\srv\share" names \\srv\share, but the
/// file system takes a path with that prefix exactly as written: "." and ".."
/// are names there, not steps. The configuration's path is the anchor's
/// directory followed by "\..\..\..", so a search directory is taken in its
/// ordinary form, which names the same directory and in which those steps
/// work. Other text is returned as it is.
std::wstring WithoutVerbatimPrefix(std::wstring_view entry);

/// Whether a Windows path is absolute: drive-rooted ("C:\", "C:/") or UNC
/// ("\\srv", "//srv"). "C:x" and "\x" name places relative to the current
/// drive's directory or the current drive.
bool IsAbsoluteWindowsPath(std::wstring_view path);

/// One entry of a "PATH"-like list.
template <typename Text>
struct PathListEntry {
  Text directory;  ///< empty for an empty entry
  bool absolute;   ///< false for an empty or relative entry, which names a place relative to the working directory
};

/// One entry of a Windows "PATH" as WindowsPathEntries gives it, made in
/// place from its unquoted text: without a verbatim prefix, and when absolute
/// with "/" read as "\". The entry is a view of `text`.
PathListEntry<std::wstring_view> WindowsPathEntryOf(std::wstring& text);

/// The entry of a Windows "PATH" that starts at `next`, split as the Windows
/// command shell splits it: a ";" between double quotes belongs to the entry,
/// and the quotes themselves are no part of it ("C:\a;b";C:\c is two
/// entries). The entry is taken without a verbatim prefix, and when absolute
/// with "/" read as "\" (the layout rules count "\"), as a view of
/// `scratch`, which holds one entry at a time: a search that splits "PATH"
/// again allocates nothing once `scratch` has held the longest entry. `next`
/// moves past the entry's ";", or past the end after the last entry. An empty
/// list is one empty entry.
inline PathListEntry<std::wstring_view> WindowsPathEntryAt(std::wstring_view path, std::size_t& next,
                                                           std::wstring& scratch) {
  scratch.clear();
  bool quoted = false;
  for (; next < path.size(); ++next) {
    const wchar_t c = path[next];
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L';' && !quoted) {
      break;
    } else {
      scratch += c;
    }
  }
  ++next;
  return WindowsPathEntryOf(scratch);
}

/// Tells `visit` each entry of a Windows "PATH" in order, as
/// WindowsPathEntryAt gives it, until it returns false.
template <typename Visit>
void ForEachWindowsPathEntry(std::wstring_view path, std::wstring& scratch, Visit&& visit) {
  for (std::size_t next = 0; next <= path.size();) {
    if (!visit(WindowsPathEntryAt(path, next, scratch))) {
      return;
    }
  }
}

/// The same entries as a list.
std::vector<PathListEntry<std::wstring>> WindowsPathEntries(std::wstring_view path);

/// The entry of a POSIX "PATH" that starts at `next`, split at ":" as a POSIX
/// shell splits it, absolute when it starts with "/"; a part of `path`.
/// `next` moves past the entry's ":", or past the end after the last entry.
/// An empty list is one empty entry. Nothing is allocated, as every search of
/// the set-up splits "PATH" again.
inline PathListEntry<std::string_view> PosixPathEntryAt(std::string_view path, std::size_t& next) {
  const char* const start = path.data() + next;
  const std::size_t rest = path.size() - next;
  const void* const colon = rest == 0 ? nullptr : std::memchr(start, ':', rest);
  const std::size_t length =
      colon != nullptr ? static_cast<std::size_t>(static_cast<const char*>(colon) - start) : rest;
  next += length + 1;
  return {std::string_view(start, length), length > 0 && *start == '/'};
}

/// Tells `visit` each entry of a POSIX "PATH" in order, as PosixPathEntryAt
/// gives it, until it returns false.
template <typename Visit>
void ForEachPosixPathEntry(std::string_view path, Visit&& visit) {
  for (std::size_t next = 0; next <= path.size();) {
    if (!visit(PosixPathEntryAt(path, next))) {
      return;
    }
  }
}

}  // namespace tov

#endif
