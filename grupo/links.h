// Which links differ between groups: for every ordered pair of concepts
// that enough maps of two groups hold, the groups' mean influences, their
// difference and its permutation p, with Benjamini-Hochberg's q.
#ifndef GRUPO_LINKS_H
#define GRUPO_LINKS_H

#include <cstdint>
#include <vector>

#include "maprec.h"
#include "stats.h"

/* The influences of the maps: for each map its group, and one entry for
 * every ordered pair of concepts (from != to) that a map holds, with its
 * influence; sortpairs() orders them by pair and map. */
struct linkcells {
  std::vector<uint8_t> group;  // by map
  struct cell {
    int from, to, map;
    float value;
  };
  std::vector<cell> cells;
};

/* Adds one map of group g. */
void addmap(linkcells* c, const maprec& m, uint8_t g);
/* Orders the entries; call once after the last addmap. */
void sortpairs(linkcells* c);

struct linkrow {
  int from, to;
  int g, h;  // the two groups, g < h
  int n1, n2;
  double m1, m2, diff, p, q;
};

/*
 * The rows for every pair of concepts and every pair of groups of k with
 * at least minmaps maps in each group holding both concepts; p two-sided,
 * from perms random relabellings of the maps holding both (each row its own
 * random stream of seed, so the rows do not depend on threads), or with
 * all from every relabelling; q by Benjamini-Hochberg over the rows.
 * Sorted by q, then p, then concepts and groups.
 */
std::vector<linkrow> linktable(const linkcells& c, int k, int minmaps, bool all,
                               long perms, uint64_t seed, int threads);

#endif
