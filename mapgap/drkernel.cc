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
 *
 * A cell x is stored as the byte x + 128 (its sign bit flipped), 0 where
 * the map holds no node: the bytes then order as the cells do, and one
 * sum of absolute byte differences (vpsadbw) gives the sum of |x - y| of
 * eight cells at once, where the signed bytes would need a subtraction and
 * an absolute value first.  Masked-out columns are 0 in both rows and add
 * nothing; a zero cell is the byte 128 (cellzero), which a masked-out
 * column never equals.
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
  int8_t* small;      // nrows x smallw in row order, for maps of at most
                      // smallmax nodes (else null)
  int smallw;         // bytes per row of small: 32 for up to 32 nodes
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

/* The stored byte of a cell x: see the layout above. */
static const int cellbias = 0x80;
static inline int8_t cellbyte(int x) { return (int8_t)(x ^ cellbias); }
static inline int cellvalue(int8_t b) { return (int8_t)(b ^ cellbias); }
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
    for (int k = 0; k < 8; k++) dst[cn[c + k]] = cellbyte(v[k]);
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
         smallw = nrows <= 32 ? 32 : nrows,
         smallsz = nrows <= smallmax ? up64((size_t)nrows * smallw) : 0,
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
  p->smallw = (int)smallw;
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
      dst[cn[c]] = cellbyte(xi);
    }
    if (nodiag) {
      nonzero -= cellvalue(dst[u]) != 0;
      dst[u] = cellbyte(0);
    }
    if (bad) return nullptr;
    if (p->small) {
      int8_t* to = p->small + (size_t)p->rowof[u] * p->smallw;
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
  if (p->small)
    std::memcpy(q->small, p->small, (size_t)p->nrows * p->smallw);
  // The nodes held and their places, once: each row then copies just
  // those cells.
  std::vector<int> from, to;
  from.reserve((size_t)p->nrows);
  to.reserve((size_t)p->nrows);
  for (int v = 1; v <= p->maxnode; v++)
    if (p->rowof[v] >= 0) {
      from.push_back(v);
      to.push_back(place[v]);
    }
  for (int r = 0; r < p->nrows; r++) {
    const int8_t* src = p->cells + (size_t)r * p->stride;
    int8_t* dst = q->cells + (size_t)r * q->stride;
    for (size_t k = 0; k < from.size(); k++) dst[to[k]] = src[from[k]];
  }
  return q;
}

/* Fewer common nodes than this are summed cell by cell: fewer cache lines
 * than whole rows. */
static const int fewcommon = 8;

/* The bytes of rows that a run of pairs finds still at hand when it comes
 * back to them (drpairs), so that asking for them again only costs: as
 * measured, the rows of 8 maps of 60 nodes over 90 numbers (46 KB) lost
 * by it, over 300 numbers (154 KB) gained. */
static const size_t l1rows = 64 * 1024;

