// The distance ratio between two maps.
#include "distratio.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cpu.h"
#include "drcore.h"
#include "frame.h"
#include "numtext.h"
#include "mapcache.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DR_AVX2 1
#endif

std::atomic<long> drfastcalls{0};

drparams drdefaults() {
  return {def_alpha, def_beta, def_gamma, def_delta, def_epsilon, 0, 0};
}

void drhead(std::string* line, const maprec* a, const maprec* b, long long pc,
            long long p1, long long p2) {
  // Appended piece by piece: two formatted calls a pair cost more than the
  // rest of what -v does for it.
  char num[24];
  line->append("Maps ");
  line->append(a->id);
  line->append(" and ");
  line->append(b->id);
  line->append(": p_c = ");
  line->append(num, putint(num, (int)pc, 0));
  line->append(", p_1 = ");
  line->append(num, putint(num, (int)p1, 0));
  line->append(", p_2 = ");
  line->append(num, putint(num, (int)p2, 0));
  line->append("  Common:");
}

void drsaytext(std::string* to, const std::string& text) {
  if (!to)
    std::fwrite(text.data(), 1, text.size(), stderr);
  else
    to->append(text);
}

void drsay(std::string* to, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (!to) {
    std::vfprintf(stderr, fmt, ap);
  } else {
    char buf[256];
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n >= (int)sizeof buf) {
      std::vector<char> big((size_t)n + 1);
      std::vsnprintf(big.data(), big.size(), fmt, again);
      to->append(big.data(), (size_t)n);
    } else if (n > 0) {
      to->append(buf, (size_t)n);
    }
    va_end(again);
  }
  va_end(ap);
}

/* The decimal digits of v, as "%d" would print it if it fitted. */
const char* widestr(wide v, char* buf) {
  char tmp[48];
  char* end = tmp + sizeof tmp;
  bool neg = v < 0;
  char* p = todigits(end, neg ? -(unsigned __int128)v : (unsigned __int128)v);
  if (neg) *--p = '-';
  std::memcpy(buf, p, (size_t)(end - p));
  buf[end - p] = 0;
  return buf;
}

/* Two influences earn the extra delta when both are non-zero and of
 * opposite signs. */
static inline bool opposite(float x, float y) {
  return (x < 0 && y > 0) || (x > 0 && y < 0);
}

/* True when s is a whole number in 0..2^24, so that adding whole numbers
 * to it is exact as long as the sum stays within 2^24. */
static inline bool wholesum(float s) {
  return s >= 0.0f && s <= (float)exactmax && s == (float)(long)s;
}

namespace {

/* The work vectors of one call; all are handed back however the call ends. */
struct work {
  int lo = 0, hi = 0, s1 = 0, s2 = 0, sc = 0, nscratch = 0;
  ivec pos1, pos2;         // position of each node lo..hi in each map, or 0
  ivec com, only1, only2;  // the three pools, ascending node numbers
  ivec scratch;            // column tables for the loops below
  int pc = 0, p1 = 0, p2 = 0;
  ~work() {
    if (pos1.p) free_ivector(pos1, lo, hi);
    if (pos2.p) free_ivector(pos2, lo, hi);
    if (com.p) free_ivector(com, 1, sc);
    if (only1.p) free_ivector(only1, 1, s1);
    if (only2.p) free_ivector(only2, 1, s2);
    if (scratch.p) free_ivector(scratch, 1, nscratch);
  }
};

}  // namespace

/* Asks for a row of n floats to be brought into the cache. */
static inline void prefetchrow(const float* row, int n) {
  const char* p = (const char*)row;
  for (long off = 0; off < (long)n * 4; off += 64) __builtin_prefetch(p + off);
}

/*
 * Step 7, the straightforward way: rows i and columns j of the common pool
 * in order, each |x - y| (and delta) added to the single-precision running
 * sum in turn.  When delta is 0 the additions of delta are left out, and
 * otherwise 0 is added where the signs do not differ: adding 0 leaves the
 * sum as it is (the sum is never -0), so both give the float of the
 * definition.
 */
