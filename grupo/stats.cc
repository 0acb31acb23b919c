// The group tests on a table of distances.
#include "stats.h"
#include "defaults.h"
#include "sweep.h"

#include <algorithm>
#include <dlfcn.h>
#include <exception>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

#include <lapacke.h>

void countgroups(grouping* g) {
  g->size.assign((size_t)g->k, 0);
  for (uint8_t l : g->of) g->size[l]++;
}

std::vector<double> groupmeans(const trimat& t, const grouping& g) {
  size_t k = (size_t)g.k;
  std::vector<double> sum(k * k, 0.0);
  int n = t.n;
  for (int i = 0; i < n; i++) {
    const double* row = t.d.data() + rowstart(n, i);
    size_t a = g.of[(size_t)i];
    for (int j = i + 1; j < n; j++) {
      size_t b = g.of[(size_t)j];
      sum[a * k + b] += row[j - i - 1];
    }
  }
  std::vector<double> mean(k * k);
  for (size_t a = 0; a < k; a++)
    for (size_t b = a; b < k; b++) {
      double na = g.size[a], nb = g.size[b];
      double pairs = a == b ? na * (na - 1) / 2 : na * nb;
      double s = a == b ? sum[a * k + a] : sum[a * k + b] + sum[b * k + a];
      double m = pairs > 0 ? s / pairs : std::nan("");
      mean[a * k + b] = mean[b * k + a] = m;
    }
  return mean;
}

double sstotal(const trimat& t) {
  double s = 0;
  for (double v : t.d) s += v * v;
  return s / t.n;
}

anova fromss(double sst, double ssw, int n, int k) {
  anova a;
  a.dfg = k - 1;
  a.dfr = n - k;
  a.sst = sst;
  a.ssr = ssw;
  a.ssg = sst - ssw;
  a.r2 = a.ssg / sst;
  a.f = (a.ssg / a.dfg) / (a.ssr / a.dfr);
  return a;
}

anova permanova(const trimat& t, const grouping& g) {
  std::vector<double> within((size_t)g.k, 0.0);
  int n = t.n;
  for (int i = 0; i < n; i++) {
    const double* row = t.d.data() + rowstart(n, i);
    uint8_t a = g.of[(size_t)i];
    for (int j = i + 1; j < n; j++)
      if (g.of[(size_t)j] == a) within[a] += row[j - i - 1] * row[j - i - 1];
  }
  double ssw = 0;
  for (int h = 0; h < g.k; h++)
    if (g.size[(size_t)h]) ssw += within[(size_t)h] / g.size[(size_t)h];
  return fromss(sstotal(t), ssw, n, g.k);
}

std::vector<double> gower(const trimat& t) {
  size_t n = (size_t)t.n;
  std::vector<double> G(n * n);
  for (size_t i = 0; i < n; i++) {
    G[i * n + i] = 0;
    const double* row = t.d.data() + rowstart(t.n, (int)i);
    for (size_t j = i + 1; j < n; j++) {
      double v = -0.5 * row[j - i - 1] * row[j - i - 1];
      G[i * n + j] = G[j * n + i] = v;
    }
  }
  std::vector<double> mean(n, 0.0);
  double all = 0;
  for (size_t j = 0; j < n; j++) {
    double s = 0;
    for (size_t i = 0; i < n; i++) s += G[j * n + i];
    mean[j] = s / (double)n;
    all += s;
  }
  all /= (double)n * (double)n;
  for (size_t j = 0; j < n; j++)
    for (size_t i = 0; i < n; i++)
      G[j * n + i] = G[j * n + i] - mean[i] - mean[j] + all;
  return G;
}