namespace {
/* Running sums of the vector loop, in 64-bit lanes: the sum of |x - y| in
 * two parts, the cells of opposite signs, the zero cells. */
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

/* The cells of opposite signs among 32 of two rows, as -1 bytes:
 * sign(x) * sign(y) is -1 just there.  A masked-out column is -128 in both
 * rows once the bias is taken off: the same sign. */
__attribute__((target("avx2"), always_inline)) static inline __m256i opposite(
    __m256i x, __m256i y) {
  const __m256i bias = _mm256_set1_epi8((char)cellbias);
  return _mm256_cmpeq_epi8(
      _mm256_sign_epi8(_mm256_sign_epi8(_mm256_set1_epi8(1),
                                        _mm256_xor_si256(x, bias)),
                       _mm256_xor_si256(y, bias)),
      _mm256_set1_epi8(-1));
}

/* The zero cells among 32 of two rows, as -1 bytes for each. */
__attribute__((target("avx2"), always_inline)) static inline __m256i zeros(
    __m256i x, __m256i y) {
  const __m256i bias = _mm256_set1_epi8((char)cellbias);
  return _mm256_add_epi8(_mm256_cmpeq_epi8(x, bias),
                         _mm256_cmpeq_epi8(y, bias));
}

/*
 * One common row: the columns c0..c1-1 of the rows xa and yb, masked by mc
 * (the common columns) unless masked is false because both maps hold the
 * same nodes.  withdelta counts the cells of opposite signs, count the
 * zero cells of both rows among the common columns (t.n).
 *
 * The cells' bytes (cellbias) give the sum of |x - y| in one vpsadbw; the
 * counts are gathered in bytes over the row and summed into 64-bit lanes
 * once at its end: each of the two byte counters takes at most 2 (zeros)
 * or 1 (opposite signs) from each 64-byte step and 2 from the last 32,
 * and a row of at most drkernmax + 32 columns has at most 65 steps, so no
 * byte passes 255.
 */
template <bool withdelta, bool masked, bool count>
__attribute__((target("avx2"), always_inline)) static inline void rowsum(
    const int8_t* xa, const int8_t* yb, const uint8_t* mc, int c0, int c1,
    acc& t) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i z0 = zero, z1 = zero, o0 = zero, o1 = zero;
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
    t.s0 = _mm256_add_epi64(t.s0, _mm256_sad_epu8(x0, y0));
    t.s1 = _mm256_add_epi64(t.s1, _mm256_sad_epu8(x1, y1));
    if (withdelta) {
      o0 = _mm256_sub_epi8(o0, opposite(x0, y0));
      o1 = _mm256_sub_epi8(o1, opposite(x1, y1));
    }
    if (count) {
      z0 = _mm256_sub_epi8(z0, zeros(x0, y0));
      z1 = _mm256_sub_epi8(z1, zeros(x1, y1));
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
    t.s0 = _mm256_add_epi64(t.s0, _mm256_sad_epu8(x, y));
    if (withdelta) o0 = _mm256_sub_epi8(o0, opposite(x, y));
    if (count) z0 = _mm256_sub_epi8(z0, zeros(x, y));
  }
  if (withdelta)
    t.o = _mm256_add_epi64(
        t.o, _mm256_add_epi64(_mm256_sad_epu8(o0, zero), _mm256_sad_epu8(o1, zero)));
  if (count)
    t.n = _mm256_add_epi64(
        t.n, _mm256_add_epi64(_mm256_sad_epu8(z0, zero), _mm256_sad_epu8(z1, zero)));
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
 * The sums of the gathered common cells of a pair: the k vectors x and y
 * hold its m x m cells of each map at the same places (0 elsewhere, in
 * both: no sum, no zero cell, and once the bias is taken off the same
 * sign).
 */
template <int k, bool withdelta>
__attribute__((target("avx2"), always_inline)) static inline void blocksums(
    const __m256i* x, const __m256i* y, int m, const drpacked* pa,
    const drpacked* pb, long long* sad, long long* opp, long long* units) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i d = zero, o = zero, z = zero;
  for (int i = 0; i < k; i++) {
    d = _mm256_add_epi64(d, _mm256_sad_epu8(x[i], y[i]));
    if (withdelta) o = _mm256_sub_epi8(o, opposite(x[i], y[i]));
    z = _mm256_sub_epi8(z, zeros(x[i], y[i]));
  }
  // The three sums of each 64-bit lane are below 2^16 (eight bytes of at
  // most 255 from each of at most 4 vectors, and counts of at most 2k a
  // byte): packed into one lane as 16-bit fields and summed across the
  // lanes at once.
  __m256i all = _mm256_add_epi64(
      d, _mm256_add_epi64(_mm256_slli_epi64(_mm256_sad_epu8(o, zero), 16),
                          _mm256_slli_epi64(_mm256_sad_epu8(z, zero), 32)));
  __m128i h = _mm_add_epi64(_mm256_castsi256_si128(all),
                            _mm256_extracti128_si256(all, 1));
  uint64_t t = (uint64_t)_mm_cvtsi128_si64(
      _mm_add_epi64(h, _mm_unpackhi_epi64(h, h)));
  *sad = (long long)(t & 0xffff);
  *opp = (long long)(t >> 16 & 0xffff);
  // The zero cells among the m x m of each map.
  long long zs = (long long)(t >> 32 & 0xffff);
  *units = pa->totalnz + pb->totalnz - (2LL * m * m - zs);
}

/* A row of zero cells' places (no cell), for the rows past a pair's m. */
alignas(32) static const int8_t nocells[32] = {0};

/*
 * fewsums for two maps of at most 32 nodes (rows of small 32 bytes wide):
 * the m ranks of the common nodes in each map as byte indices, and each of
 * the eight rows of the block gathered by two byte shuffles (vpshufb, one
 * for each 16-byte half of the row), two rows to a vector; rows past m
 * come from nocells and indices past m are 0x80, which gives 0.  No loop
 * runs m times but the one over the common nodes.
 */
