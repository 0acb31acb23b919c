// Deterministic random maps for the benchmarks: maps on random subsets of a
// common pool of node numbers, with influences in -3..3 and many zeros.
#ifndef BENCH_MAPDATA_H
#define BENCH_MAPDATA_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "maprec.h"

/* splitmix64: the same numbers on every platform for a given seed. */
struct mapdata_rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  /* 0..n-1 */
  int below(int n) { return (int)(next() % (uint64_t)n); }
};

struct mapdata_opts {
  int size = 300;          // nodes of the largest map
  int minsize = 300;       // nodes of the smallest map
  int pool = 300;          // node numbers 1..pool
  int zeros = 60;          // percent of zero influences off the diagonal
  bool frac = false;       // three decimals instead of whole numbers
  bool ascending = false;  // nodes in ascending order instead of shuffled
};

/* One map: a random subset of the pool in random order (or ascending),
 * zero diagonal, other cells zero with the given chance, else a whole number
 * in -3..3 other than 0, or a value of -3.000..3.000 in thousandths. */
inline maprec* mapdata_map(mapdata_rng& g, const mapdata_opts& o,
                           const char* id) {
  int n = o.minsize >= o.size ? o.size
                              : o.minsize + g.below(o.size - o.minsize + 1);
  std::vector<int> all(o.pool);
  for (int i = 0; i < o.pool; i++) all[i] = i + 1;
  for (int i = 0; i < n; i++) {  // partial Fisher-Yates
    int j = i + g.below(o.pool - i);
    int t = all[i];
    all[i] = all[j];
    all[j] = t;
  }
  if (o.ascending) {
    std::vector<bool> in(o.pool + 1);
    for (int i = 0; i < n; i++) in[all[i]] = true;
    int k = 0;
    for (int v = 1; v <= o.pool; v++)
      if (in[v]) all[k++] = v;
  }
  maprec* m = blankmap();
  m->size = n;
  m->nodes = ivector(1, n);
  m->cell = matrix(1, n, 1, n);
  m->minnode = o.pool;
  m->maxnode = 1;
  for (int i = 1; i <= n; i++) {
    int v = all[i - 1];
    m->nodes[i] = v;
    if (v < m->minnode) m->minnode = v;
    if (v > m->maxnode) m->maxnode = v;
  }
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      float x = 0;
      if (i != j && g.below(100) >= o.zeros) {
        if (o.frac) {
          int k = g.below(6000) + 1;  // 1..6000, never 0
          x = (float)((k <= 3000 ? -k : k - 3000) / 1000.0);
        } else {
          int k = g.below(6);
          x = (float)(k < 3 ? k - 3 : k - 2);
        }
      }
      m->cell[i][j] = x;
    }
  m->id = mystrdup(id);
  return m;
}

#endif