std::vector<double> centroiddist(const trimat& t, const grouping& g,
                                 int* negative) {
  /* In the space of every principal axis (imaginary ones with their
   * sign), the squared distance of map i to the centroid of its group of
   * m maps is the mean of its squared distances to the group's maps less
   * half the mean squared distance within the group: read from the table
   * itself, with no n x n matrix. */
  size_t n = (size_t)t.n, k = (size_t)g.k;
  std::vector<double> own(n, 0.0), inner(k, 0.0);
  for (size_t i = 0; i < n; i++) {
    const double* row = t.d.data() + rowstart(t.n, (int)i);
    uint8_t a = g.of[i];
    for (size_t j = i + 1; j < n; j++)
      if (g.of[j] == a) {
        double q = row[j - i - 1] * row[j - i - 1];
        own[i] += q;
        own[j] += q;
        inner[a] += q;
      }
  }
  std::vector<double> z(n);
  *negative = 0;
  for (size_t i = 0; i < n; i++) {
    double m = g.size[g.of[i]];
    double sq = own[i] / m - inner[g.of[i]] / (m * m);
    if (sq < 0) {
      ++*negative;
      sq = 0;
    }
    z[i] = std::sqrt(sq);
  }
  return z;
}

namespace {

void groupsums(const std::vector<double>& z, const grouping& g,
               std::vector<double>* mean) {
  mean->assign((size_t)g.k, 0.0);
  for (size_t i = 0; i < z.size(); i++) (*mean)[g.of[i]] += z[i];
  for (int h = 0; h < g.k; h++)
    if (g.size[(size_t)h]) (*mean)[(size_t)h] /= g.size[(size_t)h];
}

}  // namespace

double onewayf(const std::vector<double>& z, const grouping& g) {
  std::vector<double> mean;
  groupsums(z, g, &mean);
  double all = 0;
  for (double v : z) all += v;
  all /= (double)z.size();
  double ssb = 0, ssw = 0;
  for (size_t i = 0; i < z.size(); i++) {
    double m = mean[g.of[i]];
    ssb += (m - all) * (m - all);
    ssw += (z[i] - m) * (z[i] - m);
  }
  int groups = 0;
  for (int s : g.size) groups += s > 0;
  return (ssb / (groups - 1)) / (ssw / ((double)z.size() - groups));
}

std::vector<double> residuals(const std::vector<double>& z, const grouping& g) {
  std::vector<double> mean;
  groupsums(z, g, &mean);
  std::vector<double> r(z.size());
  for (size_t i = 0; i < z.size(); i++) r[i] = z[i] - mean[g.of[i]];
  return r;
}

std::vector<double> ranks(const std::vector<double>& v, int threads) {
  /* Values sorted beside their places: one pass over memory, where sorting
   * the places by an indirect comparison jumps about the table. */
  struct __attribute__((packed)) at {  // 12 bytes, not 16
    double v;
    uint32_t i;
  };
  std::vector<at> ord(v.size());
  for (size_t i = 0; i < v.size(); i++) ord[i] = {v[i], (uint32_t)i};
  auto before = [](const at& a, const at& b) {
    return a.v != b.v ? a.v < b.v : a.i < b.i;
  };
  /* The order is total (ties go by place), so pieces sorted on threads
   * and merged give the one sorted order whatever the number of pieces.
   * Small tables are not worth the threads. */
  size_t pieces = v.size() < ((size_t)1 << 16) || threads < 2
                      ? 1
                      : (size_t)std::min(threads, 64);
  std::vector<size_t> cut(pieces + 1);
  for (size_t p = 0; p <= pieces; p++) cut[p] = v.size() * p / pieces;
  if (pieces == 1) {
    std::sort(ord.begin(), ord.end(), before);
  } else {
    std::vector<std::thread> ts;
    for (size_t p = 0; p < pieces; p++)
      ts.emplace_back([&, p] {
        std::sort(ord.begin() + (long)cut[p], ord.begin() + (long)cut[p + 1],
                  before);
      });
    for (std::thread& t : ts) t.join();
    /* Neighbouring pieces merged pairwise, the merges of one round side
     * by side, until one piece is left. */
    for (size_t width = 1; width < pieces; width *= 2) {
      ts.clear();
      for (size_t p = 0; p + width < pieces; p += 2 * width) {
        size_t lo = cut[p], mid = cut[p + width],
               hi = cut[std::min(p + 2 * width, pieces)];
        ts.emplace_back([&, lo, mid, hi] {
          std::inplace_merge(ord.begin() + (long)lo, ord.begin() + (long)mid,
                             ord.begin() + (long)hi, before);
        });
      }
      for (std::thread& t : ts) t.join();
    }
  }
  std::vector<double> r(v.size());
  for (size_t i = 0; i < ord.size();) {
    size_t j = i + 1;
    while (j < ord.size() && ord[j].v == ord[i].v) j++;
    double mid = (double)(i + 1 + j) / 2;  // mean of ranks i+1 .. j
    for (size_t q = i; q < j; q++) r[ord[q].i] = mid;
    i = j;
  }
  return r;
}