template <bool withdelta>
__attribute__((target("avx2,popcnt"), always_inline)) static inline void
fewsums32(const drpacked* pa, const drpacked* pb, const uint64_t* com,
          int words, long long* sad, long long* opp, long long* units) {
  const int8_t* ra[8] = {nocells, nocells, nocells, nocells,
                         nocells, nocells, nocells, nocells};
  const int8_t* rb[8] = {nocells, nocells, nocells, nocells,
                         nocells, nocells, nocells, nocells};
  uint64_t ixa, ixb;
  int m = 0;
  if (words <= 2) {
    // Rows of at most 128 columns: the common nodes taken without a
    // branch, seven times whatever their number (the loop below would
    // guess wrong where it ends, about once a pair); a place past them
    // is no node (column 0, which no map holds) and reads nocells.
    uint64_t lo = com[0], hi = words > 1 ? com[1] : 0;
    ixa = ixb = 0x80ull << 56;
    for (int t = 0; t < fewcommon - 1; t++) {
      bool inlo = lo != 0;
      uint64_t cur = inlo ? lo : hi;
      bool held = cur != 0;
      int u = held ? __builtin_ctzll(cur | 1ull << 63) + (inlo ? 0 : 64) : 0;
      int ia = pa->rowof[u], ib = pb->rowof[u];
      ra[t] = held ? pa->small + ia * 32 : nocells;
      rb[t] = held ? pb->small + ib * 32 : nocells;
      ixa |= (uint64_t)(held ? ia : 0x80) << (8 * t);
      ixb |= (uint64_t)(held ? ib : 0x80) << (8 * t);
      m += held;
      lo = inlo ? lo & (lo - 1) : lo;
      hi = inlo ? hi : hi & (hi - 1);
    }
  } else {
    ixa = ixb = 0;
    for (int w = 0; w < words; w++)
      for (uint64_t bits = com[w]; bits; bits &= bits - 1) {
        uint64_t below = (bits & (0 - bits)) - 1;
        uint64_t ia = (uint64_t)(pa->base[w] +
                                 __builtin_popcountll(pa->held[w] & below));
        uint64_t ib = (uint64_t)(pb->base[w] +
                                 __builtin_popcountll(pb->held[w] & below));
        ra[m] = pa->small + ia * 32;
        rb[m] = pb->small + ib * 32;
        ixa |= ia << (8 * m);
        ixb |= ib << (8 * m);
        m++;
      }
    // Index bytes past m (m < 8) are 0x80.
    uint64_t past = ~0ull << (8 * m) & 0x8080808080808080ull;
    ixa |= past;
    ixb |= past;
  }
  const __m128i fifteen = _mm_set1_epi8(15), top = _mm_set1_epi8((char)0x80);
  auto halves = [](__m128i v, __m128i fifteen, __m128i top, __m256i* lo,
                   __m256i* hi) __attribute__((target("avx2"))) {
    // Columns 0..15 from the row's first half, 16..31 from its second
    // (vpshufb reads the low four bits of an index; a set top bit gives 0).
    // 0x80 is below 16 as a signed byte, and stays 0x80 in both.
    __m128i high = _mm_cmpgt_epi8(v, fifteen);
    *lo = _mm256_broadcastsi128_si256(
        _mm_or_si128(v, _mm_and_si128(high, top)));
    *hi = _mm256_broadcastsi128_si256(
        _mm_or_si128(v, _mm_andnot_si128(high, top)));
  };
  const long long none = (long long)0x8080808080808080ull;
  __m256i la, ha, lb, hb;
  halves(_mm_set_epi64x(none, (long long)ixa), fifteen, top, &la, &ha);
  halves(_mm_set_epi64x(none, (long long)ixb), fifteen, top, &lb, &hb);
  __m256i x[4], y[4];
  for (int i = 0; i < 4; i++) {
    const int8_t *a0 = ra[2 * i], *a1 = ra[2 * i + 1];
    const int8_t *b0 = rb[2 * i], *b1 = rb[2 * i + 1];
    __m256i xl = _mm256_loadu2_m128i((const __m128i*)a1, (const __m128i*)a0);
    __m256i xh = _mm256_loadu2_m128i((const __m128i*)(a1 + 16),
                                     (const __m128i*)(a0 + 16));
    __m256i yl = _mm256_loadu2_m128i((const __m128i*)b1, (const __m128i*)b0);
    __m256i yh = _mm256_loadu2_m128i((const __m128i*)(b1 + 16),
                                     (const __m128i*)(b0 + 16));
    x[i] = _mm256_or_si256(_mm256_shuffle_epi8(xl, la),
                           _mm256_shuffle_epi8(xh, ha));
    y[i] = _mm256_or_si256(_mm256_shuffle_epi8(yl, lb),
                           _mm256_shuffle_epi8(yh, hb));
  }
  blocksums<4, withdelta>(x, y, m, pa, pb, sad, opp, units);
}

