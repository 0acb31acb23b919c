// The settings that only tests and benchmarks change: no option sets
// them, and a run of a tool always has them as they start.  One place, so
// that a reader of the code sees at once that a branch on one of them is
// there for the tests.
#ifndef LIB_TESTKNOBS_H
#define LIB_TESTKNOBS_H

#include <cstddef>
#include <cstdlib>

/* The blocks of mapgap's pairs after the first row: bands of rows, each
 * cut into chunks of columns that a thread takes, each computed a few
 * columns at a time against every row of its band (mapgap/pairs.cc). */
struct pairgeometry {
  long bandrows = 16;
  long chunkcols = 128;
  long tilecols = 8;
};

struct testknobs {
  /* mapgap: the distance ratio by the definition only, without the
   * whole-number fast path (tests and benchmarks compare the two). */
  bool drplain = false;
  /* mapgap: every pair in the defined order on the calling thread, each
   * map fetched from the cache as it goes. */
  bool pairsinorder = false;
  /* mapgap: the pair loop's blocks (tests vary them). */
  pairgeometry pairgeom;
  /* mapgap: how many pair loops went the way of the blocks (a count the
   * tests read). */
  long pairblockruns = 0;
  /* The map cache: caches of at least this many slots use the index,
   * smaller ones scan. */
  int cacheindexmin = 64;
  /* tabulo: the allocator of its lists and table (tests make it fail). */
  void* (*tabmalloc)(size_t) = std::malloc;
  /* The progress line: seconds of work before it first shows, and at
   * least between two drawings of it. */
  double progressdelay = 1.0;
  double progressgap = 0.1;
};

/* The one set of them. */
extern testknobs testonly;

#endif
