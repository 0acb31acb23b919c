// The pair kernel: the distance ratio of two packed maps.
#include "drkernel.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu.h"
#include "drcore.h"
#include "mapcache.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DRK_AVX2 1
#endif

/*
 * Why the kernel gives the float of the definition: every packed cell is a
 * whole number in -64..63, so every addend of the common-cell sum (|x - y|
 * at most 127, plus a delta of 0 or more) is a whole number, and every
 * partial sum in the defined order is a whole number between 0 and the
 * total.  The kernel is used only when the total cannot pass 2^24 (at most
 * (127 + delta) x p_c^2 of it), where a float holds every partial sum
 * exactly: no addition rounds, and the float sum in the defined order is
 * the total, computed here in integers in whatever order is fastest.  The
 * single-map units of gamma 1 are counted and added as addones adds them,
 * and everything after the sums is the definition's own code (drfinish).
 *
 * Layout: row r holds the r-th node the map holds, in ascending order of
 * node numbers; column v of every row belongs to node number v, so the rows
 * of two maps line up column by column without any gathering.  The common
 * cells of a pair are then, for each common node u, the columns of its two
 * rows masked by the other map's node mask; the diagonal is stored as 0
 * when alpha leaves it out, so it adds nothing.
 */
struct drpacked {
  int maxnode;        // largest node number held
  int stride;         // bytes per row: maxnode + 1 rounded up to 32
  int words;          // 64-bit words of a bitmap over 0..stride-1
  int nrows;          // distinct nodes held
  int alpha;          // the alpha the diagonal was packed for
  long long totalnz;  // non-zero cells of the rows (as gamma 1 counts them)
  uint64_t* held;     // words: bitmap of the node numbers held
  int16_t* base;      // words: the row of the first node held in each word
  int8_t* small;      // nrows x nrows in row order, for maps of at most
                      // smallmax nodes (else null)
  int16_t* rowof;     // by node number 0..maxnode: its row, or -1
  uint8_t* mask;      // stride bytes: 0xff at the node numbers held
  int8_t* cells;      // nrows x stride
  const int* nodeof;  // by column: its node number, when the columns are
                      // the places of a run's pool (drremap); else null
  int topnode;        // the largest node number held
};

/* The record and all its arrays are one allocation, the record and the
 * small arrays first, so that a pair of small maps touches few cache
 * lines. */
void drpackedfree::operator()(drpacked* p) const { std::free(p); }

static thread_local long kernelcalls = 0;
long drkernelcalls() { return kernelcalls; }

#ifdef DRK_AVX2

static size_t up64(size_t n) { return (n + 63) / 64 * 64; }

/* The largest map that also keeps its cells in row order. */
static const int smallmax = 64;

/*
 * The vector form of the packing loop below for a row read in place order
 * (src[c] is column c): eight cells at a time held to -64..63, converted,
 * tested and counted, then stored at their node numbers.  Gives the number
 * of places done (a multiple of 8); the loop below does the rest.
 */
__attribute__((target("avx2,popcnt"))) static int packrow(const float* src,
                                                          const int* cn,
                                                          int nrows, int skip,
                                                          int8_t* dst, int* bad,
                                                          int* nonzero) {
  const __m256 lo = _mm256_set1_ps(-64.0f), hi = _mm256_set1_ps(63.0f);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  alignas(32) int32_t v[8];
  int c = 0, b = 0, nz = 0;
  for (; c + 8 <= nrows; c += 8) {
    __m256 x = _mm256_loadu_ps(src + c);
    // max(x, lo) with x first gives lo for NaN.
    __m256 held = _mm256_min_ps(_mm256_max_ps(x, lo), hi);
    __m256i xi = _mm256_cvttps_epi32(held);
    __m256 differ = _mm256_cmp_ps(_mm256_cvtepi32_ps(xi), x, _CMP_NEQ_UQ);
    __m256i notskip = _mm256_xor_si256(
        _mm256_cmpeq_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(c)),
                           _mm256_set1_epi32(skip)),
        _mm256_set1_epi32(-1));
    b |=
        _mm256_movemask_ps(_mm256_and_ps(differ, _mm256_castsi256_ps(notskip)));
    nz += __builtin_popcount(
        (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(
            _mm256_cmpeq_epi32(xi, _mm256_setzero_si256()))) ^
        0xffu);
    _mm256_store_si256((__m256i*)v, xi);
    for (int k = 0; k < 8; k++) dst[cn[c + k]] = (int8_t)v[k];
  }
  *bad |= b;
  *nonzero += nz;
  return c;
}