__attribute__((noinline)) static float plaincommon(const maprec* a,
                                                   const maprec* b,
                                                   const work& w,
                                                   const drparams* par) {
  int* ca = &w.scratch[1];  // for each column j of the pool, its 0-based
  int* cb = ca + w.pc;      // column in each map
  for (int j = 0; j < w.pc; j++) {
    ca[j] = w.pos1[w.com[j + 1]] - 1;
    cb[j] = w.pos2[w.com[j + 1]] - 1;
  }
  float s = 0;
  float d = (float)par->delta;
  bool withdelta = par->delta != 0;
  int pc = w.pc;
  for (int i = 0; i < pc; i++) {
    const float* ra = a->cell.row(ca[i] + 1);
    const float* rb = b->cell.row(cb[i] + 1);
    if (i + 1 <
        pc) {  // the next rows, which come in no order the hardware foresees
      prefetchrow(a->cell.row(ca[i + 1] + 1), w.s1);
      prefetchrow(b->cell.row(cb[i + 1] + 1), w.s2);
    }
    // Columns before the diagonal, then after it (all when alpha is not 1).
    int cut = par->alpha == 1 ? i : pc;
    for (int part = 0; part < 2; part++) {
      int from = part == 0 ? 0 : cut + 1, to = part == 0 ? cut : pc;
      if (withdelta) {
        for (int j = from; j < to; j++) {
          float x = ra[ca[j]], y = rb[cb[j]];
          s += std::fabs(x - y);
          s += opposite(x, y) ? d : 0.0f;
        }
      } else {
        for (int j = from; j < to; j++) s += std::fabs(ra[ca[j]] - rb[cb[j]]);
      }
    }
  }
  return s;
}

#ifdef DR_AVX2
/*
 * The fast path for maps whose compared cells are all small whole numbers.
 *
 * Why it gives the same float: when every compared cell holds a whole
 * number in -64..63, every addend of step 7 (|x - y| <= 127, and delta >= 0)
 * is a whole number, so every partial sum in the defined order is a whole
 * number between 0 and the total.  When the total is at most 2^24 a float
 * holds each of those partial sums exactly, no addition rounds, and the
 * float sum in the defined order is the total itself.  So the total is
 * computed here exactly in integers, in whatever order is fastest, and used
 * only when it is at most 2^24; otherwise (or when a cell is not such a
 * number) the caller takes the straightforward path.
 *
 * How: let p, q run over the first map's positions and pi(p) be the second
 * map's position of the same node.  The sum is that of |A[p][q] -
 * B[pi(p)][pi(q)]| over compared p and q.  The rows are turned into bytes
 * (checking that each value converts exactly) and taken 32 at a time, the
 * second map's in the order pi(p); each group of 32 rows is transposed.
 * That gives AT[q][k] = A[p][q] and T[c][k] = B[pi(p)][c] for the group's
 * positions p, so row pi(q) of T holds B[pi(p)][pi(q)] at column k, lined
 * up with row q of AT.  Rows past the last compared position are zero, and
 * so is the diagonal when alpha is 1, so they add nothing.  The absolute
 * differences are summed with vpsadbw.
 */

/* Largest map the fast path takes (it holds the second map as n x n
 * bytes). */
static const int fastmax = 4096;

namespace {
/* Buffers of the fast path, kept between calls only to save allocations. */
struct fastbuffers {
  std::vector<int8_t> bytes;  // the second map's rows as bytes, and a 0 row
  std::vector<int8_t> at;     // a slab of the first map, transposed
  std::vector<int8_t> t;      // the same slab of the second map, transposed
  std::vector<int8_t> tmp;    // 32 rows of bytes before they are transposed
  std::vector<int> other;  // the second map's position for each of the first's
  std::vector<int> list;   // the first map's compared positions
};
/* One set per thread: calls on several threads at once share nothing. */
fastbuffers& buffers() {
  static thread_local fastbuffers b;
  return b;
}
}  // namespace

/*
 * 32 floats to bytes.  The conversion rounds to the nearest int; converted
 * back it gives the same float only for a whole number (not for fractions,
 * NaN, infinities or values past the int range, which all convert to
 * 0x80000000).  The saturating packs then push anything past -64..63 to
 * -128 or 127, which the range test (the sign of byte + 64) catches.
 */