double anosimr(const std::vector<double>& rank, const grouping& g) {
  double within = 0, nw = 0, total = 0;
  int n = (int)g.of.size();
  size_t at = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++, at++) {
      total += rank[at];
      if (g.of[(size_t)i] == g.of[(size_t)j]) {
        within += rank[at];
        nw++;
      }
    }
  double m = (double)rank.size();
  return ((total - within) / (m - nw) - within / nw) / (m / 2);
}

double pearson(const std::vector<double>& x, const std::vector<double>& y) {
  double mx = 0, my = 0;
  size_t n = x.size();
  for (size_t i = 0; i < n; i++) {
    mx += x[i];
    my += y[i];
  }
  mx /= (double)n;
  my /= (double)n;
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; i++) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

trimat absdiff(const std::vector<double>& v) {
  trimat t;
  t.n = (int)v.size();
  t.d.reserve(v.size() * (v.size() - 1) / 2);
  for (size_t i = 0; i < v.size(); i++)
    for (size_t j = i + 1; j < v.size(); j++)
      t.d.push_back(std::fabs(v[i] - v[j]));
  return t;
}

pcoares pcoa(std::vector<double> G, int n, int axes) {
  pcoares out;
  /* Reduced to tridiagonal form in place (LAPACK's blocked reduction, the
   * step that costs n^3): the Householder vectors stay in G, whose size is
   * the largest of the run, and no copy is made.  G is symmetric, so its
   * rows are its columns. */
  std::vector<double> d((size_t)n), e((size_t)n, 0.0), tau((size_t)n, 0.0);
  LAPACKE_dsytrd(LAPACK_COL_MAJOR, 'L', n, G.data(), n, d.data(), e.data(),
                 tau.data());
  std::vector<double> w = d, f = e;
  LAPACKE_dsterf(n, w.data(), f.data());
  out.eig.assign(w.rbegin(), w.rend());
  int keep = std::min(axes, n);
  out.axes = keep;
  if (keep == 0) return out;
  lapack_int found = 0, nsplit = 0;
  std::vector<double> sel((size_t)n);
  std::vector<lapack_int> iblock((size_t)n), isplit((size_t)n);
  LAPACKE_dstebz('I', 'B', n, 0, 0, n - keep + 1, n, 0, d.data(), e.data(),
                 &found, &nsplit, sel.data(), iblock.data(), isplit.data());
  std::vector<double> V((size_t)n * (size_t)std::max<lapack_int>(found, 1));
  std::vector<lapack_int> fail((size_t)found + 1);
  LAPACKE_dstein(LAPACK_COL_MAJOR, n, d.data(), e.data(), found, sel.data(),
                 iblock.data(), isplit.data(), V.data(), n, fail.data());
  /* The tridiagonal form's vectors turned back into the table's. */
  if (found > 0)
    LAPACKE_dormtr(LAPACK_COL_MAJOR, 'L', 'L', 'N', n, found, G.data(), n,
                   tau.data(), V.data(), n);
  auto at = [&](lapack_int i, lapack_int col) -> double {
    return V[(size_t)col * (size_t)n + (size_t)i];
  };
  out.coord.assign((size_t)n * (size_t)keep, 0.0);
  for (int a = 0; a < keep && a < found; a++) {
    lapack_int col = found - 1 - a;  // dstebz gives them smallest first
    double lam = sel[(size_t)col];
    double s = lam > 0 ? std::sqrt(lam) : 0;
    lapack_int big = 0;
    for (lapack_int i = 1; i < n; i++)
      if (std::fabs(at(i, col)) > std::fabs(at(big, col)) * (1 + 1e-9))
        big = i;
    if (at(big, col) < 0) s = -s;
    for (int i = 0; i < n; i++)
      out.coord[(size_t)a * (size_t)n + (size_t)i] = at(i, col) * s;
  }
  return out;
}