/*
 * A packed record for nrows rows over the columns 0..maxnode, those with
 * held[c] marked as held (ascending columns are the rows in order): the
 * bitmap, its ranks, the rows by column and the mask filled, the cells 0.
 */
static drpackptr packblock(int maxnode, int nrows, int alpha,
                           const std::vector<char>& held) {
  int stride = (maxnode + 1 + 31) / 32 * 32;
  int words = (stride + 63) / 64;
  size_t headsz = up64(sizeof(drpacked)), heldsz = up64((size_t)words * 8),
         basesz = up64((size_t)words * 2),
         smallsz = nrows <= smallmax ? up64((size_t)nrows * nrows) : 0,
         rowsz = up64(((size_t)maxnode + 1) * 2), masksz = up64(stride),
         cellsz = up64((size_t)nrows * stride);
  size_t total = headsz + heldsz + basesz + smallsz + rowsz + masksz + cellsz;
  char* block = (char*)std::aligned_alloc(64, total);
  if (!block) return nullptr;
  std::memset(block, 0, total);
  drpackptr p((drpacked*)block);
  p->maxnode = maxnode;
  p->topnode = maxnode;
  p->nodeof = nullptr;
  p->stride = stride;
  p->words = words;
  p->nrows = nrows;
  p->alpha = alpha;
  p->totalnz = 0;
  char* at = block + headsz;
  p->held = (uint64_t*)at;
  at += heldsz;
  p->base = (int16_t*)at;
  at += basesz;
  p->small = smallsz ? (int8_t*)at : nullptr;
  at += smallsz;
  p->rowof = (int16_t*)at;
  at += rowsz;
  p->mask = (uint8_t*)at;
  at += masksz;
  p->cells = (int8_t*)at;
  for (int v = 0; v <= maxnode; v++) p->rowof[v] = -1;
  int r = 0;
  for (int v = 1; v <= maxnode; v++) {
    if (!held[v]) continue;
    p->rowof[v] = (int16_t)r++;
    p->mask[v] = 0xff;
    p->held[v / 64] |= 1ull << (v % 64);
  }
  for (int w = 0, r0 = 0; w < words; w++) {
    p->base[w] = (int16_t)r0;
    r0 += __builtin_popcountll(p->held[w]);
  }
  return p;
}

drpackptr drpack(const maprec* m, const drparams* par) {
  if (!useavx2() || m->size < 1) return nullptr;
  int n = m->size;
  int maxnode = 0;
  for (int i = 1; i <= n; i++) {
    int v = m->nodes[i];
    if (v < 1 || v > drkernmax) return nullptr;
    if (v > maxnode) maxnode = v;
  }
  // The last place of each node number, and the columns to read.
  std::vector<int> last((size_t)maxnode + 1, 0);
  for (int i = 1; i <= n; i++) last[m->nodes[i]] = i;
  std::vector<int> colpos, colnode;  // active places (0-based) and their nodes
  colpos.reserve(n);
  colnode.reserve(n);
  for (int q = 1; q <= n; q++)
    if (last[m->nodes[q]] == q) {
      colpos.push_back(q - 1);
      colnode.push_back(m->nodes[q]);
    }
  int nrows = (int)colpos.size();
  std::vector<char> held((size_t)maxnode + 1);
  for (int v = 1; v <= maxnode; v++) held[v] = last[v] != 0;
  drpackptr p = packblock(maxnode, nrows, par->alpha, held);
  if (!p) return nullptr;
  int stride = p->stride;
  bool nodiag = par->alpha == 1;
  bool inorder = nrows == n;  // no repeated node: place c is column c
  const int* cp = colpos.data();
  const int* cn = colnode.data();
  for (int k = 0; k < nrows; k++) {
    int u = cn[k];
    const float* src = m->cell.row(cp[k] + 1);
    int8_t* dst = p->cells + (size_t)p->rowof[u] * stride;
    // Branch-free: the value held to -64..63 (NaN to -64) converts without
    // fault, and differs from the cell unless the cell is such a whole
    // number.  The diagonal, when alpha leaves it out, is not looked at.
    int bad = 0, nonzero = 0, skip = nodiag ? k : -1;
    int c = 0;
    if (inorder) c = packrow(src, cn, nrows, skip, dst, &bad, &nonzero);
    for (; c < nrows; c++) {
      float x = src[cp[c]];
      float held = x > -64.0f ? x : -64.0f;  // NaN gives -64
      held = held < 63.0f ? held : 63.0f;
      int xi = (int)held;
      bad |= ((float)xi != x) & (c != skip);
      nonzero += xi != 0;
      dst[cn[c]] = (int8_t)xi;
    }
    if (nodiag) {
      nonzero -= dst[u] != 0;
      dst[u] = 0;
    }
    if (bad) return nullptr;
    if (p->small) {
      int8_t* to = p->small + (size_t)p->rowof[u] * nrows;
      for (int c = 0; c < nrows; c++) to[p->rowof[cn[c]]] = dst[cn[c]];
    }
    p->totalnz += nonzero;
  }
  return p;
}

