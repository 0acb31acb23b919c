// The distance ratio between two maps.
#include "distratio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frame.h"
#include "mapcache.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DR_AVX2 1
#endif

bool drplain = false;

drparams drdefaults() { return {1, 3, 1, 0, 2, 0, 0}; }

/* The cell weight and the denominator are products of option values and
 * cell counts: they are kept in 128 bits, where no option value and no map
 * that fits in memory can make them wrap. */
typedef __int128 wide;

/* The decimal digits of v, as "%d" would print it if it fitted. */
static const char* widestr(wide v, char* buf) {
  char tmp[48];
  int n = 0;
  bool neg = v < 0;
  unsigned __int128 u = neg ? -(unsigned __int128)v : (unsigned __int128)v;
  do {
    tmp[n++] = (char)('0' + (int)(u % 10));
    u /= 10;
  } while (u);
  int k = 0;
  if (neg) buf[k++] = '-';
  while (n) buf[k++] = tmp[--n];
  buf[k] = 0;
  return buf;
}

/* Two influences earn the extra delta when both are non-zero and of
 * opposite signs. */
static inline bool opposite(float x, float y) {
  return (x < 0 && y > 0) || (x > 0 && y < 0);
}

/* A float can hold every whole number up to 2^24 exactly. */
static const double exactmax = 16777216.0;

/* True when s is a whole number in 0..2^24, so that adding whole numbers
 * to it is exact as long as the sum stays within 2^24. */
static inline bool wholesum(float s) {
  return s >= 0.0f && s <= (float)exactmax && s == (float)(long)s;
}

namespace {

/* The work vectors of one call; all are handed back however the call ends. */
struct work {
  int lo = 0, hi = 0, s1 = 0, s2 = 0, sc = 0, nscratch = 0;
  ivec pos1, pos2;        // position of each node lo..hi in each map, or 0
  ivec com, only1, only2;  // the three pools, ascending node numbers
  ivec scratch;           // column tables for the loops below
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

/* Row i of the common pool, cell by cell in the order of the definition:
 * columns j = 1..p_c, each |x - y| (and delta) added to the single-precision
 * running sum in turn.  ca and cb give, for each column j, the 0-based
 * column of node j of the pool in the two maps. */
static float plainrow(const maprec* a, const maprec* b, const work& w, int i,
                      const int* ca, const int* cb, const drparams* par,
                      float s) {
  int u = w.com[i];
  const float* ra = a->cell.row(w.pos1[u]);
  const float* rb = b->cell.row(w.pos2[u]);
  int skip = par->alpha == 1 ? i - 1 : -1;  // 0-based column left out
  float d = (float)par->delta;
  for (int j = 0; j < w.pc; j++) {
    if (j == skip) continue;
    float x = ra[ca[j]], y = rb[cb[j]];
    s += std::fabs(x - y);
    if (opposite(x, y)) s += d;
  }
  return s;
}

#ifdef DR_AVX2
/* The fast path covers cells that are whole numbers of at most this size,
 * and a delta from 0 up to it. */
static const int smallmax = 4096;

/*
 * One row of the common cells when every compared cell is a small whole
 * number: the row's sum in exact integer arithmetic, eight cells at a time
 * along the first map's row (the second map's cells gathered through idx).
 * mask[q] is -1 for a column that is compared, 0 otherwise.  Returns false,
 * with *sum undefined, as soon as a compared cell is not a whole number in
 * -smallmax..smallmax.  Each cell adds at most 3 * smallmax, so an int lane
 * holds the sum of a row of up to 2^20 columns.
 */
__attribute__((target("avx2"))) static bool wholerow(
    const float* ra, const float* rb, const int* idx, const int* mask, int n,
    int delta, long long* sum) {
  const __m256i lim = _mm256_set1_epi32(smallmax);
  const __m256i dl = _mm256_set1_epi32(delta);
  __m256i acc = _mm256_setzero_si256();
  int q = 0;
  for (; q + 8 <= n; q += 8) {
    __m256i m = _mm256_loadu_si256((const __m256i*)(mask + q));
    __m256i ix = _mm256_loadu_si256((const __m256i*)(idx + q));
    __m256 x = _mm256_loadu_ps(ra + q);
    __m256 y = _mm256_i32gather_ps(rb, ix, 4);
    __m256i xi = _mm256_cvttps_epi32(x);
    __m256i yi = _mm256_cvttps_epi32(y);
    // Whole: the truncated value converts back to the same float (NaN and
    // infinities do not).  Small: |value| <= smallmax, compared unsigned so
    // that the conversion's out-of-range result 0x80000000 fails too.
    __m256i ok = _mm256_and_si256(
        _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(xi), x, _CMP_EQ_OQ)),
        _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(yi), y, _CMP_EQ_OQ)));
    ok = _mm256_and_si256(
        ok, _mm256_cmpeq_epi32(_mm256_max_epu32(_mm256_abs_epi32(xi), lim), lim));
    ok = _mm256_and_si256(
        ok, _mm256_cmpeq_epi32(_mm256_max_epu32(_mm256_abs_epi32(yi), lim), lim));
    if (!_mm256_testc_si256(ok, m)) return false;  // a compared lane not ok
    __m256i d = _mm256_abs_epi32(_mm256_sub_epi32(xi, yi));
    // Opposite signs: the product (exact for small values) is negative.
    __m256i opp = _mm256_srai_epi32(_mm256_mullo_epi32(xi, yi), 31);
    d = _mm256_add_epi32(d, _mm256_and_si256(opp, dl));
    acc = _mm256_add_epi32(acc, _mm256_and_si256(d, m));
  }
  long long s = 0;
  for (; q < n; q++) {
    if (!mask[q]) continue;
    float x = ra[q], y = rb[idx[q]];
    if (!(std::fabs(x) <= (float)smallmax && std::fabs(y) <= (float)smallmax))
      return false;
    int xi = (int)x, yi = (int)y;
    if ((float)xi != x || (float)yi != y) return false;
    s += std::abs(xi - yi) + (xi * yi < 0 ? delta : 0);
  }
  alignas(32) int lanes[8];
  _mm256_store_si256((__m256i*)lanes, acc);
  for (int k = 0; k < 8; k++) s += lanes[k];
  *sum = s;
  return true;
}