__attribute__((target("avx2"))) static inline __m256i tobytes32(
    __m256 x0, __m256 x1, __m256 x2, __m256 x3, __m256i* bad) {
  __m256i v0 = _mm256_cvtps_epi32(x0), v1 = _mm256_cvtps_epi32(x1);
  __m256i v2 = _mm256_cvtps_epi32(x2), v3 = _mm256_cvtps_epi32(x3);
  __m256 e0 = _mm256_cmp_ps(_mm256_cvtepi32_ps(v0), x0, _CMP_NEQ_UQ);
  __m256 e1 = _mm256_cmp_ps(_mm256_cvtepi32_ps(v1), x1, _CMP_NEQ_UQ);
  __m256 e2 = _mm256_cmp_ps(_mm256_cvtepi32_ps(v2), x2, _CMP_NEQ_UQ);
  __m256 e3 = _mm256_cmp_ps(_mm256_cvtepi32_ps(v3), x3, _CMP_NEQ_UQ);
  __m256i by = _mm256_packs_epi16(_mm256_packs_epi32(v0, v1),
                                  _mm256_packs_epi32(v2, v3));
  by = _mm256_permutevar8x32_epi32(by,
                                   _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  __m256i out = _mm256_and_si256(_mm256_add_epi8(by, _mm256_set1_epi8(64)),
                                 _mm256_set1_epi8(-128));
  __m256 e = _mm256_or_ps(_mm256_or_ps(e0, e1), _mm256_or_ps(e2, e3));
  *bad = _mm256_or_si256(*bad, _mm256_or_si256(out, _mm256_castps_si256(e)));
  return by;
}

/* n floats to bytes at dst (room for n rounded up to 32; the padding gets
 * 0); *bad gets a non-zero lane when a value is not a whole number in
 * -64..63. */
__attribute__((target("avx2"))) static inline void tobytes(const float* src,
                                                           int n, int8_t* dst,
                                                           __m256i* bad) {
  int q = 0;
  for (; q + 32 <= n; q += 32) {
    __m256i by = tobytes32(
        _mm256_loadu_ps(src + q), _mm256_loadu_ps(src + q + 8),
        _mm256_loadu_ps(src + q + 16), _mm256_loadu_ps(src + q + 24), bad);
    _mm256_storeu_si256((__m256i*)(dst + q), by);
  }
  if (q < n) {  // the end of the row: lanes past it read nothing and give 0
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256 x[4];
    for (int k = 0; k < 4; k++) {
      __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - q - 8 * k), lane);
      x[k] = _mm256_maskload_ps(src + q + 8 * k, in);
    }
    _mm256_storeu_si256((__m256i*)(dst + q),
                        tobytes32(x[0], x[1], x[2], x[3], bad));
  }
}

/*
 * Transposes 32 rows of ncols bytes (ncols a multiple of 32), src[k] being
 * row k, into dst: ncols rows of 32 bytes, dst[c * 32 + k] = src[k][c].
 * Each 128-bit lane transposes a 16 x 16 block with four rounds of byte
 * interleaving, pairing registers 8, 4, 2 and 1 apart; the two
 * halves of 16 rows are then joined lane by lane.
 */
__attribute__((target("avx2"))) static inline void transpose32(
    const int8_t* const* src, int ncols, int8_t* dst) {
  alignas(32) __m256i top[16];
  for (int c = 0; c < ncols; c += 32) {
    for (int half = 0; half < 2; half++) {
      __m256i r[16];
      const int8_t* const* rows = src + 16 * half;
#pragma GCC unroll 16
      for (int k = 0; k < 16; k++)
        r[k] = _mm256_loadu_si256((const __m256i*)(rows[k] + c));
#pragma GCC unroll 4
      for (int d = 8; d >= 1; d /= 2) {
#pragma GCC unroll 16
        for (int k = 0; k < 16; k++) {
          if (k & d) continue;
          __m256i lo = _mm256_unpacklo_epi8(r[k], r[k + d]);
          __m256i hi = _mm256_unpackhi_epi8(r[k], r[k + d]);
          r[k] = lo;
          r[k + d] = hi;
        }
      }
      // r[k] holds column c + k (low lane) and c + 16 + k (high lane).
      if (half == 0) {
#pragma GCC unroll 16
        for (int k = 0; k < 16; k++) top[k] = r[k];
      } else {
#pragma GCC unroll 16
        for (int k = 0; k < 16; k++) {
          _mm256_storeu_si256((__m256i*)(dst + (size_t)(c + k) * 32),
                              _mm256_permute2x128_si256(top[k], r[k], 0x20));
          _mm256_storeu_si256((__m256i*)(dst + (size_t)(c + 16 + k) * 32),
                              _mm256_permute2x128_si256(top[k], r[k], 0x31));
        }
      }
    }
  }
}

