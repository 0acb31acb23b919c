// Union and summation of maps.
#include "mapsum.h"

#include <cmath>
#include <cstring>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "mapcache.h"

// Adds 1 for each node of the map, so counts holds numbers of maps as long as no map lists a node
// twice. Node numbers must lie in 1..Maxc. The increments reach the caller's block although counts
// is passed by value.
void addtonodes(ivec counts, maprec* map) {
  for (int i = 1; i <= map->size; i++) counts[map->nodes[i]]++;
}

// Scans the counts twice with the same test: first for the size and the node range, then to fill
// in the node numbers, which therefore end up ascending. On success the map owns id.
maprec* buildsummap(ivec counts, long long cutoff, char* id) {
  /* The id is set last: a map given up half-built leaves it to the
   * caller. */
  mapptr map(blankmap());
  if (!map) return nullptr;
  // 0 marks that no node has been found yet, which works because node numbers start at 1.
  map->minnode = 0;
  int n = 0;
  for (int j = 1; j <= Maxc; j++) {
    if (counts[j] >= cutoff) {
      n++;
      if (map->minnode == 0) map->minnode = j;
      map->maxnode = j;
    }
  }
  map->size = n;
  // An empty result gets no node or cell arrays, so callers must look at size before using them.
  if (n == 0) {
    map->minnode = map->maxnode = 0;
    map->id = id;
    return map.release();
  }
  map->nodes = ivector(1, n);
  for (int i = 1; i <= n; i++) map->nodes[i] = 0;
  map->cell = matrix(1, n, 1, n);
  int k = 0;
  for (int j = 1; j <= Maxc; j++)
    if (counts[j] >= cutoff) map->nodes[++k] = j;
  // The cells have to start at 0: addtomaps adds to them, and the copy made by mapdup serves as
  // the counting map.
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) map->cell[i][j] = 0;
  map->id = id;
  return map.release();
}

// A deep copy that shares nothing with map, its id included. If the id can't be copied, dup frees
// what was built and the caller gets null.
maprec* mapdup(maprec* map) {
  mapptr dup(blankmap());
  if (!dup) return nullptr;
  dup->id = mystrdup(map->id);
  if (!dup->id) return nullptr;
  int n = map->size;
  dup->size = n;
  dup->minnode = map->minnode;
  dup->maxnode = map->maxnode;
  if (n > 0) {
    dup->nodes = ivector(1, n);
    for (int i = 1; i <= n; i++) dup->nodes[i] = map->nodes[i];
    dup->cell = matrix(1, n, 1, n);
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++) dup->cell[i][j] = map->cell[i][j];
  }
  return dup.release();
}

/* Four floats side by side, added lane by lane (GCC's and Clang's vector
 * extension): each lane is the same single-precision addition as one
 * cell's own. */
typedef float floats4 __attribute__((vector_size(16)));

void addtomaps(maprec* map, maprec* avr, maprec* cnt) {
  if (debug > 6) {
    std::fprintf(stderr, "In addtomaps(): line %d:\n", 302);
    std::fprintf(stderr, "\tWill add %s to %s if possible\n", map->id, avr->id);
  }
  int lo = map->minnode < avr->minnode ? map->minnode : avr->minnode;
  int hi = map->maxnode > avr->maxnode ? map->maxnode : avr->maxnode;
  ivec nindex = ivector(lo, hi);
  for (int v = lo; v <= hi; v++) nindex[v] = 0;
  for (int j = 1; j <= map->size; j++) nindex[map->nodes[j]] = j;

  /* The columns of the result that the map has, with their positions in
   * the map, found once for every row: each row then visits just those
   * cells, in the same ascending order as a scan of every column would. */
  int n = avr->size;
  std::vector<int> cols, pos;
  cols.reserve((size_t)n);
  pos.reserve((size_t)n);
  for (int l = 1; l <= n; l++) {
    int q = nindex[avr->nodes[l]];
    if (q != 0) {
      cols.push_back(l - 1);
      pos.push_back(q - 1);
    }
  }
  const size_t m = cols.size();
  /* Where the map holds every node of the result (cols is then 0..n-1),
   * the counts of a row are one stretch of memory, and where its nodes
   * also stand in the same order (pos is 0..n-1 too), so are its cells:
   * those loops carry no index through memory and run over the vector
   * unit.  Every cell gets the same additions in the same order as in the
   * general loop, so the sums are the same to the last bit. */
  const bool whole = m == (size_t)n;
  bool inorder = whole;
  for (size_t c = 0; c < m && inorder; c++) inorder = pos[c] == (int)c;
  for (int k = 1; k <= n; k++) {
    int p = nindex[avr->nodes[k]];
    if (p == 0) continue;
    float* sums = avr->cell.row(k);
    float* counts = cnt->cell.row(k);
    const float* from = map->cell.row(p);
    if (debug <= 1 && whole) {
      for (int c = 0; c < n; c++) counts[c] += 1.0f;
      if (inorder)
        for (int c = 0; c < n; c++) sums[c] += from[c];
      else {
        /* Four cells a turn: the loads of the map's cells are independent
         * and overlap, and the loop's own steps are paid once for four. */
        const int* at = pos.data();
        int c = 0;
        for (; c + 4 <= n; c += 4) {
          floats4 f = {from[at[c]], from[at[c + 1]], from[at[c + 2]],
                       from[at[c + 3]]};
          floats4 sum;
          std::memcpy(&sum, sums + c, sizeof sum);
          sum += f;
          std::memcpy(sums + c, &sum, sizeof sum);
        }
        for (; c < n; c++) sums[c] += from[at[c]];
      }
      continue;
    }
    if (debug <= 1) {
      for (size_t c = 0; c < m; c++) {
        counts[cols[c]] = (float)(counts[cols[c]] + 1.0f);
        sums[cols[c]] = (float)(sums[cols[c]] + from[pos[c]]);
      }
      continue;
    }
    for (size_t c = 0; c < m; c++) {
      int l = cols[c] + 1, q = pos[c] + 1;
      counts[l - 1] = (float)(counts[l - 1] + 1.0f);
      float sum = (float)(sums[l - 1] + from[q - 1]);
      sums[l - 1] = sum;
      if (std::fabs(sum) > 40000) {
        std::fprintf(stderr, "Odd, avr->cell[%d][%d] is large %f", k, l,
                     (double)sum);
        std::fprintf(stderr, " after added %s\n", map->id);
        std::fprintf(stderr, "avr->nodes[%d] is %d\n", k, avr->nodes[k]);
        std::fprintf(stderr, "avr->nodes[%d] is %d\n", l, avr->nodes[l]);
        std::fprintf(stderr, "nindex[%d] is %d\n", avr->nodes[k], p);
        std::fprintf(stderr, "nindex[%d] is %d\n", avr->nodes[l], q);
        std::fprintf(stderr, "so the cell in add map has %f\n",
                     (double)from[q - 1]);
      }
    }
  }

  if (debug > 6) {
    std::fprintf(stderr, "In addtomaps(): line %d:\n", 391);
    std::fprintf(stderr, "\tHave added %s to %s hopefully\n", map->id, avr->id);
  }
  free_ivector(nindex, lo, hi);
}