drpackptr drremap(const drpacked* p, const int* place, const int* nodeof) {
  if (p->nodeof) return nullptr;
  // The places keep the order of the node numbers, so the rows stay in
  // their order and only the columns move.
  int top = place[p->maxnode];
  std::vector<char> held((size_t)top + 1);
  for (int v = 1; v <= p->maxnode; v++)
    if (p->rowof[v] >= 0) held[place[v]] = 1;
  drpackptr q = packblock(top, p->nrows, p->alpha, held);
  if (!q) return nullptr;
  q->nodeof = nodeof;
  q->topnode = p->maxnode;
  q->totalnz = p->totalnz;
  if (p->small) std::memcpy(q->small, p->small, (size_t)p->nrows * p->nrows);
  for (int r = 0; r < p->nrows; r++) {
    const int8_t* src = p->cells + (size_t)r * p->stride;
    int8_t* dst = q->cells + (size_t)r * q->stride;
    for (int v = 1; v <= p->maxnode; v++)
      if (p->rowof[v] >= 0) dst[place[v]] = src[v];
  }
  return q;
}

/* Fewer common nodes than this are summed cell by cell: fewer cache lines
 * than whole rows. */
static const int fewcommon = 8;

namespace {
/* Running sums of the vector loop, in 64-bit lanes. */
struct acc {
  __m256i s0, s1, o, n;
  __attribute__((target("avx2"))) acc() {
    s0 = s1 = o = n = _mm256_setzero_si256();
  }
  __attribute__((target("avx2"))) static long long total(__m256i v) {
    alignas(32) long long l[4];
    _mm256_store_si256((__m256i*)l, v);
    return l[0] + l[1] + l[2] + l[3];
  }
};
}  // namespace

/*
 * One common row: the columns c0..c1-1 of the rows xa and yb, masked by mc
 * (the common columns) unless masked is false because both maps hold the
 * same nodes.  withdelta counts the cells of opposite signs, count the
 * non-zero cells of both rows.
 */