static bool haveavx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

/*
 * Step 7, the common cells, summed row by row in pool order.
 *
 * The straightforward path adds every cell to the single-precision sum in
 * the order of the definition.  The fast path takes a whole row at once when
 * the sum so far is a whole number, every compared cell of the row is a
 * small whole number and the row's exact integer sum keeps the total within
 * 2^24.  That gives the same float: every cell then adds a whole number, all
 * partial sums in the defined order are whole numbers between the old and
 * the new total, and a float holds each of them exactly, so no addition of
 * the defined order rounds.  A row that does not qualify is summed the
 * straightforward way, and the next row is tried again.
 */
static float commoncells(const maprec* a, const maprec* b, const work& w,
                         const drparams* par) {
  int* ca = &w.scratch[1];
  int* cb = ca + w.pc;
  for (int j = 0; j < w.pc; j++) {
    ca[j] = w.pos1[w.com[j + 1]] - 1;
    cb[j] = w.pos2[w.com[j + 1]] - 1;
  }
  float s = 0;
#ifdef DR_AVX2
  bool fast = !drplain && haveavx2() && par->delta >= 0 &&
              par->delta <= smallmax && w.s1 <= (1 << 20);
  int* idx = cb + w.pc;   // for each column of the first map: its column
  int* mask = idx + w.s1;  // in the second map, and whether it is compared
  if (fast) {
    for (int q = 0; q < w.s1; q++) {
      int v = a->nodes[q + 1];
      bool compared = w.pos1[v] == q + 1 && w.pos2[v] != 0;
      idx[q] = compared ? w.pos2[v] - 1 : 0;
      mask[q] = compared ? -1 : 0;
    }
  }
#endif
  for (int i = 1; i <= w.pc; i++) {
#ifdef DR_AVX2
    if (fast && wholesum(s)) {
      int u = w.com[i];
      int p = w.pos1[u] - 1;
      if (par->alpha == 1) mask[p] = 0;
      long long rs;
      bool ok = wholerow(a->cell.row(p + 1), b->cell.row(w.pos2[u]), idx, mask,
                         w.s1, par->delta, &rs);
      if (par->alpha == 1) mask[p] = -1;
      if (ok && (double)s + (double)rs <= exactmax) {
        s += (float)rs;
        continue;
      }
    }
#endif
    s = plainrow(a, b, w, i, ca, cb, par, s);
  }
  return s;
}

/*
 * The non-zero cells of map m that gamma 1 counts: the cells between a node
 * only m holds and any node of m, and between a common node and a node only
 * m holds, less the diagonal when alpha is 1.  pos is m's position table,
 * other the other map's.  Only a count is needed: see singlecells.
 */