void lapackthreads(int n) {
  /* Looked up rather than linked, so that any LAPACK the system provides
   * will do; only OpenBLAS runs the reduction on several threads. */
  typedef void (*setter)(int);
  if (void* f = dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))
    ((setter)f)(n);
}

std::vector<double> holm(const std::vector<double>& p) {
  size_t m = p.size();
  std::vector<size_t> ord(m);
  std::iota(ord.begin(), ord.end(), 0);
  std::stable_sort(ord.begin(), ord.end(),
                   [&](size_t a, size_t b) { return p[a] < p[b]; });
  std::vector<double> q(m);
  double run = 0;
  for (size_t i = 0; i < m; i++) {
    run = std::max(run, std::min(1.0, (double)(m - i) * p[ord[i]]));
    q[ord[i]] = run;
  }
  return q;
}

std::vector<double> bhadjust(const std::vector<double>& p) {
  size_t m = p.size();
  std::vector<size_t> ord(m);
  std::iota(ord.begin(), ord.end(), 0);
  std::stable_sort(ord.begin(), ord.end(),
                   [&](size_t a, size_t b) { return p[a] > p[b]; });
  std::vector<double> q(m);
  double run = 1;
  for (size_t i = 0; i < m; i++) {
    double rankpos = (double)(m - i);  // rank of ord[i] from the smallest
    run = std::min(run, (double)m / rankpos * p[ord[i]]);
    q[ord[i]] = std::min(1.0, run);
  }
  return q;
}

/* splitmix64: small, fast and the same everywhere. */
rng::rng(uint64_t seed, uint64_t stream)
    : s(seed * 0x9E3779B97F4A7C15ull ^ (stream + 1) * 0xD1B54A32D192ED03ull) {
  next();
}