/*
 * The sums of a pair with fewer than fewcommon common nodes, as sums gives
 * them, apart so that such a pair (most pairs of a list of small maps)
 * does without the large frame of the vector way.
 */
/* Whether fewsums32 takes the pair. */
static inline bool bothsmall32(const drpacked* pa, const drpacked* pb) {
  return pa->small && pb->small && pa->smallw == 32 && pb->smallw == 32;
}

__attribute__((target("avx2,popcnt"), noinline)) static void fewsums(
    const drpacked* pa, const drpacked* pb, const uint64_t* com, int words,
    long long* sad, long long* opp, long long* units) {
  if (bothsmall32(pa, pb))
    return fewsums32<true>(pa, pb, com, words, sad, opp, units);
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
    xr[i] = (size_t)ia[i] * (pa->small ? pa->smallw : pa->stride);
    yr[i] = (size_t)ib[i] * (pb->small ? pb->smallw : pb->stride);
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
  __m256i x[2] = {_mm256_load_si256((const __m256i*)X),
                  _mm256_load_si256((const __m256i*)(X + 32))};
  __m256i y[2] = {_mm256_load_si256((const __m256i*)Y),
                  _mm256_load_si256((const __m256i*)(Y + 32))};
  blocksums<2, true>(x, y, m, pa, pb, sad, opp, units);
}

/*
 * The common-cell total of the pair (sad, and opp the cells of opposite
 * signs) and the units of gamma 1, over the common nodes: the bitmap com of
 * words words; pc of them, at least fewcommon (fewer go to fewsums).
 */
__attribute__((target("avx2,popcnt"))) static void sums(
    const drpacked* pa, const drpacked* pb, const uint64_t* com, int words,
    long long pc, bool withdelta, bool ones, bool fetch, long long* sad,
    long long* opp, long long* units) {
  *sad = *opp = 0;
  int first = -1, last = -1;
  for (int w = 0; w < words; w++)
    if (com[w]) {
      if (first < 0) first = w * 64 + __builtin_ctzll(com[w]);
      last = w * 64 + 63 - __builtin_clzll(com[w]);
    }

  // The rows of the common nodes lie scattered in the second map: ask for
  // them before they are read, unless the caller knows them to be in the
  // caches already (asking then costs more than it gives).
  if (fetch && pc <= 64)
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
  // The common columns of the pc common rows hold pc^2 cells of each map;
  // t.n counts their zeros.
  if (count) *units = pa->totalnz + pb->totalnz - (2 * pc * pc - t.total(t.n));
}

namespace {
/* The common nodes of a pair: their bitmap over words words and their
 * count. */
struct common {
  uint64_t com[drkernmax / 64 + 1];
  int words;
  long long pc;
};
}  // namespace

__attribute__((target("popcnt"), always_inline)) static inline void findcommon(
    const drpacked* pa, const drpacked* pb, common& c) {
  c.words = pa->words < pb->words ? pa->words : pb->words;
  c.pc = 0;
  // Without a branch on which words hold common nodes: on random maps it
  // would guess wrong often.
  for (int w = 0; w < c.words; w++) {
    c.com[w] = pa->held[w] & pb->held[w];
    c.pc += __builtin_popcountll(c.com[w]);
  }
}

/* The sums of a pair whose total stays within 2^24 (fewsums or sums);
 * fetch as for sums. */
static inline void pairsums(const drpacked* pa, const drpacked* pb,
                            const common& c, const drparams* par, bool fetch,
                            long long* sad, long long* opp, long long* units) {
  if (c.pc < fewcommon)
    fewsums(pa, pb, c.com, c.words, sad, opp, units);
  else
    sums(pa, pb, c.com, c.words, c.pc, par->delta != 0, par->gamma == 1,
         fetch, sad, opp, units);
}

