// The distance ratio between two maps.
#ifndef MAPGAP_DISTRATIO_H
#define MAPGAP_DISTRATIO_H

#include <atomic>
#include <string>

#include "maprec.h"
#include "testknobs.h"

/* The seven parameters of the distance ratio. */
struct drparams {
  int alpha;    // 1: diagonal cells are left out; 0: they are compared
  int beta;     // largest absolute influence on the map scale
  int gamma;    // cells of nodes held by one map: 0 none, 1 non-zero, 2 all
  int delta;    // extra difference for a common cell of opposite signs
  int epsilon;  // factor of beta in the largest difference of one cell
  int r1;       // weight of the node-overlap factor in the R blend
  int r2;       // weight of the cell-agreement factor in the R blend
};

/* The defaults of the command: 1, 3, 1, 0, 2, 0, 0. */
drparams drdefaults();

/*
 * The distance ratio of map a against map b: the sum of the cell
 * differences over the largest sum the compared cells could reach, with the
 * single-map cells counted by gamma and the R blend when gamma is 0 and both
 * R weights are non-zero.  -1 when there is nothing to compare and no R
 * blend.  Writes diagnostics on standard error at debug 2 and 3; ends the
 * tool with status 3 for a gamma outside 0..2 when there are cells to count.
 */
float dist_ratio(const maprec* a, const maprec* b, const drparams* par);

/* The same, with the diagnostics appended to *diag instead of written on
 * standard error when diag is not null (for calls on other threads, whose
 * lines are printed later in the order of the pairs). */
float dist_ratio_into(const maprec* a, const maprec* b, const drparams* par,
                      std::string* diag);

/* testonly.drplain (testknobs.h): dist_ratio sums every compared cell one
 * by one in the order of the definition, without the whole-number fast
 * path. */

/* The number of calls whose common cells the whole-number fast path summed
 * (for tests and benchmarks: it shows which path a data set takes). */
extern std::atomic<long> drfastcalls;

#endif