uint64_t rng::next() {
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint32_t rng::below(uint32_t n) {
  // Lemire's multiply-and-shift with rejection: no bias.
  uint64_t m = (next() >> 32) * n;
  uint32_t low = (uint32_t)m;
  if (low < n) {
    uint32_t floor = (uint32_t)(-n) % n;
    while (low < floor) {
      m = (next() >> 32) * n;
      low = (uint32_t)m;
    }
  }
  return (uint32_t)(m >> 32);
}

namespace {
template <class T>
void fisheryates(rng* r, T* v, int n) {
  for (int i = n - 1; i > 0; i--) std::swap(v[i], v[r->below((uint32_t)i + 1)]);
}
}  // namespace

void shuffle(rng* r, uint8_t* v, int n) { fisheryates(r, v, n); }
void shuffle(rng* r, int* v, int n) { fisheryates(r, v, n); }

permset shuffles(const grouping& g, long count, uint64_t seed,
                 uint64_t stream) {
  permset ps;
  ps.n = (int)g.of.size();
  ps.count = count;
  ps.lab.resize((size_t)count * (size_t)ps.n);
  rng r(seed, stream);
  std::vector<uint8_t> cur = g.of;
  for (long p = 0; p < count; p++) {
    shuffle(&r, cur.data(), ps.n);
    std::copy(cur.begin(), cur.end(), ps.lab.begin() + (ptrdiff_t)p * ps.n);
  }
  return ps;
}

permset everygrouping(const grouping& g) {
  permset ps;
  ps.n = (int)g.of.size();
  std::vector<uint8_t> cur = g.of;
  std::sort(cur.begin(), cur.end());
  do {
    ps.lab.insert(ps.lab.end(), cur.begin(), cur.end());
    ps.count++;
  } while (std::next_permutation(cur.begin(), cur.end()));
  return ps;
}

double groupingcount(const grouping& g, double limit) {
  // n! / prod size!, built up one map at a time as a product of binomials
  double c = 1;
  int placed = 0;
  for (int s : g.size)
    for (int i = 1; i <= s; i++) {
      placed++;
      c = c * placed / i;
      if (c > limit) return limit + 1;
    }
  return std::round(c);
}

double ordercount(int n, double limit) {
  double c = 1;
  for (int i = 2; i <= n; i++) {
    c *= i;
    if (c > limit) return limit + 1;
  }
  return c;
}

namespace {

/* Runs work(first, last) over 0 .. count-1 in blocks of step on threads
 * threads. */
template <class F>
void spread(long count, long step, int threads, F work) {
  long blocks = (count + step - 1) / step;
  if (threads > blocks) threads = (int)std::max(1L, blocks);
  if (threads <= 1) {
    for (long b = 0; b < blocks; b++)
      work(b * step, std::min(count, (b + 1) * step));
    return;
  }
  /* A failure on a worker (no memory for its sums) goes to the caller
   * once every worker has ended. */
  std::vector<std::exception_ptr> failed((size_t)threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      try {
        for (long b = t; b < blocks; b += threads)
          work(b * step, std::min(count, (b + 1) * step));
      } catch (...) {
        failed[(size_t)t] = std::current_exception();
      }
    });
  for (std::thread& th : pool) th.join();
  for (std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

/* How many permutations one sweep of the table serves: the rows of the
 * table are read once for all of them, while the labels of the block stay
 * in the cache. */
const long permblock = 16;

}  // namespace

void permwithin(const trimat& t, const std::vector<double>* rank,
                const permset& ps, const std::vector<int>& size, int threads,
                std::vector<double>* ssw, std::vector<double>* rw) {
  int n = t.n;
  size_t k = size.size();
  ssw->assign((size_t)ps.count, 0.0);
  if (rank) rw->assign((size_t)ps.count, 0.0);
  std::vector<double> wt(k, 0.0);
  for (size_t h = 0; h < k; h++)
    if (size[h]) wt[h] = 1.0 / size[h];
  spread(ps.count, permblock, threads, [&](long first, long last) {
    long np = last - first;
    std::vector<double> sq((size_t)np * k, 0.0);
    std::vector<double> rs((size_t)np, 0.0);
    for (int i = 0; i + 1 < n; i++) {
      const double* dr = t.d.data() + rowstart(n, i);
      const double* rr = rank ? rank->data() + rowstart(n, i) : nullptr;
      int len = n - i - 1;
      for (long p = 0; p < np; p += 4) {
        const uint8_t* lab[4];
        uint8_t a[4];
        for (long q = 0; q < 4; q++) {
          const uint8_t* l = ps.of(first + std::min(p + q, np - 1)) + i;
          a[q] = l[0];
          lab[q] = l + 1;
        }
        double s4[4], r4[4];
        rowsums(dr, rr, lab, a, len, s4, r4);
        for (long q = 0; q < 4 && p + q < np; q++) {
          sq[(size_t)(p + q) * k + a[q]] += s4[q];
          rs[(size_t)(p + q)] += r4[q];
        }
      }
    }
    for (long p = 0; p < np; p++) {
      double s = 0;
      for (size_t h = 0; h < k; h++) s += sq[(size_t)p * k + h] * wt[h];
      (*ssw)[(size_t)(first + p)] = s;
      if (rank) (*rw)[(size_t)(first + p)] = rs[(size_t)p];
    }
  });
}

namespace {

/*
 * Mantel's sums for the orders first..: the order of each permutation
 * turned into w (w[i] = base[o[i]], or o[i] itself without base), then per
 * row i of x the sum of x(i, j) * f(w[i], w[j]) in four lanes, joined as
 * (l0 + l1) + (l2 + l3) and added row after row.  Every way of giving y
 * below goes through it, so they give the same bits for the same values.
 * A block of orders shares each row of x while it is in the cache.
 */
template <class W, class F>
void crossblocks(const trimat& x, const std::vector<int>& orders, long count,
                 int threads, const W* base, F f, std::vector<double>* out) {
  int n = x.n;
  out->assign((size_t)count, 0.0);
  spread(count, permblock, threads, [&](long first, long last) {
    long np = last - first;
    std::vector<W> w((size_t)np * (size_t)n);
    for (long p = 0; p < np; p++) {
      const int* o = orders.data() + (size_t)(first + p) * (size_t)n;
      for (int i = 0; i < n; i++)
        w[(size_t)p * n + i] = base ? base[o[i]] : (W)o[i];
    }
    std::vector<double> acc((size_t)np, 0.0);
    for (int i = 0; i + 1 < n; i++) {
      const double* xr = x.d.data() + rowstart(n, i);
      int len = n - i - 1;
      for (long p = 0; p < np; p++) {
        const W* wp = w.data() + (size_t)p * n;
        W wi = wp[i];
        const W* wr = wp + i + 1;
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        int j = 0;
        for (; j + 4 <= len; j += 4) {
          s0 += xr[j] * f(wi, wr[j]);
          s1 += xr[j + 1] * f(wi, wr[j + 1]);
          s2 += xr[j + 2] * f(wi, wr[j + 2]);
          s3 += xr[j + 3] * f(wi, wr[j + 3]);
        }
        for (; j < len; j++) s0 += xr[j] * f(wi, wr[j]);
        acc[(size_t)p] += (s0 + s1) + (s2 + s3);
      }
    }
    for (long p = 0; p < np; p++) (*out)[(size_t)(first + p)] = acc[(size_t)p];
  });
}

/* y as a full table in T: a float table holds ranks exactly (a multiple
 * of 1/2 below 2^23) in half the memory, and gives the same products. */
template <class T>
void crossfull(const trimat& x, const T* yfull, const std::vector<int>& orders,
               long count, int threads, std::vector<double>* out) {
  size_t n = (size_t)x.n;
  crossblocks(
      x, orders, count, threads, (const int*)nullptr,
      [&](int a, int b) { return (double)yfull[(size_t)a * n + (size_t)b]; },
      out);
}

}  // namespace

void permcross(const trimat& x, const std::vector<double>& yfull,
               const std::vector<double>* vals, const std::vector<int>& orders,
               long count, int threads, std::vector<double>* out) {
  if (vals)
    crossblocks(
        x, orders, count, threads, vals->data(),
        [](double a, double b) { return std::fabs(a - b); }, out);
  else
    crossfull(x, yfull.data(), orders, count, threads, out);
}

std::vector<double> fperm(const std::vector<double>& ssw, double sst, int n,
                          int k) {
  std::vector<double> f(ssw.size());
  for (size_t p = 0; p < ssw.size(); p++) f[p] = fromss(sst, ssw[p], n, k).f;
  return f;
}

std::vector<double> anosimperm(const std::vector<double>& rw, const grouping& g,
                               size_t m) {
  double M = (double)m, total = M * (M + 1) / 2, nw = 0;
  for (int s : g.size) nw += (double)s * (s - 1) / 2;
  std::vector<double> r(rw.size());
  for (size_t p = 0; p < rw.size(); p++)
    r[p] = ((total - rw[p]) / (M - nw) - rw[p] / nw) / (M / 2);
  return r;
}

std::vector<double> dispperm(const std::vector<double>& res, const grouping& g,
                             const permset& ps) {
  std::vector<double> f((size_t)ps.count);
  grouping pg = g;
  for (long p = 0; p < ps.count; p++) {
    std::copy(ps.of(p), ps.of(p) + ps.n, pg.of.begin());
    f[(size_t)p] = onewayf(res, pg);
  }
  return f;
}

std::vector<double> mantelperm(const trimat& x, const trimat& y,
                               const std::vector<double>* vals, bool absolute,
                               const std::vector<int>& orders, long count,
                               int threads) {
  int n = x.n;
  std::vector<double> cross;
  /* y depends on the two maps' values only: with few distinct values it
   * is a small table of value codes, which stays in the cache. */
  std::vector<double> distinct;
  if (vals) {
    distinct = *vals;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()),
                   distinct.end());
  }
  if (vals && (int)distinct.size() <= grp_mantelcodes) {
    size_t D = distinct.size();
    std::vector<int> code((size_t)n);
    for (int i = 0; i < n; i++)
      code[(size_t)i] = (int)(std::lower_bound(distinct.begin(), distinct.end(),
                                               (*vals)[(size_t)i]) -
                              distinct.begin());
    std::vector<double> T(D * D, 0.0);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        size_t a = (size_t)code[(size_t)i], b = (size_t)code[(size_t)j];
        T[a * D + b] = T[b * D + a] = at(y, i, j);
      }
    crossblocks(
        x, orders, count, threads, code.data(),
        [&](int a, int b) { return T[(size_t)a * D + (size_t)b]; }, &cross);
  } else if (vals && absolute) {
    crossblocks(
        x, orders, count, threads, vals->data(),
        [](double a, double b) { return std::fabs(a - b); }, &cross);
  } else {
    bool exact = true;  // every value of y is a float
    for (double v : y.d) exact = exact && (double)(float)v == v;
    auto table = [&](auto zero) {
      std::vector<decltype(zero)> full((size_t)n * (size_t)n, zero);
      for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
          full[(size_t)i * n + j] = full[(size_t)j * n + i] =
              (decltype(zero))at(y, i, j);
      crossfull(x, full.data(), orders, count, threads, &cross);
    };
    if (exact)
      table(0.0f);
    else
      table(0.0);
  }
  double mx = 0, my = 0, sxx = 0, syy = 0, mm = (double)x.d.size();
  for (size_t q = 0; q < x.d.size(); q++) {
    mx += x.d[q];
    my += y.d[q];
  }
  mx /= mm;
  my /= mm;
  for (size_t q = 0; q < x.d.size(); q++) {
    sxx += (x.d[q] - mx) * (x.d[q] - mx);
    syy += (y.d[q] - my) * (y.d[q] - my);
  }
  double scale = std::sqrt(sxx * syy);
  for (double& c : cross) c = (c - mm * mx * my) / scale;
  return cross;
}

