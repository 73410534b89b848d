// The floor against the library on the edges of the rules that the
// benchmark's rows do not reach: the longest value that fits and one byte
// more, a line across two reads, the read limit, PATH entries a search passes
// over. The floor may skip no work that the result needs, and these cases are
// where a floor that stopped early or searched carelessly would still pass
// the rows.
#ifndef TOVINITENV_BENCH_FLOORCHECK_H
#define TOVINITENV_BENCH_FLOORCHECK_H

namespace bench {

/// Runs every case on both sides and compares the 22 variables each leaves,
/// and what the case is there to show; prints each difference. Returns the
/// number of cases that failed.
int CheckFloor();

}  // namespace bench

#endif
