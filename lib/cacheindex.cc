// An index of the map cache's table.
#include "cacheindex.h"

#include <algorithm>


/* Bitmap number of a state, or -1 for INUSE (no bitmap). */
static int which(int state) {
  switch (state) {
    case EMPTY: return 0;
    case RELEASE: return 1;
    case KEEP: return 2;
    default: return -1;
  }
}

static void setbit(std::vector<uint64_t>& b, int p, bool on) {
  uint64_t m = 1ull << (p % 64);
  if (on)
    b[p / 64] |= m;
  else
    b[p / 64] &= ~m;
}

/* The first position set in b, or 0. */
static int first(const std::vector<uint64_t>& b) {
  for (size_t w = 0; w < b.size(); w++)
    if (b[w]) return (int)(w * 64) + __builtin_ctzll(b[w]);
  // Positions start at 1, so bit 0 stays clear and 0 can mean that none is set.
  return 0;
}

// A slot's number is its position at this moment and stays with it; later exchanges change only
// pos and the bitmaps.
void cacheindex::reset(int n) {
  pos.assign((size_t)n + 1, 0);
  number.clear();
  // n / 64 + 1 words leave room for bit n itself: n = 64 needs bit 0 of a second word.
  for (auto& b : bits) b.assign((size_t)n / 64 + 1, 0);
  byname.clear();
  for (int p = 1; p <= n; p++) {
    pos[p] = p;
    number[cache[p]] = p;
    int k = which(cache[p]->state);
    if (k >= 0) setbit(bits[k], p, true);
    if (cache[p]->state != EMPTY) byname[cache[p]->fname].push_back(p);
  }
}

// Names are keyed by pointer, so equal text at two addresses makes two keys.
int cacheindex::find(const char* fname, int* victim) const {
  int e = first(bits[0]);
  int h = 0;
  auto it = byname.find(fname);
  if (it != byname.end())
    for (int s : it->second)
      if (!h || pos[s] < h) h = pos[s];
  // A hit behind the first EMPTY position counts as a miss: h = 5 with e = 3 returns 0 and victim
  // 3. On a hit *victim is not written.
  if (h && (!e || h < e)) return h;
  *victim = e ? e : first(bits[1]) ? first(bits[1]) : first(bits[2]);
  return 0;
}

// Leaving EMPTY adds no name here; name() does that.
void cacheindex::state(int p, int from, int to) {
  int a = which(from), b = which(to);
  if (a >= 0) setbit(bits[a], p, false);
  if (b >= 0) setbit(bits[b], p, true);
  // An EMPTY slot is held under no name.
  int s = number.at(cache[p]);
  if (to == EMPTY && from != EMPTY) {
    std::vector<int>& v = byname[cache[p]->fname];
    v.erase(std::find(v.begin(), v.end(), s));
    if (v.empty()) byname.erase(cache[p]->fname);
  }
}

void cacheindex::name(int p, const char* old, bool oldheld, const char* fname) {
  int s = number.at(cache[p]);
  if (oldheld) {
    std::vector<int>& v = byname[old];
    v.erase(std::find(v.begin(), v.end(), s));
    if (v.empty()) byname.erase(old);
  }
  byname[fname].push_back(s);
}

// The name lists hold slot numbers, not positions, so they need no change.
void cacheindex::swapped(int p) {
  if (p == 1) return;
  // cache[] is already exchanged: the slot now at 1 came from p.
  int s1 = number.at(cache[1]), sp = number.at(cache[p]);
  pos[s1] = 1;
  pos[sp] = p;
  for (auto& b : bits) {
    // Both bits are read before either is written, or the first write would lose one.
    bool at1 = (b[0] >> 1) & 1, atp = (b[p / 64] >> (p % 64)) & 1;
    setbit(b, 1, atp);
    setbit(b, p, at1);
  }
}