std::vector<int> everyorder(int n, long* count) {
  std::vector<int> orders, o((size_t)n);
  std::iota(o.begin(), o.end(), 0);
  *count = 0;
  do {
    orders.insert(orders.end(), o.begin(), o.end());
    ++*count;
  } while (std::next_permutation(o.begin(), o.end()));
  return orders;
}

std::vector<int> randomorders(int n, long count, uint64_t seed,
                              uint64_t stream) {
  std::vector<int> orders((size_t)count * (size_t)n), o((size_t)n);
  rng r(seed, stream);
  std::iota(o.begin(), o.end(), 0);
  for (long p = 0; p < count; p++) {
    shuffle(&r, o.data(), n);
    std::copy(o.begin(), o.end(), orders.begin() + (ptrdiff_t)p * n);
  }
  return orders;
}

double pvalue(const std::vector<double>& perm, double observed, bool all) {
  /* No statistic (a table of equal distances has no F): no p either. */
  if (std::isnan(observed)) return observed;
  long hits = 0;
  for (double v : perm) hits += v >= observed - permeps;
  if (all) return (double)hits / (double)perm.size();
  return (double)(hits + 1) / (double)(perm.size() + 1);
}

double residualpall(const std::vector<double>& perm, double observed,
                    const grouping& g, const permset& ps) {
  if (std::isnan(observed)) return observed;
  long double hits = 0, same = 0, orders = 1, each = 1;
  for (long p = 0; p < ps.count; p++) {
    bool hit = perm[(size_t)p] >= observed - permeps;
    hits += hit;
    if (hit && std::equal(g.of.begin(), g.of.end(), ps.of(p))) same = 1;
  }
  for (int i = 2; i <= ps.n; i++) orders *= i;
  for (int s : g.size)
    for (int i = 2; i <= s; i++) each *= i;
  return (double)((each * hits - same + 1) / orders);
}