template <bool withdelta, bool masked, bool count>
__attribute__((target("avx2"), always_inline)) static inline void rowsum(
    const int8_t* xa, const int8_t* yb, const uint8_t* mc, int c0, int c1,
    acc& t) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i minus = _mm256_set1_epi8(-1);
  int c = c0;
  for (; c + 64 <= c1; c += 64) {
    __m256i x0 = _mm256_load_si256((const __m256i*)(xa + c));
    __m256i y0 = _mm256_load_si256((const __m256i*)(yb + c));
    __m256i x1 = _mm256_load_si256((const __m256i*)(xa + c + 32));
    __m256i y1 = _mm256_load_si256((const __m256i*)(yb + c + 32));
    if (masked) {
      __m256i m0 = _mm256_load_si256((const __m256i*)(mc + c));
      __m256i m1 = _mm256_load_si256((const __m256i*)(mc + c + 32));
      x0 = _mm256_and_si256(x0, m0);
      y0 = _mm256_and_si256(y0, m0);
      x1 = _mm256_and_si256(x1, m1);
      y1 = _mm256_and_si256(y1, m1);
    }
    t.s0 = _mm256_add_epi64(
        t.s0, _mm256_sad_epu8(_mm256_abs_epi8(_mm256_sub_epi8(x0, y0)), zero));
    t.s1 = _mm256_add_epi64(
        t.s1, _mm256_sad_epu8(_mm256_abs_epi8(_mm256_sub_epi8(x1, y1)), zero));
    if (withdelta) {
      // sign(x) * sign(y) is -1 just where the signs are opposite.
      __m256i o0 = _mm256_cmpeq_epi8(
          _mm256_sign_epi8(_mm256_sign_epi8(one, x0), y0), minus);
      __m256i o1 = _mm256_cmpeq_epi8(
          _mm256_sign_epi8(_mm256_sign_epi8(one, x1), y1), minus);
      t.o = _mm256_add_epi64(
          t.o, _mm256_sad_epu8(_mm256_sub_epi8(zero, _mm256_add_epi8(o0, o1)),
                               zero));
    }
    if (count) {
      // 1 for each non-zero byte of the four rows: 0 to 4 per lane.
      __m256i z = _mm256_add_epi8(_mm256_add_epi8(_mm256_cmpeq_epi8(x0, zero),
                                                  _mm256_cmpeq_epi8(y0, zero)),
                                  _mm256_add_epi8(_mm256_cmpeq_epi8(x1, zero),
                                                  _mm256_cmpeq_epi8(y1, zero)));
      t.n = _mm256_add_epi64(
          t.n, _mm256_sad_epu8(_mm256_add_epi8(z, _mm256_set1_epi8(4)), zero));
    }
  }
  for (; c < c1; c += 32) {
    __m256i x = _mm256_load_si256((const __m256i*)(xa + c));
    __m256i y = _mm256_load_si256((const __m256i*)(yb + c));
    if (masked) {
      __m256i m = _mm256_load_si256((const __m256i*)(mc + c));
      x = _mm256_and_si256(x, m);
      y = _mm256_and_si256(y, m);
    }
    t.s0 = _mm256_add_epi64(
        t.s0, _mm256_sad_epu8(_mm256_abs_epi8(_mm256_sub_epi8(x, y)), zero));
    if (withdelta) {
      __m256i o = _mm256_cmpeq_epi8(
          _mm256_sign_epi8(_mm256_sign_epi8(one, x), y), minus);
      t.o = _mm256_add_epi64(t.o,
                             _mm256_sad_epu8(_mm256_sub_epi8(zero, o), zero));
    }
    if (count) {
      __m256i z = _mm256_add_epi8(_mm256_cmpeq_epi8(x, zero),
                                  _mm256_cmpeq_epi8(y, zero));
      t.n = _mm256_add_epi64(
          t.n, _mm256_sad_epu8(_mm256_add_epi8(z, _mm256_set1_epi8(2)), zero));
    }
  }
}

/* Every common row of the pair (the bitmap com of words words), chosen
 * once for the pair rather than for each row. */
template <bool withdelta, bool masked, bool count>
__attribute__((target("avx2,popcnt"))) static void rows(
    const drpacked* pa, const drpacked* pb, const uint64_t* com, int words,
    const uint8_t* mc, int c0, int c1, acc& t) {
  for (int w = 0; w < words; w++) {
    for (uint64_t bits = com[w]; bits; bits &= bits - 1) {
      int u = w * 64 + __builtin_ctzll(bits);
      const int8_t* xa = pa->cells + (size_t)pa->rowof[u] * pa->stride;
      const int8_t* yb = pb->cells + (size_t)pb->rowof[u] * pb->stride;
      rowsum<withdelta, masked, count>(xa, yb, mc, c0, c1, t);
    }
  }
}

/*
 * The sums of a pair with fewer than fewcommon common nodes, as sums gives
 * them, apart so that such a pair (most pairs of a list of small maps)
 * does without the large frame of the vector way.
 */