static long long countsingle(const maprec* m, const ivec& pos, const ivec& other,
                             int alpha, int* buf) {
  int n = m->size;
  int* any = buf;        // 1 for a column of a node in the pools
  int* onlycol = buf + n;  // the 0-based columns of the nodes only m holds
  int nonly = 0;
  for (int q = 0; q < n; q++) {
    int v = m->nodes[q + 1];
    bool active = pos[v] == q + 1;  // a repeated node counts at its last place
    any[q] = active ? 1 : 0;
    if (active && other[v] == 0) onlycol[nonly++] = q;
  }
  if (nonly == 0) return 0;
  long long count = 0;
  for (int p = 0; p < n; p++) {
    if (!any[p]) continue;
    const float* row = m->cell.row(p + 1);
    int v = m->nodes[p + 1];
    if (other[v] == 0) {
      int c = 0;
      for (int q = 0; q < n; q++) c += any[q] & (row[q] != 0.0f);
      if (alpha == 1 && row[p] != 0.0f) c--;
      count += c;
    } else {
      for (int k = 0; k < nonly; k++) count += row[onlycol[k]] != 0.0f;
    }
  }
  return count;
}

/*
 * Step 8 with gamma 1 adds 1 for every non-zero single-map cell.  Every
 * addend is exactly 1, so the float that the additions in the defined order
 * give depends only on the sum before them and on how many there are: the
 * cells are counted, then added.  When the sum is a whole number and stays
 * within 2^24 all partial sums are exact and one addition gives the same
 * float; otherwise the ones are added one by one.
 */
static float addones(float s, long long count) {
  if (wholesum(s) && (double)s + (double)count <= exactmax)
    return s + (float)count;
  for (; count > 0; count--) s += 1.0f;
  return s;
}

float dist_ratio(const maprec* a, const maprec* b, const drparams* par) {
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

  wide k = (wide)par->epsilon * par->beta + par->delta;
  int g = par->gamma != 0 ? 1 : 0;
  wide alpha = par->alpha;
  wide single = (wide)p1 * p1 + (wide)p2 * p2 + 2 * ((wide)p1 + p2) * pc -
                alpha * (p1 + p2);
  wide M = k * ((wide)pc * pc - alpha * pc) + g * single;

  if (debug >= 2) {
    std::fprintf(stderr, "Maps %s and %s: ", a->id, b->id);
    std::fprintf(stderr, "p_c = %d, p_1 = %d, p_2 = %d", w.pc, w.p1, w.p2);
    std::fputs("  Common:", stderr);
    for (int i = 1; i <= w.pc; i++) std::fprintf(stderr, " %d", w.com[i]);
    std::fputc('\n', stderr);
  }

  if (M == 0) {
    if (par->r1 == 0 || par->r2 == 0) {
      if (debug >= 2) std::fprintf(stderr, "%ld/%ld\n", 0L, 0L);
      return -1;
    }
    double o = std::log((double)(pc + 1)) / std::log((double)(n + 1));
    return (float)(1 - std::pow(o, 1.0 / par->r1));
  }

  w.nscratch = 2 * w.pc + 2 * (w.s1 > w.s2 ? w.s1 : w.s2) + 1;
  w.scratch = ivector(1, w.nscratch);
  float s = commoncells(a, b, w, par);

  switch (par->gamma) {
    case 0:
      break;
    case 1:
      s = addones(s, countsingle(a, w.pos1, w.pos2, par->alpha, &w.scratch[1]) +
                         countsingle(b, w.pos2, w.pos1, par->alpha, &w.scratch[1]));
      break;
    case 2:
      s += (float)single;
      break;
    default:
      std::fprintf(stderr, "Shouldn't happen (%d)\n", 460);
      leave(3);
  }

  if (debug >= 3) {
    char buf[48];
    std::fprintf(stderr, "Maps %s and %s: ", a->id, b->id);
    std::fprintf(stderr, "%f/%s\n", (double)s, widestr(M, buf));
  }

  // The quotient rounded once to single precision: M is exact in long
  // double (64 bits) for any map that fits in memory, and the rounding from
  // long double to float of a quotient is the same as rounding it directly.
  float ratio = (float)((long double)s / (long double)M);

  if (par->gamma != 0 || par->r1 == 0 || par->r2 == 0) return ratio;
  float o = (float)(std::log((double)(pc + 1)) / std::log((double)(n + 1)));
  double e = ((double)par->r1 + (double)par->r2) / 2;
  return (float)(1 - std::pow(std::pow((double)o, 1.0 / par->r1) *
                                  std::pow(1 - (double)ratio, 1.0 / par->r2),
                              e));
}
