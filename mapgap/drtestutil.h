// Helpers for the tests of the distance ratio: maps built in memory, random
// maps, and the definition written plainly as the reference.
#ifndef MAPGAP_DRTESTUTIL_H
#define MAPGAP_DRTESTUTIL_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "distratio.h"

namespace drtest {

struct cellv {
  int u, v;  // node numbers
  float x;
};

/* A map with the given nodes (positions in this order) and cells by node
 * number; every other cell is 0.  With a repeated node, a cell is set at
 * the node's last position. */
inline maprec* makemap(const char* id, const std::vector<int>& nodes,
                       const std::vector<cellv>& cells = {}) {
  maprec* m = blankmap();
  int n = (int)nodes.size();
  m->size = n;
  m->nodes = ivector(1, n);
  m->cell = matrix(1, n, 1, n);
  // Any node number below 2^30 replaces this start value; an empty list leaves minnode at 2^30 and
  // maxnode at 0.
  m->minnode = 1 << 30;
  m->maxnode = 0;
  for (int i = 1; i <= n; i++) {
    m->nodes[i] = nodes[i - 1];
    if (nodes[i - 1] < m->minnode) m->minnode = nodes[i - 1];
    if (nodes[i - 1] > m->maxnode) m->maxnode = nodes[i - 1];
    for (int j = 1; j <= n; j++) m->cell[i][j] = 0;
  }
  for (const cellv& c : cells) {
    // The search does not stop at the first match, so the last place wins: with nodes 1, 2, 1 a
    // cell of node 1 goes to place 3. Both nodes must be in the map, since 0 is no index of these
    // arrays, which start at 1.
    int p = 0, q = 0;
    for (int i = 1; i <= n; i++) {
      if (m->nodes[i] == c.u) p = i;
      if (m->nodes[i] == c.v) q = i;
    }
    m->cell[p][q] = c.x;
  }
  m->id = mystrdup(id);
  return m;
}

// Takes over the map and empties it at the end of the scope, also when a failed ASSERT leaves the
// test early. Copying is deleted because two owners would empty one map twice.
struct owned {
  maprec* m;
  explicit owned(maprec* p) : m(p) {}
  ~owned() { emptymap(m); }
  owned(const owned&) = delete;
  owned& operator=(const owned&) = delete;
};

/*
 * The definition, step by step, written plainly: the reference that the
 * fast paths must match bit for bit.
 */
inline float reference(const maprec* a, const maprec* b, const drparams& p) {
  int lo = std::min(a->minnode, b->minnode),
      hi = std::max(a->maxnode, b->maxnode);
  // Each table gives a node's place in its map, 0 meaning absent. A later place overwrites an
  // earlier one, which is how a repeated node comes to count once, from its last place.
  std::vector<int> t1(hi - lo + 1), t2(hi - lo + 1);
  for (int i = 1; i <= a->size; i++) t1[a->nodes[i] - lo] = i;
  for (int i = 1; i <= b->size; i++) t2[b->nodes[i] - lo] = i;
  std::vector<int> c, o1, o2;
  // Walking the numbers upwards leaves the three lists sorted, which fixes the order of the sum
  // below.
  for (int v = lo; v <= hi; v++) {
    if (t1[v - lo] && t2[v - lo])
      c.push_back(v);
    else if (t1[v - lo])
      o1.push_back(v);
    else if (t2[v - lo])
      o2.push_back(v);
  }
  auto c1 = [&](int u, int v) { return a->cell[t1[u - lo]][t1[v - lo]]; };
  auto c2 = [&](int u, int v) { return b->cell[t2[u - lo]][t2[v - lo]]; };
  __int128 pc = c.size(), p1 = o1.size(), p2 = o2.size();
  __int128 k = (__int128)p.epsilon * p.beta + p.delta;
  // For example, with pc = 2, p1 = 1, p2 = 0, alpha 1, beta 3, epsilon 2, delta 1 and gamma 1, k
  // is 7 and M is 7 * (4 - 2) + (1 + 4 - 1) = 18.
  __int128 M = k * (pc * pc - p.alpha * pc) +
               (p.gamma ? 1 : 0) * (p1 * p1 + p2 * p2 + 2 * (p1 + p2) * pc -
                                    p.alpha * (p1 + p2));
  double n = (double)(pc + p1 + p2);
  // No cell is compared, as with one common node, alpha 1 and gamma 0. With r1 = r2 = 1, pc = 1
  // and n = 3 the result is 1 - log 2 / log 4 = 0.5.
  if (M == 0) {
    if (p.r1 == 0 || p.r2 == 0) return -1;
    return (float)(1 - std::pow(std::log((double)pc + 1) / std::log(n + 1),
                                1.0 / p.r1));
  }
  // The sum is a float on purpose of the definition: from 2^24 on, adding 1 can be lost, so the
  // order of the additions is part of the result.
  float S = 0;
  for (size_t i = 0; i < c.size(); i++)
    for (size_t j = 0; j < c.size(); j++) {
      if (i == j && p.alpha == 1) continue;
      float x = c1(c[i], c[j]), y = c2(c[i], c[j]);
      S += std::fabs(x - y);
      // A zero on either side is no opposition of signs, so delta is added only when both cells
      // are non-zero.
      if ((x < 0 && y > 0) || (x > 0 && y < 0)) S += p.delta;
    }
  if (p.gamma == 1) {
    // Counts the non-zero cells that touch a node held by one map only, in both directions towards
    // the common nodes. NaN differs from 0 and so counts.
    auto count = [&](const std::vector<int>& only, auto cell) {
      for (int u : only) {
        for (int w : only) {
          if (w == u && p.alpha == 1) continue;
          if (cell(u, w) != 0) S += 1;
        }
        for (int v : c) {
          if (cell(u, v) != 0) S += 1;
          if (cell(v, u) != 0) S += 1;
        }
      }
    };
    count(o1, c1);
    count(o2, c2);
  } else if (p.gamma == 2) {
    // Adds in one step what gamma 1 would reach if all those cells were non-zero.
    S += (float)(p1 * p1 + p2 * p2 + 2 * (p1 + p2) * pc - p.alpha * (p1 + p2));
  }
  float ratio = (float)((long double)S / (long double)M);
  if (p.gamma != 0 || p.r1 == 0 || p.r2 == 0) return ratio;
  // o is rounded to float before the powers are taken; keeping it in double could change the last
  // bits. With r1 = r2 = 1, o = 0.5 and a ratio of 0.2 the result is 1 - 0.5 * 0.8 = 0.6.
  float o = (float)(std::log((double)pc + 1) / std::log(n + 1));
  return (float)(1 - std::pow(std::pow((double)o, 1.0 / p.r1) *
                                  std::pow(1 - (double)ratio, 1.0 / p.r2),
                              ((double)p.r1 + p.r2) / 2));
}

// Comparing bytes tells 0 from -0, which == would not; any two NaNs pass as equal.
inline bool samefloat(float x, float y) {
  if (std::isnan(x) && std::isnan(y)) return true;
  return std::memcmp(&x, &y, sizeof x) == 0;
}

/* Kinds of cell values the random maps draw from. */
enum valkind { smallwhole, bigwhole, threedecimals, mixed };

inline float draw(std::mt19937& g, valkind kind) {
  int r = (int)(g() % 100);
  switch (kind) {
    case smallwhole: return r < 60 ? 0.0f : (float)((int)(g() % 7) - 3);
    case bigwhole:  // around the fast path's bound of 4096, and past 2^24 sums
      return r < 20 ? 0.0f : (float)((int)(g() % 8200) - 4100);
    case threedecimals:
      return r < 50 ? 0.0f : (float)((int)(g() % 6001) - 3000) / 1000.0f;
    case mixed:
      if (r < 2) return 0.5f;
      if (r < 3) return NAN;
      if (r < 4) return -2147483648.0f;
      if (r < 5) return 1e-30f;
      return r < 55 ? 0.0f : (float)((int)(g() % 7) - 3);
  }
  return 0;
}

// The size must not exceed pool, and the same generator state gives the same map.
inline maprec* randommap(std::mt19937& g, const char* id, int pool, int size,
                         valkind kind, bool repeats) {
  std::vector<int> all(pool);
  for (int i = 0; i < pool; i++) all[i] = i + 1;
  std::shuffle(all.begin(), all.end(), g);
  std::vector<int> nodes(all.begin(), all.begin() + size);
  if (repeats && size > 2) nodes[g() % size] = nodes[g() % size];
  maprec* m = makemap(id, nodes);
  for (int i = 1; i <= size; i++)
    for (int j = 1; j <= size; j++) m->cell[i][j] = draw(g, kind);
  return m;
}

}  // namespace drtest

#endif