__attribute__((target("avx2,popcnt"), noinline)) static void fewsums(
    const drpacked* pa, const drpacked* pb, const uint64_t* com, int words,
    long long* sad, long long* opp, long long* units) {
  // Cell by cell.  The cells of gamma 1 that are not single-map cells
  // are the non-zero cells between two common nodes.
  int ia[fewcommon], ib[fewcommon], va[fewcommon];
  int m = 0;
  for (int w = 0; w < words; w++)
    for (uint64_t bits = com[w]; bits; bits &= bits - 1) {
      int u = w * 64 + __builtin_ctzll(bits);
      uint64_t below = (1ull << (u % 64)) - 1;
      ia[m] = pa->base[w] + __builtin_popcountll(pa->held[w] & below);
      ib[m] = pb->base[w] + __builtin_popcountll(pb->held[w] & below);
      va[m++] = u;
    }
  // Each map's cells as a base, a row offset and a column index, and the
  // sums without a branch: on random cells a branch would guess wrong
  // about every other time, which costs more than the arithmetic.
  const int8_t* xs = pa->small ? pa->small : pa->cells;
  const int8_t* ys = pb->small ? pb->small : pb->cells;
  size_t xr[fewcommon], yr[fewcommon];
  int xc[fewcommon], yc[fewcommon];
  for (int i = 0; i < m; i++) {
    xr[i] = (size_t)ia[i] * (pa->small ? pa->nrows : pa->stride);
    yr[i] = (size_t)ib[i] * (pb->small ? pb->nrows : pb->stride);
    xc[i] = pa->small ? ia[i] : va[i];
    yc[i] = pb->small ? ib[i] : va[i];
  }
  // The m x m cells gathered into two 8 x 8 blocks (zero elsewhere, which
  // adds nothing), then summed as the rows are, 64 cells at once.
  alignas(32) int8_t X[64] = {0}, Y[64] = {0};
  for (int i = 0; i < m; i++) {
    const int8_t* xrow = xs + xr[i];
    const int8_t* yrow = ys + yr[i];
    for (int j = 0; j < m; j++) {
      X[i * 8 + j] = xrow[xc[j]];
      Y[i * 8 + j] = yrow[yc[j]];
    }
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi8(1), minus = _mm256_set1_epi8(-1);
  __m256i x0 = _mm256_load_si256((const __m256i*)X);
  __m256i x1 = _mm256_load_si256((const __m256i*)(X + 32));
  __m256i y0 = _mm256_load_si256((const __m256i*)Y);
  __m256i y1 = _mm256_load_si256((const __m256i*)(Y + 32));
  __m256i d = _mm256_add_epi8(_mm256_abs_epi8(_mm256_sub_epi8(x0, y0)),
                              _mm256_abs_epi8(_mm256_sub_epi8(x1, y1)));
  __m256i opp2 = _mm256_add_epi8(
      _mm256_cmpeq_epi8(_mm256_sign_epi8(_mm256_sign_epi8(one, x0), y0),
                        minus),
      _mm256_cmpeq_epi8(_mm256_sign_epi8(_mm256_sign_epi8(one, x1), y1),
                        minus));
  __m256i z = _mm256_add_epi8(
      _mm256_add_epi8(_mm256_cmpeq_epi8(x0, zero), _mm256_cmpeq_epi8(y0, zero)),
      _mm256_add_epi8(_mm256_cmpeq_epi8(x1, zero), _mm256_cmpeq_epi8(y1, zero)));
  long long t = acc::total(_mm256_sad_epu8(d, zero));
  long long o = acc::total(_mm256_sad_epu8(_mm256_sub_epi8(zero, opp2), zero));
  // 4 - (zeros among the four bytes) non-zero cells in each place.
  long long seen =
      acc::total(_mm256_sad_epu8(_mm256_add_epi8(z, _mm256_set1_epi8(4)), zero));
  *sad = t;
  *opp = o;
  *units = pa->totalnz + pb->totalnz - seen;
}

/*
 * The common-cell total of the pair (sad, and opp the cells of opposite
 * signs) and the units of gamma 1, over the common nodes: the bitmap com of
 * words words, whose first and last nodes are first and last; pc of them,
 * at least fewcommon (fewer go to fewsums).
 */
__attribute__((target("avx2,popcnt"))) static void sums(
    const drpacked* pa, const drpacked* pb, const uint64_t* com, int words,
    long long pc, int first, int last, bool withdelta, bool ones,
    long long* sad, long long* opp, long long* units) {
  *sad = *opp = 0;

  // The rows of the common nodes lie scattered in the second map: ask for
  // them before they are read.
  if (pc <= 64)
    for (int w = 0; w < words; w++)
      for (uint64_t bits = com[w]; bits; bits &= bits - 1) {
        int r = pb->rowof[w * 64 + __builtin_ctzll(bits)];
        const char* row = (const char*)(pb->cells + (size_t)r * pb->stride);
        for (int c = first / 64 * 64; c <= last; c += 64)
          __builtin_prefetch(row + c);
      }
  // The columns c0..c1-1 hold every common node; mc masks the common ones.
  int c0 = first / 32 * 32, c1 = last / 32 * 32 + 32;
  alignas(32) uint8_t mc[drkernmax + 64];
  // With the same nodes in both maps the columns of other nodes are zero in
  // both rows, and no mask is needed; nor are there single-map cells.
  bool same = pa->words == pb->words;
  for (int w = 0; same && w < words; w++) same = pa->held[w] == pb->held[w];
  for (int c = c0; c < c1; c += 32)
    _mm256_store_si256(
        (__m256i*)(mc + c),
        _mm256_and_si256(_mm256_load_si256((const __m256i*)(pa->mask + c)),
                         _mm256_load_si256((const __m256i*)(pb->mask + c))));
  // Otherwise the non-zero cells between common nodes, which gamma 1 does
  // not count, are counted from the rows in hand.
  bool count = ones && !same;
  if (ones && same) *units = 0;
  acc t;
  int how = (withdelta ? 4 : 0) + (same ? 0 : 2) + (count ? 1 : 0);
  switch (how) {
    case 0: rows<false, false, false>(pa, pb, com, words, mc, c0, c1, t); break;
    case 1: rows<false, false, true>(pa, pb, com, words, mc, c0, c1, t); break;
    case 2: rows<false, true, false>(pa, pb, com, words, mc, c0, c1, t); break;
    case 3: rows<false, true, true>(pa, pb, com, words, mc, c0, c1, t); break;
    case 4: rows<true, false, false>(pa, pb, com, words, mc, c0, c1, t); break;
    case 5: rows<true, false, true>(pa, pb, com, words, mc, c0, c1, t); break;
    case 6: rows<true, true, false>(pa, pb, com, words, mc, c0, c1, t); break;
    default: rows<true, true, true>(pa, pb, com, words, mc, c0, c1, t); break;
  }
  *sad = t.total(t.s0) + t.total(t.s1);
  *opp = t.total(t.o);
  if (count) *units = pa->totalnz + pb->totalnz - t.total(t.n);
}

/* " %d" of every node number 0..drkernmax one after the other, and where
 * each begins.  Maps of one pool mostly share most of their nodes, so the
 * common nodes of a pair come in long runs of consecutive numbers, and a
 * run's text is one copy out of this. */
struct drrun {
  std::string text;
  uint32_t from[drkernmax + 2];
};
static const drrun& drruntext() {
  static const drrun r = [] {
    drrun t;
    for (int v = 0; v <= drkernmax; v++) {
      t.from[v] = (uint32_t)t.text.size();
      char num[24];
      t.text += ' ';
      t.text.append(num, putint(num, v, 0));
    }
    t.from[drkernmax + 1] = (uint32_t)t.text.size();
    return t;
  }();
  return r;
}

/* The nodes of the bitmap com (bit v: node v), as drnode() writes them one
 * by one, a run of consecutive numbers at a time. */
static void drnoderuns(std::string* line, size_t* at, const uint64_t* com,
                       int words) {
  const drrun& r = drruntext();
  char* p = &(*line)[0];
  for (int w = 0; w < words; w++) {
    uint64_t bits = com[w];
    while (bits) {
      int lo = __builtin_ctzll(bits);
      uint64_t rest = ~(bits >> lo);  // zero bits past lo end the run
      int len = rest ? __builtin_ctzll(rest) : 64 - lo;
      int v0 = w * 64 + lo, v1 = v0 + len;
      size_t n = r.from[v1] - r.from[v0];
      std::memcpy(p + *at, r.text.data() + r.from[v0], n);
      *at += n;
      bits = len + lo >= 64 ? 0 : bits & (~0ULL << (lo + len));
    }
  }
}

__attribute__((target("popcnt"))) float drpair(
    const maprec* a, const drpacked* pa, const maprec* b, const drpacked* pb,
    const drparams* par, std::string* diag) {
  if (!pa || !pb || pa->alpha != par->alpha || pb->alpha != par->alpha ||
      pa->nodeof != pb->nodeof || par->delta < 0 || par->delta > 1000000)
    return dist_ratio_into(a, b, par, diag);
  int words = pa->words < pb->words ? pa->words : pb->words;
  uint64_t com[drkernmax / 64 + 1];
  long long pc = 0;
  int first = -1, last = -1;
  for (int w = 0; w < words; w++) {
    com[w] = pa->held[w] & pb->held[w];
    if (com[w]) {
      if (first < 0) first = w * 64 + __builtin_ctzll(com[w]);
      last = w * 64 + 63 - __builtin_clzll(com[w]);
      pc += __builtin_popcountll(com[w]);
    }
  }
  // A total that could pass 2^24 is summed the defined way.
  if ((wide)(127 + par->delta) * pc * pc > (wide)exactmax)
    return dist_ratio_into(a, b, par, diag);
  long long p1 = pa->nrows - pc, p2 = pb->nrows - pc;
  long long n = pc + p1 + p2;
  // A packed map has at most drkernmax (2^12) nodes: with a cell weight
  // below 2^34 no term of M passes 2^58, and 64 bits hold it.
  wide single, M;
  if ((wide)par->epsilon * par->beta + par->delta < ((wide)1 << 34) &&
      par->epsilon >= 0 && par->beta >= 0) {
    long long s64, m64 = drdenominator(pc, p1, p2, par, &s64);
    single = s64;
    M = m64;
  } else {
    M = drdenominator(pc, p1, p2, par, &single);
  }

  if (debug >= 2) {
    std::string own;
    std::string* list = diag ? diag : &own;
    drhead(list, a, b, pc, p1, p2);
    size_t at = drnodes(list, pc, pa->topnode);
    if (pa->nodeof)
      for (int w = 0; w < words; w++)
        for (uint64_t bits = com[w]; bits; bits &= bits - 1)
          drnode(list, &at, pa->nodeof[w * 64 + __builtin_ctzll(bits)]);
    else
      drnoderuns(list, &at, com, words);
    drnodesend(list, at);
    if (!diag) drsaytext(nullptr, own);
  }
  if (M == 0) return drnothing(pc, n, par, diag);
  if (par->gamma < 0 || par->gamma > 2) drbadgamma();

  long long sad = 0, opp = 0, units = 0;
  if (pc < fewcommon)
    fewsums(pa, pb, com, words, &sad, &opp, &units);
  else
    sums(pa, pb, com, words, pc, first, last, par->delta != 0,
         par->gamma == 1, &sad, &opp, &units);
  kernelcalls++;
  long long whole = sad + (long long)par->delta * opp;
  float s = (float)whole;
  if (par->gamma == 1)
    // A whole sum that stays within 2^24 with its units is what adding
    // them one by one gives (addones); only a larger one goes there.
    s = whole + units <= (long long)exactmax ? (float)(whole + units)
                                             : addones(s, units);
  else if (par->gamma == 2)
    s += (float)single;
  return drfinish(a, b, s, M, pc, n, par, diag);
}

int drpackednodes(const drpacked* p) { return p->nrows; }

bool drkernelalways(const drpacked* p, const drparams* par) {
  return p->nrows <= 360 && p->alpha == par->alpha && par->delta >= 0 &&
         par->delta <= 2;
}

void drunpack(const drpacked* p, maprec* m) {
  if (p->nodeof) std::abort();  // a caller's fault: see drkernel.h
  int n = m->size;
  m->cell = matrix(1, n, 1, n);
  std::vector<int> last((size_t)p->maxnode + 1, 0);
  for (int i = 1; i <= n; i++) last[m->nodes[i]] = i;
  for (int i = 1; i <= n; i++) {
    float* row = m->cell.row(i);
    int u = m->nodes[i];
    const int8_t* src = p->cells + (size_t)p->rowof[u] * p->stride;
    for (int j = 1; j <= n; j++) {
      int v = m->nodes[j];
      row[j - 1] = last[u] == i && last[v] == j ? (float)src[v] : 0.0f;
    }
  }
}

void drprefetch(const drpacked* p) {
  if (!p) return;
  const char* c = (const char*)p;
  // The record, the bitmap and its ranks, and the cells of a small map.
  for (int k = 0; k < 8; k++) __builtin_prefetch(c + 64 * k);
}

#else

int drpackednodes(const drpacked*) { return 0; }
bool drkernelalways(const drpacked*, const drparams*) { return false; }
void drunpack(const drpacked*, maprec*) {}
void drprefetch(const drpacked*) {}

drpackptr drpack(const maprec*, const drparams*) { return nullptr; }
drpackptr drremap(const drpacked*, const int*, const int*) { return nullptr; }

float drpair(const maprec* a, const drpacked*, const maprec* b, const drpacked*,
             const drparams* par, std::string* diag) {
  return dist_ratio_into(a, b, par, diag);
}

#endif
