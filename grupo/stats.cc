// The group tests on a table of distances.
#include "stats.h"
#include "defaults.h"
#include "sweep.h"

#include <algorithm>
#include <dlfcn.h>
#include <exception>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <thread>

#include <lapacke.h>

bool makesquare(trimat* t, int n) {
  /* Not value-initialized: the pages of the matrix are taken only as the
   * pairs, the ranks and the centred matrix are written. */
  size_t cells = (size_t)n * (size_t)n;
  t->sq.reset(new (std::nothrow) double[cells > 0 ? cells : 1]);
  if (!t->sq) return false;
  t->n = n;
  t->top = t->sq.get() + (n > 0 ? (size_t)(n - 1) * (size_t)n : 0);
  t->step = -(ptrdiff_t)n;
  std::vector<double>().swap(t->d);
  return true;
}

void countgroups(grouping* g) {
  g->size.assign((size_t)g->k, 0);
  for (uint8_t l : g->of) g->size[l]++;
}

std::vector<double> groupmeans(const trimat& t, const grouping& g) {
  size_t k = (size_t)g.k;
  std::vector<double> sum(k * k, 0.0);
  int n = t.n;
  for (int i = 0; i < n; i++) {
    const double* r = row(t, i);
    size_t a = g.of[(size_t)i];
    for (int j = i + 1; j < n; j++) {
      size_t b = g.of[(size_t)j];
      sum[a * k + b] += r[j - i - 1];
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
  for (int i = 0; i + 1 < t.n; i++) {
    const double* r = row(t, i);
    for (int j = 0; j < t.n - i - 1; j++) s += r[j] * r[j];
  }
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
    const double* r = row(t, i);
    uint8_t a = g.of[(size_t)i];
    for (int j = i + 1; j < n; j++)
      if (g.of[(size_t)j] == a) within[a] += r[j - i - 1] * r[j - i - 1];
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
    const double* r = row(t, (int)i);
    for (size_t j = i + 1; j < n; j++) {
      double v = -0.5 * r[j - i - 1] * r[j - i - 1];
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

void gowerscratch(trimat* t) {
  /* The values and the order of every sum are gower()'s: the column sums
   * take their terms i = 0 .. n-1 in turn (the diagonal's 0 among them),
   * each term -1/2 d^2 computed alike, so the matrix comes out the same
   * to the bit. */
  size_t n = (size_t)t->n;
  std::vector<double> mean(n, 0.0);
  for (size_t i = 0; i < n; i++) {
    const double* r = row(*t, (int)i);
    mean[i] += 0.0;
    for (size_t j = i + 1; j < n; j++) {
      double v = -0.5 * r[j - i - 1] * r[j - i - 1];
      mean[i] += v;
      mean[j] += v;
    }
  }
  double all = 0;
  for (size_t j = 0; j < n; j++) {
    all += mean[j];
    mean[j] = mean[j] / (double)n;
  }
  all /= (double)n * (double)n;
  double* G = t->sq.get();
  for (size_t j = 0; j < n; j++) {
    const double* r = row(*t, (int)j);
    double* col = G + j * n;
    col[j] = 0.0 - mean[j] - mean[j] + all;
    for (size_t i = j + 1; i < n; i++) {
      double v = -0.5 * r[i - j - 1] * r[i - j - 1];
      col[i] = v - mean[i] - mean[j] + all;
    }
  }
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
    const double* r = row(t, (int)i);
    uint8_t a = g.of[i];
    for (size_t j = i + 1; j < n; j++)
      if (g.of[j] == a) {
        double q = r[j - i - 1] * r[j - i - 1];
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

/* A stretch of values and where their ranks go. */
struct span {
  const double* v;
  double* r;
  size_t len;
};

/* The values' bits as the key of a table of values: 0 and -0 are one
 * value, as they are to the comparisons of a sort. */
uint64_t keyof(double v) {
  if (v == 0) v = 0;
  uint64_t k;
  std::memcpy(&k, &v, sizeof k);
  return k;
}

/* The distinct values of the spans, by open addressing on their bits: a
 * count for each, then their mean rank.  No value has the bits of the
 * empty slot's key: it is a NaN that no comparison would rank anyway. */
struct valuetable {
  static constexpr uint64_t empty = ~0ull;
  int bits = 0;
  size_t used = 0;
  std::vector<uint64_t> key;
  std::vector<double> val;
  size_t slot(uint64_t k) const {
    size_t mask = ((size_t)1 << bits) - 1;
    size_t s = (size_t)((k * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (key[s] != k && key[s] != empty) s = (s + 1) & mask;
    return s;
  }
  void resize(int b) {
    std::vector<uint64_t> ok;
    std::vector<double> ov;
    ok.swap(key);
    ov.swap(val);
    bits = b;
    key.assign((size_t)1 << b, empty);
    val.assign((size_t)1 << b, 0.0);
    for (size_t q = 0; q < ok.size(); q++)
      if (ok[q] != empty) {
        size_t s = slot(ok[q]);
        key[s] = ok[q];
        val[s] = ov[q];
      }
  }
};

/* Counts the values of the spans into t; false as soon as there are more
 * than most distinct ones (or one is that NaN). */
bool countvalues(const std::vector<span>& sp, size_t most, valuetable* t) {
  t->resize(10);
  for (const span& s : sp)
    for (size_t q = 0; q < s.len; q++) {
      uint64_t k = keyof(s.v[q]);
      if (k == valuetable::empty) return false;
      size_t at = t->slot(k);
      if (t->key[at] == k) {
        t->val[at] += 1;
        continue;
      }
      if (++t->used > most) return false;
      t->key[at] = k;
      t->val[at] = 1;
      if (2 * t->used > t->key.size()) t->resize(t->bits + 1);
    }
  return true;
}

/* Runs work(s) for every span s, the spans cut in about equal shares of
 * their values among the threads. */
template <class F>
void eachspan(const std::vector<span>& sp, int threads, F work) {
  size_t total = 0;
  for (const span& s : sp) total += s.len;
  if (threads < 2 || total < ((size_t)1 << 16) || sp.size() < 2) {
    for (const span& s : sp) work(s);
    return;
  }
  int parts = std::min(threads, (int)sp.size());
  std::vector<size_t> from((size_t)parts + 1, sp.size());
  size_t seen = 0;
  int part = 0;
  for (size_t q = 0; q < sp.size(); q++) {
    while (part < parts && seen >= total * (size_t)part / (size_t)parts)
      from[(size_t)part++] = q;
    seen += sp[q].len;
  }
  spread(parts, 1, threads, [&](long first, long) {
    for (size_t q = from[(size_t)first]; q < from[(size_t)first + 1]; q++)
      work(sp[q]);
  });
}

/*
 * The ranks of all the spans' values, from 1, ties given their mean rank,
 * written to each span's r.  With few distinct values (those of a table
 * that mapgap prints, with 4 decimals, are at most 10,001 in [0, 1]) they
 * are counted in a table of values, each given its mean rank, and every
 * rank is written in one pass, with no copy of the values.  With many, a
 * sorted copy: sorted in pieces on the threads, a value's rank is the sum
 * over the pieces of the values below it and of those equal to it.  A
 * rank is (lo + 1 + hi) / 2 for the lo values below and the hi - lo equal,
 * in whole numbers, so both ways and any number of threads give the same.
 */
const int sortpieces = 4;

/*
 * A sorted piece of values b..e and, for buckets of equal width over its
 * range, where each bucket's values begin: a value's place is searched
 * for in its bucket alone (a few values, one or two cache lines) rather
 * than over the whole piece.  The bucket of a value never decreases as the
 * value grows (each step of its arithmetic is monotone), so the values
 * below v are those before v's bucket and those below it in it.
 */
struct sortedpiece {
  const double* b = nullptr;
  const double* e = nullptr;
  double low = 0, scale = 0;
  std::vector<size_t> start;  // buckets + 1 entries
  sortedpiece() = default;
  sortedpiece(const double* from, const double* to) : b(from), e(to) {
    size_t len = (size_t)(e - b), buckets = std::max<size_t>(1, len / 16);
    if (len > 0 && std::isfinite(e[-1] - b[0]) && e[-1] > b[0]) {
      low = b[0];
      scale = (double)buckets / (e[-1] - b[0]);
    } else {
      buckets = 1;
    }
    start.assign(buckets + 1, len);
    size_t next = 0;
    for (size_t q = 0; q < len; q++)
      for (size_t k = bucket(b[q]); next <= k; next++) start[next] = q;
  }
  size_t bucket(double v) const {
    size_t last = start.size() - 2;
    if (!(v > low)) return 0;
    double x = (v - low) * scale;
    return x < (double)last ? (size_t)x : last;
  }
  const double* lowerbound(double v) const {
    size_t k = bucket(v);
    return std::lower_bound(b + start[k], b + start[k + 1], v);
  }
};

void rankspans(const std::vector<span>& sp, int threads) {
  valuetable t;
  if (countvalues(sp, grp_rankvalues, &t)) {
    std::vector<std::pair<double, size_t>> dv;
    for (size_t q = 0; q < t.key.size(); q++)
      if (t.key[q] != valuetable::empty) {
        double v;
        std::memcpy(&v, &t.key[q], sizeof v);
        dv.emplace_back(v, q);
      }
    std::sort(dv.begin(), dv.end());
    size_t lo = 0;
    for (const auto& x : dv) {
      size_t hi = lo + (size_t)t.val[x.second];
      t.val[x.second] = (double)(lo + 1 + hi) / 2;
      lo = hi;
    }
    eachspan(sp, threads, [&](const span& s) {
      for (size_t q = 0; q < s.len; q++)
        s.r[q] = t.val[t.slot(keyof(s.v[q]))];
    });
    return;
  }
  t = valuetable();
  size_t total = 0;
  for (const span& s : sp) total += s.len;
  std::vector<double> all;
  all.reserve(total);
  for (const span& s : sp) all.insert(all.end(), s.v, s.v + s.len);
  /* Small tables are not worth the threads; every piece costs each value
   * a search, so a few pieces, the searches on every thread. */
  size_t pieces = total < ((size_t)1 << 16) || threads < 2
                      ? 1
                      : (size_t)std::min(threads, sortpieces);
  std::vector<size_t> cut(pieces + 1);
  for (size_t p = 0; p <= pieces; p++) cut[p] = total * p / pieces;
  std::vector<sortedpiece> piece(pieces);
  spread((long)pieces, 1, threads, [&](long p, long) {
    double* b = all.data() + cut[(size_t)p];
    double* e = all.data() + cut[(size_t)p + 1];
    std::sort(b, e);
    piece[(size_t)p] = sortedpiece(b, e);
  });
  eachspan(sp, threads, [&](const span& s) {
    for (size_t q = 0; q < s.len; q++) {
      double v = s.v[q];
      size_t lo = 0, hi = 0;
      for (const sortedpiece& p : piece) {
        const double* l = p.lowerbound(v);
        lo += (size_t)(l - p.b);
        /* the values equal to v from l on: few, so searched for from l
         * in steps that double */
        size_t w = 1, left = (size_t)(p.e - l);
        while (w <= left && l[w - 1] == v) w *= 2;
        hi += (size_t)(std::upper_bound(l + w / 2, l + std::min(w, left), v) -
                       p.b);
      }
      s.r[q] = (double)(lo + 1 + hi) / 2;
    }
  });
}

/* The rows of a table as spans, their ranks going to out(i). */
template <class F>
std::vector<span> rowspans(const trimat& t, F out) {
  std::vector<span> sp;
  for (int i = 0; i + 1 < t.n; i++)
    sp.push_back({row(t, i), out(i), (size_t)(t.n - i - 1)});
  return sp;
}

}  // namespace

namespace {

/* The ranks of v into r (which may be v itself: each rank is written
 * where its value was read, after every value was counted or copied). */
void rankinto(const std::vector<double>& v, double* r, int threads) {
  /* In stretches, so that the threads can share them. */
  const size_t stretch = (size_t)1 << 14;
  std::vector<span> sp;
  for (size_t q = 0; q < v.size(); q += stretch)
    sp.push_back({v.data() + q, r + q, std::min(stretch, v.size() - q)});
  rankspans(sp, threads);
}

}  // namespace

std::vector<double> ranks(const std::vector<double>& v, int threads) {
  std::vector<double> r(v.size());
  rankinto(v, r.data(), threads);
  return r;
}

void rankinplace(std::vector<double>* v, int threads) {
  rankinto(*v, v->data(), threads);
}

void scratchranks(trimat* t, int threads) {
  rankspans(rowspans(*t, [&](int i) { return rankrow(*t, i); }), threads);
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

double anosimr(const trimat& t, const grouping& g) {
  double within = 0, nw = 0, total = 0;
  int n = t.n;
  for (int i = 0; i < n; i++) {
    const double* r = i + 1 < n ? rankrow(t, i) : nullptr;
    for (int j = i + 1; j < n; j++) {
      total += r[j - i - 1];
      if (g.of[(size_t)i] == g.of[(size_t)j]) {
        within += r[j - i - 1];
        nw++;
      }
    }
  }
  double m = (double)n * (double)(n - 1) / 2;
  return ((total - within) / (m - nw) - within / nw) / (m / 2);
}

double pearson(const trimat& x, const trimat& y) {
  /* pearson() of the packed pairs, term by term in the same order. */
  int n = x.n;
  double mx = 0, my = 0, m = (double)n * (double)(n - 1) / 2;
  for (int i = 0; i + 1 < n; i++) {
    const double* a = row(x, i);
    const double* b = row(y, i);
    for (int j = 0; j < n - i - 1; j++) {
      mx += a[j];
      my += b[j];
    }
  }
  mx /= m;
  my /= m;
  double sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i + 1 < n; i++) {
    const double* a = row(x, i);
    const double* b = row(y, i);
    for (int j = 0; j < n - i - 1; j++) {
      sxy += (a[j] - mx) * (b[j] - my);
      sxx += (a[j] - mx) * (a[j] - mx);
      syy += (b[j] - my) * (b[j] - my);
    }
  }
  return sxy / std::sqrt(sxx * syy);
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

namespace {

/* The principal coordinates from the lower triangle and diagonal of the
 * centred matrix G (n x n, column-major), which they overwrite; the strict
 * upper triangle is neither read nor written (LAPACK's 'L'). */
pcoares pcoaof(double* G, int n, int axes) {
  pcoares out;
  /* Reduced to tridiagonal form in place (LAPACK's blocked reduction, the
   * step that costs n^3): the Householder vectors stay in G, whose size is
   * the largest of the run, and no copy is made. */
  std::vector<double> d((size_t)n), e((size_t)n, 0.0), tau((size_t)n, 0.0);
  LAPACKE_dsytrd(LAPACK_COL_MAJOR, 'L', n, G, n, d.data(), e.data(),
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
    LAPACKE_dormtr(LAPACK_COL_MAJOR, 'L', 'L', 'N', n, found, G, n,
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

}  // namespace

pcoares pcoa(std::vector<double> G, int n, int axes) {
  return pcoaof(G.data(), n, axes);
}

pcoares pcoascratch(trimat* t, int axes) {
  return pcoaof(t->sq.get(), t->n, axes);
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

/* How many permutations one sweep of the table serves: the rows of the
 * table are read once for all of them, while the labels of the block stay
 * in the cache. */
const long permblock = 16;

}  // namespace

namespace {

/* permwithin() over the rows that rowsof(i, buf) gives: the distances of
 * row i, and its ranks or null (buf: room for a row, where a row may be
 * gathered). */
template <class R>
void sweepwithin(int n, R rowsof, bool ranked, const permset& ps,
                 const std::vector<int>& size, int threads,
                 std::vector<double>* ssw, std::vector<double>* rw,
                 long block = permblock) {
  size_t k = size.size();
  ssw->assign((size_t)ps.count, 0.0);
  if (ranked) rw->assign((size_t)ps.count, 0.0);
  std::vector<double> wt(k, 0.0);
  for (size_t h = 0; h < k; h++)
    if (size[h]) wt[h] = 1.0 / size[h];
  spread(ps.count, block, threads, [&](long first, long last) {
    long np = last - first;
    std::vector<double> sq((size_t)np * k, 0.0);
    std::vector<double> rs((size_t)np, 0.0);
    std::vector<double> buf((size_t)n);
    for (int i = 0; i + 1 < n; i++) {
      std::pair<const double*, const double*> dr = rowsof(i, buf.data());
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
        rowsums(dr.first, dr.second, lab, a, len, s4, r4);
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
      if (ranked) (*rw)[(size_t)(first + p)] = rs[(size_t)p];
    }
  });
}

/* How many permutations one sweep of a subtable serves: each of its rows
 * is gathered once a sweep, so more than permblock. */
const long subblock = 64;

/* Row x of the maps s.who, gathered from their table into buf. */
const double* subrow(const subtable& s, int x, double* buf) {
  int i = s.who[(size_t)x];
  const double* r = row(*s.t, i);
  int m = (int)s.who.size();
  for (int y = x + 1; y < m; y++) buf[y - x - 1] = r[s.who[(size_t)y] - i - 1];
  return buf;
}

}  // namespace

void permwithin(const trimat& t, const std::vector<double>* rank,
                const permset& ps, const std::vector<int>& size, int threads,
                std::vector<double>* ssw, std::vector<double>* rw) {
  int n = t.n;
  sweepwithin(
      n,
      [&](int i, double*) {
        return std::make_pair(row(t, i),
                              rank ? rank->data() + rowstart(n, i) : nullptr);
      },
      rank != nullptr, ps, size, threads, ssw, rw);
}

void permwithinranked(const trimat& t, const permset& ps,
                      const std::vector<int>& size, int threads,
                      std::vector<double>* ssw, std::vector<double>* rw) {
  sweepwithin(
      t.n,
      [&](int i, double*) {
        return std::make_pair(row(t, i), (const double*)rankrow(t, i));
      },
      true, ps, size, threads, ssw, rw);
}

void permwithin(const subtable& s, const permset& ps,
                const std::vector<int>& size, int threads,
                std::vector<double>* ssw) {
  sweepwithin(
      (int)s.who.size(),
      [&](int x, double* buf) {
        return std::make_pair(subrow(s, x, buf), (const double*)nullptr);
      },
      false, ps, size, threads, ssw, nullptr, subblock);
}

anova permanova(const subtable& s, const grouping& g) {
  /* permanova() and sstotal() of the packed copy, term by term. */
  int n = (int)s.who.size();
  std::vector<double> within((size_t)g.k, 0.0), buf((size_t)n);
  double total = 0;
  for (int x = 0; x + 1 < n; x++) {
    const double* r = subrow(s, x, buf.data());
    uint8_t a = g.of[(size_t)x];
    for (int y = x + 1; y < n; y++)
      if (g.of[(size_t)y] == a) within[a] += r[y - x - 1] * r[y - x - 1];
    for (int y = 0; y < n - x - 1; y++) total += r[y] * r[y];
  }
  double ssw = 0;
  for (int h = 0; h < g.k; h++)
    if (g.size[(size_t)h]) ssw += within[(size_t)h] / g.size[(size_t)h];
  return fromss(total / n, ssw, n, g.k);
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
      const double* xr = row(x, i);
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
    for (int i = 0; i + 1 < n; i++)
      for (int j = 0; j < n - i - 1; j++)
        exact = exact && (double)(float)row(y, i)[j] == row(y, i)[j];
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
  double mx = 0, my = 0, sxx = 0, syy = 0;
  double mm = (double)n * (double)(n - 1) / 2;
  for (int i = 0; i + 1 < n; i++)
    for (int j = 0; j < n - i - 1; j++) {
      mx += row(x, i)[j];
      my += row(y, i)[j];
    }
  mx /= mm;
  my /= mm;
  for (int i = 0; i + 1 < n; i++)
    for (int j = 0; j < n - i - 1; j++) {
      double a = row(x, i)[j], b = row(y, i)[j];
      sxx += (a - mx) * (a - mx);
      syy += (b - my) * (b - my);
    }
  double scale = std::sqrt(sxx * syy);
  for (double& c : cross) c = (c - mm * mx * my) / scale;
  return cross;
}

bool mantelcolumn(const trimat& x, const std::vector<double>& v, bool ranked,
                  const std::vector<int>& orders, long count, int threads,
                  double* r, std::vector<double>* perm) {
  std::vector<double> distinct = v;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if ((int)distinct.size() > grp_mantelcodes) return false;
  int n = x.n;
  size_t D = distinct.size();
  std::vector<int> code((size_t)n);
  std::vector<double> many(D, 0.0);  // maps of each code
  for (int i = 0; i < n; i++) {
    code[(size_t)i] = (int)(std::lower_bound(distinct.begin(), distinct.end(),
                                             v[(size_t)i]) -
                            distinct.begin());
    many[(size_t)code[(size_t)i]] += 1;
  }
  /* y of two codes, as absdiff() gives it for two maps that hold them;
   * the code pairs no two maps hold stay 0, as in mantelperm(). */
  auto pairs = [&](size_t a, size_t b) {
    return a == b ? many[a] * (many[a] - 1) / 2 : many[a] * many[b];
  };
  std::vector<double> T(D * D, 0.0);
  for (size_t a = 0; a < D; a++)
    for (size_t b = 0; b < D; b++)
      if (pairs(a, b) > 0) T[a * D + b] = std::fabs(distinct[a] - distinct[b]);
  if (ranked) {
    /* The ranks of the differences over every pair, from the number of
     * pairs of each code pair: (lo + 1 + hi) / 2 as ranks() counts them. */
    std::vector<std::pair<double, double>> vc;  // value, pairs
    for (size_t a = 0; a < D; a++)
      for (size_t b = a; b < D; b++)
        if (pairs(a, b) > 0) vc.emplace_back(T[a * D + b], pairs(a, b));
    std::sort(vc.begin(), vc.end());
    std::vector<std::pair<double, double>> rankof;  // value, rank
    double lo = 0;
    for (size_t q = 0; q < vc.size();) {
      double hi = lo;
      size_t e = q;
      for (; e < vc.size() && vc[e].first == vc[q].first; e++) hi += vc[e].second;
      rankof.emplace_back(vc[q].first, (lo + 1 + hi) / 2);
      lo = hi;
      q = e;
    }
    for (size_t a = 0; a < D; a++)
      for (size_t b = 0; b < D; b++)
        if (pairs(a, b) > 0)
          T[a * D + b] =
              std::lower_bound(rankof.begin(), rankof.end(),
                               std::make_pair(T[a * D + b], -1.0))->second;
  }
  auto y = [&](int i, int j) {
    return T[(size_t)code[(size_t)i] * D + (size_t)code[(size_t)j]];
  };
  /* pearson() and mantelperm()'s sums over the pairs, term by term. */
  double mm = (double)n * (double)(n - 1) / 2, mx = 0, my = 0;
  for (int i = 0; i + 1 < n; i++) {
    const double* xr = row(x, i);
    for (int j = i + 1; j < n; j++) {
      mx += xr[j - i - 1];
      my += y(i, j);
    }
  }
  mx /= mm;
  my /= mm;
  double sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i + 1 < n; i++) {
    const double* xr = row(x, i);
    for (int j = i + 1; j < n; j++) {
      double a = xr[j - i - 1], b = y(i, j);
      sxy += (a - mx) * (b - my);
      sxx += (a - mx) * (a - mx);
      syy += (b - my) * (b - my);
    }
  }
  *r = sxy / std::sqrt(sxx * syy);
  perm->clear();
  if (count) {
    crossblocks(
        x, orders, count, threads, code.data(),
        [&](int a, int b) { return T[(size_t)a * D + (size_t)b]; }, perm);
    double scale = std::sqrt(sxx * syy);
    for (double& c : *perm) c = (c - mm * mx * my) / scale;
  }
  return true;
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

