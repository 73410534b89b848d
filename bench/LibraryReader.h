// The benchmark's one use of the library's internals: its configuration
// reader, timed alone. Only LibraryReader.cpp includes the library's headers,
// so that the reader can move between files without touching the rest.
#ifndef TOVINITENV_BENCH_LIBRARYREADER_H
#define TOVINITENV_BENCH_LIBRARYREADER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

/// Reads a whole configuration with the library's reader, platform name "P";
/// returns how many roots it found.
std::size_t ReadWithLibrary(std::string_view bytes);

/// The same reading, its entries copied out for the comparison.
std::vector<std::string> LibraryEntries(std::string_view bytes);

}  // namespace bench

#endif