/*
 * The exact total of step 7 into *total; false when a compared row holds a
 * value that is not a whole number in -64..63 (or memory is short; the test
 * covers whole rows, so such a value in a column that is not compared only
 * sends the call the straightforward way).  The second map's compared rows are
 * turned into bytes first, in their order in memory.  Then the work goes in
 * slabs of 32 of the first map's compared positions p: their rows of the first
 * map are turned into bytes, both sets of 32 rows (the second map's taken in
 * the order pi(p)) are transposed, and the slab's part of every compared row q
 * is summed, all within a few kilobytes.
 */
__attribute__((target("avx2"))) static bool fastcommon(const maprec* a,
                                                       const maprec* b,
                                                       const work& w,
                                                       const drparams* par,
                                                       long long* total) {
  int s1 = w.s1, s2 = w.s2;
  int n1 = (s1 + 31) / 32 * 32;  // the first map's positions, rounded
  int n2 = (s2 + 31) / 32 * 32;  // the second map's
  fastbuffers& f = buffers();
  try {
    f.bytes.resize((size_t)(s2 + 1) * n2);
    f.at.resize((size_t)n1 * 32);
    f.t.resize((size_t)n2 * 32);
    f.tmp.resize((size_t)32 * n1);
    f.other.resize(n1);
    f.list.resize(n1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // For each of the first map's positions, the second map's position of the
  // same node when the cell row and column are compared, else -1; and the
  // compared positions in order.
  int* other = f.other.data();
  int* list = f.list.data();
  int m = 0;
  for (int p = 0; p < s1; p++) {
    int v = a->nodes[p + 1];
    other[p] = w.pos1[v] == p + 1 && w.pos2[v] != 0 ? w.pos2[v] - 1 : -1;
    if (other[p] >= 0) list[m++] = p;
  }
  bool nodiag = par->alpha == 1;
  __m256i bad = _mm256_setzero_si256();
  int8_t* bytes = f.bytes.data();
  int8_t* zerorow = bytes + (size_t)s2 * n2;
  std::memset(zerorow, 0, n2);
  for (int r = 0; r < s2; r++) {
    int v = b->nodes[r + 1];
    if (w.pos2[v] != r + 1 || w.pos1[v] == 0) continue;
    int8_t* row = bytes + (size_t)r * n2;
    tobytes(b->cell.row(r + 1), s2, row, &bad);
    if (!_mm256_testz_si256(bad, bad)) return false;
    if (nodiag) row[r] = 0;
  }

  bool withdelta = par->delta != 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i minus = _mm256_set1_epi8(-1);
  __m256i sad = zero, opp = zero;
  int8_t* tmp = f.tmp.data();
  int8_t* at = f.at.data();
  int8_t* t = f.t.data();
  const int8_t* rows[32];
  // Slabs of 32 compared positions p = list[k0 + k]; a short last slab is
  // filled with zero rows.
  for (int k0 = 0; k0 < m; k0 += 32) {
    for (int k = 0; k < 32; k++) {
      int8_t* row = tmp + (size_t)k * n1;
      rows[k] = row;
      if (k0 + k >= m) {
        std::memset(row, 0, n1);
        continue;
      }
      int p = list[k0 + k];
      tobytes(a->cell.row(p + 1), s1, row, &bad);
      if (nodiag) row[p] = 0;
    }
    if (!_mm256_testz_si256(bad, bad)) return false;
    transpose32(rows, n1, at);  // at[q * 32 + k] = A[p][q]
    for (int k = 0; k < 32; k++)
      rows[k] = k0 + k < m ? bytes + (size_t)other[list[k0 + k]] * n2 : zerorow;
    transpose32(rows, n2, t);  // t[c * 32 + k] = B[pi(p)][c]
    for (int i = 0; i < m; i++) {
      int q = list[i];
      __m256i xv = _mm256_loadu_si256((const __m256i*)(at + (size_t)q * 32));
      __m256i yv =
          _mm256_loadu_si256((const __m256i*)(t + (size_t)other[q] * 32));
      __m256i d = _mm256_abs_epi8(_mm256_sub_epi8(xv, yv));
      sad = _mm256_add_epi64(sad, _mm256_sad_epu8(d, zero));
      if (withdelta) {
        // sign(x) * sign(y) is -1 just where the signs are opposite.
        __m256i sg = _mm256_sign_epi8(_mm256_sign_epi8(ones, xv), yv);
        __m256i o = _mm256_and_si256(_mm256_cmpeq_epi8(sg, minus), ones);
        opp = _mm256_add_epi64(opp, _mm256_sad_epu8(o, zero));
      }
    }
  }
  alignas(32) long long l1[4], l2[4];
  _mm256_store_si256((__m256i*)l1, sad);
  _mm256_store_si256((__m256i*)l2, opp);
  *total = l1[0] + l1[1] + l1[2] + l1[3] +
           (long long)par->delta * (l2[0] + l2[1] + l2[2] + l2[3]);
  return true;
}

#endif

/* Step 7: the fast path where it applies and gives the same float, else the
 * straightforward sum. */
static float commoncells(const maprec* a, const maprec* b, const work& w,
                         const drparams* par) {
#ifdef DR_AVX2
  if (!testonly.drplain && w.pc > 0 && par->delta >= 0 && w.s1 <= fastmax &&
      w.s2 <= fastmax && useavx2()) {
    long long total;
    if (fastcommon(a, b, w, par, &total) && total <= (long long)exactmax) {
      drfastcalls.fetch_add(1, std::memory_order_relaxed);
      return (float)total;
    }
  }
#endif
  return plaincommon(a, b, w, par);
}

/*
 * The non-zero cells of map m that gamma 1 counts: the cells between a node
 * only m holds and any node of m, and between a common node and a node only
 * m holds, less the diagonal when alpha is 1.  pos is m's position table,
 * other the other map's.  Only a count is needed (see addones), so it is
 * taken row by row over the whole row with a mask of the columns that
 * count, which the compiler turns into vector code.
 */
/* (Not under ThreadSanitizer, whose instrumented resolver of the clones
 * would run before its runtime is up.) */
#if defined(DR_AVX2) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
static long long
countsingle(const maprec* m, const ivec& pos, const ivec& other, int alpha,
            int* buf) {
  int n = m->size;
  int* any = buf;       // 1 for a column of a node in the pools
  int* only = buf + n;  // 1 for a column of a node only m holds
  int nonly = 0;
  for (int q = 0; q < n; q++) {
    int v = m->nodes[q + 1];
    bool active = pos[v] == q + 1;  // a repeated node counts at its last place
    any[q] = active ? 1 : 0;
    only[q] = active && other[v] == 0 ? 1 : 0;
    nonly += only[q];
  }
  if (nonly == 0) return 0;
  long long count = 0;
  for (int p = 0; p < n; p++) {
    if (!any[p]) continue;
    const float* row = m->cell.row(p + 1);
    const int* cols = only[p] ? any : only;
    int c = 0;
    for (int q = 0; q < n; q++) c += cols[q] & (row[q] != 0.0f);
    if (only[p] && alpha == 1 && row[p] != 0.0f) c--;
    count += c;
  }
  return count;
}

/*
 * Step 8 with gamma 1 adds 1 for every non-zero single-map cell.  Every
 * addend is exactly 1, so the float that the additions in the defined order
 * give depends only on the sum before them and on how many there are: the
 * cells are counted, then added here with the same result as one by one.
 * From 1 up to 2^24, 1 is a whole number of units in the last place of s,
 * so s + j is exact as long as it stays below the next power of two: those
 * steps are taken at once, and the step across the power of two is a true
 * float addition, rounded as it would be.  Elsewhere every step is a true
 * addition, and from 2^24 on the sum soon stops changing.
 */
float addones(float s, long long count) {
  if (count <= 0) return s;
  if (wholesum(s) && (double)s + (double)count <= exactmax)
    return s + (float)count;
  while (count > 0) {
    if (s >= 1.0f && s < (float)exactmax) {
      int e;
      std::frexp(s, &e);  // s lies in [2^(e-1), 2^e)
      double room = std::ldexp(1.0, e) - (double)s;
      long long j = (long long)std::ceil(room) - 1;  // steps below 2^e
      if (j > count) j = count;
      s = (float)((double)s + (double)j);
      count -= j;
      if (count == 0) break;
    }
    float t = s + 1.0f;
    count--;
    if (t == s || (std::isnan(t) && std::isnan(s))) return t;  // fixed point
    s = t;
  }
  return s;
}

/* The distance ratio; names, when not null, gives the node number that
 * each node number of the two maps stands for (see dist_ratio). */
static float distance(const maprec* a, const maprec* b, const drparams* par,
                      const int* names, std::string* diag) {
  work w;
  w.lo = a->minnode < b->minnode ? a->minnode : b->minnode;
  w.hi = a->maxnode > b->maxnode ? a->maxnode : b->maxnode;
  w.s1 = a->size;
  w.s2 = b->size;
  w.sc = w.s1 < w.s2 ? w.s1 : w.s2;

  w.pos1 = ivector(w.lo, w.hi);
  w.pos2 = ivector(w.lo, w.hi);
  for (int v = w.lo; v <= w.hi; v++) w.pos1[v] = w.pos2[v] = 0;
  for (int i = 1; i <= w.s1; i++) w.pos1[a->nodes[i]] = i;
  for (int i = 1; i <= w.s2; i++) w.pos2[b->nodes[i]] = i;

  w.com = ivector(1, w.sc);
  w.only1 = ivector(1, w.s1);
  w.only2 = ivector(1, w.s2);
  for (int v = w.lo; v <= w.hi; v++) {
    if (w.pos1[v] && w.pos2[v])
      w.com[++w.pc] = v;
    else if (w.pos1[v])
      w.only1[++w.p1] = v;
    else if (w.pos2[v])
      w.only2[++w.p2] = v;
  }
  long long pc = w.pc, p1 = w.p1, p2 = w.p2;
  long long n = pc + p1 + p2;
  wide single;
  wide M = drdenominator(pc, p1, p2, par, &single);

  if (debug >= 2) {
    std::string own;
    std::string* list = diag ? diag : &own;
    drhead(list, a, b, pc, p1, p2);
    size_t at = drnodes(list, pc);
    for (int i = 1; i <= w.pc; i++)
      drnode(list, &at, names ? names[w.com[i] - 1] : w.com[i]);
    drnodesend(list, at);
    if (!diag) drsaytext(nullptr, own);
  }

  if (M == 0) return drnothing(pc, n, par, diag);

  w.nscratch = 2 * w.pc + 2 * (w.s1 > w.s2 ? w.s1 : w.s2) + 1;
  w.scratch = ivector(1, w.nscratch);
  float s = commoncells(a, b, w, par);

  switch (par->gamma) {
    case 0: break;
    case 1:
      s = addones(
          s, countsingle(a, w.pos1, w.pos2, par->alpha, &w.scratch[1]) +
                 countsingle(b, w.pos2, w.pos1, par->alpha, &w.scratch[1]));
      break;
    case 2: s += (float)single; break;
    default: drbadgamma();
  }
  return drfinish(a, b, s, M, pc, n, par, diag);
}

float drnothing(long long pc, long long n, const drparams* par,
                std::string* diag) {
  if (par->r1 == 0 || par->r2 == 0) {
    if (debug >= 2) drsay(diag, "%ld/%ld\n", 0L, 0L);
    return -1;
  }
  double o = std::log((double)(pc + 1)) / std::log((double)(n + 1));
  return (float)(1 - std::pow(o, 1.0 / par->r1));
}

void drbadgamma() {
  std::fprintf(stderr, "Shouldn't happen (%d)\n", 460);
  leave(st_internal);
}

float drfinish(const maprec* a, const maprec* b, float s, wide M, long long pc,
               long long n, const drparams* par, std::string* diag) {
  if (debug >= 3) {
    char buf[48];
    drsay(diag, "Maps %s and %s: ", a->id, b->id);
    drsay(diag, "%f/%s\n", (double)s, widestr(M, buf));
  }

  // The quotient rounded once to single precision: M is exact in long
  // double (64 bits) for any map that fits in memory, and the rounding from
  // long double to float of a quotient is the same as rounding it directly.
  // (A denominator that fits in 64 bits converts through them: the same
  // value, without the slower conversion from 128 bits.)
  // A denominator exact in double (up to 2^53, as every pair of maps of
  // some thousands of nodes has) divides there: with 53 bits against the
  // float's 24, rounding to double and then to float gives the quotient
  // rounded once (a double has more than 2 x 24 + 2 bits), and a double
  // division is several times faster than one in long double.
  float ratio;
  if (M <= ((wide)1 << 53) && M >= -((wide)1 << 53)) {
    ratio = (float)((double)s / (double)(long long)M);
  } else {
    long double md = M <= (wide)INT64_MAX && M >= (wide)INT64_MIN
                         ? (long double)(long long)M
                         : (long double)M;
    ratio = (float)((long double)s / md);
  }

  if (par->gamma != 0 || par->r1 == 0 || par->r2 == 0) return ratio;
  float o = (float)(std::log((double)(pc + 1)) / std::log((double)(n + 1)));
  double e = ((double)par->r1 + (double)par->r2) / 2;
  return (float)(1 - std::pow(std::pow((double)o, 1.0 / par->r1) *
                                  std::pow(1 - (double)ratio, 1.0 / par->r2),
                              e));
}

namespace {
/* A map's nodes renumbered, for as long as the call lasts. */
struct renumbered {
  maprec m;
  ivec nodes;
  int n;
  renumbered(const maprec* from, const std::vector<int>& names)
      : m(*from), n(from->size) {
    nodes = ivector(1, n);
    m.nodes = nodes;
    m.minnode = (int)names.size();
    m.maxnode = 1;
    for (int i = 1; i <= n; i++) {
      int v =
          (int)(std::lower_bound(names.begin(), names.end(), from->nodes[i]) -
                names.begin()) +
          1;
      nodes[i] = v;
      if (v < m.minnode) m.minnode = v;
      if (v > m.maxnode) m.maxnode = v;
    }
  }
  ~renumbered() { free_ivector(nodes, 1, n); }
  renumbered(const renumbered&) = delete;
  renumbered& operator=(const renumbered&) = delete;
};
}  // namespace

/*
 * The position tables span the node numbers from the smallest to the
 * largest of the two maps.  When -n allows node numbers far apart, that
 * span could need gigabytes; such a pair is first renumbered 1, 2, ... in
 * the order of its node numbers, which leaves the pools, their order and so
 * the result as they were, and the diagnostics print the numbers of the
 * maps.
 */
float dist_ratio(const maprec* a, const maprec* b, const drparams* par) {
  return dist_ratio_into(a, b, par, nullptr);
}

float dist_ratio_into(const maprec* a, const maprec* b, const drparams* par,
                      std::string* diag) {
  long lo = a->minnode < b->minnode ? a->minnode : b->minnode;
  long hi = a->maxnode > b->maxnode ? a->maxnode : b->maxnode;
  if (hi - lo < 4L * ((long)a->size + b->size) + 4096)
    return distance(a, b, par, nullptr, diag);
  std::vector<int> names;
  names.reserve((size_t)a->size + b->size);
  for (int i = 1; i <= a->size; i++) names.push_back(a->nodes[i]);
  for (int i = 1; i <= b->size; i++) names.push_back(b->nodes[i]);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  renumbered ra(a, names), rb(b, names);
  return distance(&ra.m, &rb.m, par, names.data(), diag);
}