/* The numerator from a pair's sums, gamma 0..2: single is what gamma 2
 * adds. */
static inline float numerator(long long sad, long long opp, long long units,
                              const drparams* par, long long single) {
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
  return s;
}

/* Whether the denominator can be summed in 64 bits: a packed map has at
 * most drkernmax (2^12) nodes, so with a cell weight below 2^34 no term of
 * M passes 2^58. */
static bool denom64(const drparams* par) {
  return (wide)par->epsilon * par->beta + par->delta < ((wide)1 << 34) &&
         par->epsilon >= 0 && par->beta >= 0;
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
  common c;
  findcommon(pa, pb, c);
  long long pc = c.pc;
  // A total that could pass 2^24 is summed the defined way.
  if ((wide)(127 + par->delta) * pc * pc > (wide)exactmax)
    return dist_ratio_into(a, b, par, diag);
  long long p1 = pa->nrows - pc, p2 = pb->nrows - pc;
  long long n = pc + p1 + p2;
  wide single, M;
  if (denom64(par)) {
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
      for (int w = 0; w < c.words; w++)
        for (uint64_t bits = c.com[w]; bits; bits &= bits - 1)
          drnode(list, &at, pa->nodeof[w * 64 + __builtin_ctzll(bits)]);
    else
      drnoderuns(list, &at, c.com, c.words);
    drnodesend(list, at);
    if (!diag) drsaytext(nullptr, own);
  }
  if (M == 0) return drnothing(pc, n, par, diag);
  if (par->gamma < 0 || par->gamma > 2) drbadgamma();
  long long sad = 0, opp = 0, units = 0;
  pairsums(pa, pb, c, par, true, &sad, &opp, &units);
  float s = numerator(sad, opp, units, par, (long long)single);
  return drfinish(a, b, s, M, pc, n, par, diag);
}

bool drpairsfit(const drparams* par) {
  return debug < 2 && par->gamma >= 0 && par->gamma <= 2 &&
         par->delta >= 0 && par->delta <= 2 && denom64(par);
}

__attribute__((target("avx2,popcnt"))) void drpairs(const drpacked* pa,
                                              const drpacked* const* pb,
                                              long count, const drparams* par,
                                              bool fetch, float* out) {
  // The R blend of gamma 0 takes drfinish's way; so does a denominator
  // past 2^53, which a double does not hold exactly.
  bool blend = par->gamma == 0 && par->r1 != 0 && par->r2 != 0;
  // Rows that the first level of cache cannot hold for the next call are
  // asked for each time.
  size_t bytes = 0;
  for (long k = 0; k < count; k++)
    bytes += (size_t)pb[k]->nrows * (size_t)pb[k]->stride;
  fetch = fetch || bytes > l1rows;
  for (long k = 0; k < count; k++) {
    const drpacked* q = pb[k];
    common c;
    findcommon(pa, q, c);
    long long pc = c.pc, p1 = pa->nrows - pc, p2 = q->nrows - pc;
    long long single, M = drdenominator(pc, p1, p2, par, &single);
    if (M == 0) {
      out[k] = drnothing(pc, pc + p1 + p2, par, nullptr);
      continue;
    }
    long long sad = 0, opp = 0, units = 0;
    // The few-node sums of small maps in line: most pairs of small maps.
    if (c.pc < fewcommon && bothsmall32(pa, q)) {
      if (par->delta)
        fewsums32<true>(pa, q, c.com, c.words, &sad, &opp, &units);
      else
        fewsums32<false>(pa, q, c.com, c.words, &sad, &opp, &units);
    } else {
      pairsums(pa, q, c, par, fetch, &sad, &opp, &units);
    }
    float s = numerator(sad, opp, units, par, single);
    // (drfinish reads the maps' records only for diagnostics.)
    out[k] = !blend && M <= ((long long)1 << 53)
                 ? (float)((double)s / (double)M)
                 : drfinish(nullptr, nullptr, s, M, pc, pc + p1 + p2, par,
                            nullptr);
  }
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
      row[j - 1] = last[u] == i && last[v] == j ? (float)cellvalue(src[v]) : 0.0f;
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

bool drpairsfit(const drparams*) { return false; }
void drpairs(const drpacked*, const drpacked* const*, long, const drparams*,
             bool, float*) {
  std::abort();  // no map packs here, so no caller has packed maps
}

#endif
