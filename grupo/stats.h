// The group tests on a table of distances: the partition of the sum of
// squares (PERMANOVA), the homogeneity of dispersions, ANOSIM, Mantel's
// test and principal coordinates, with the permutations that give their
// p-values.
#ifndef GRUPO_STATS_H
#define GRUPO_STATS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/*
 * The pairs of n maps, row by row: row i holds (i, i+1), ..., (i, n-1), as
 * mapgap prints the pairs.  Packed (sq null), the rows follow one another
 * in d.  Square, they live in the n x n column-major matrix sq, row i in
 * column n-1-i from its top (its strict upper triangle), and the lower
 * triangle with the diagonal is scratch: first the ranks of the pairs,
 * row i's in column i below the diagonal, then the doubly centred matrix
 * of the principal coordinates, which LAPACK reads from the lower
 * triangle alone.  The square form holds everything large that a run
 * needs in one block.
 */
struct trimat {
  int n = 0;
  std::vector<double> d;
  std::unique_ptr<double[]> sq = nullptr;
  /* Set, row i is at top + i * step: the pairs of sq, or (a view, sq
   * null) the ranks in another trimat's scratch. */
  double* top = nullptr;
  ptrdiff_t step = 0;
};

/* Where row i's pairs (i, i+1), ... begin in a packed trimat.d. */
inline size_t rowstart(int n, int i) {
  return (size_t)i * (size_t)(2 * n - i - 1) / 2;
}
/* Row i's pairs, in either form. */
inline const double* row(const trimat& t, int i) {
  if (t.top) return t.top + (ptrdiff_t)i * t.step;
  return t.d.data() + rowstart(t.n, i);
}
inline double at(const trimat& t, int i, int j) {
  if (i == j) return 0;
  if (i > j) std::swap(i, j);
  return row(t, i)[j - i - 1];
}
/* The ranks of row i's pairs in a square trimat's scratch. */
inline double* rankrow(const trimat& t, int i) {
  return t.sq.get() + (size_t)i * (size_t)t.n + (size_t)i + 1;
}
/* The ranks in a square trimat's scratch as a table of their own, which
 * lives as long as t and its scratch hold them. */
inline trimat rankview(const trimat& t) {
  trimat v;
  v.n = t.n;
  v.top = t.sq.get() + 1;
  v.step = (ptrdiff_t)t.n + 1;
  return v;
}

/* Makes t a square trimat of n maps, its matrix not yet written; false
 * when there is no memory for it. */
bool makesquare(trimat* t, int n);

/* The group of every map, 0 .. k-1, and the size of each group. */
struct grouping {
  int k = 0;
  std::vector<uint8_t> of;  // of[i]: group of map i
  std::vector<int> size;    // size[g]
};

/* The most groups a grouping may have (a label is one byte). */
const int groupmost = 255;

/* The sizes of a grouping's groups from its labels. */
void countgroups(grouping* g);

/* Mean distances between groups g and h (g == h: within; NaN when a group
 * of one has no pair), as a k x k table, row-major. */
std::vector<double> groupmeans(const trimat& t, const grouping& g);

/* The partition of the sum of squares for one grouping. */
struct anova {
  int dfg = 0, dfr = 0;     // degrees of freedom: groups, residual
  double ssg = 0, ssr = 0;  // sums of squares: groups, residual
  double sst = 0;           // total
  double r2 = 0, f = 0;
};

/* sum over i<j of d^2 / n and the within-group part, and from them the
 * table. */
double sstotal(const trimat& t);
anova permanova(const trimat& t, const grouping& g);
anova fromss(double sst, double ssw, int n, int k);

/* The doubly centred matrix G = -1/2 J D^2 J, n x n, column-major. */
std::vector<double> gower(const trimat& t);
/* The same matrix's lower triangle and diagonal (the values gower() gives
 * there) in a square trimat's scratch; its ranks are lost. */
void gowerscratch(trimat* t);

/* Each map's distance to its group's centroid in the principal-coordinate
 * space of all axes (the axes of negative eigenvalues taken as
 * imaginary), from the table; *negative counts the maps whose squared
 * distance came out negative (taken as 0). */
std::vector<double> centroiddist(const trimat& t, const grouping& g,
                                 int* negative);

/* One-way analysis of variance of z by the groups: F, and the residual of
 * every value from its group's mean. */
double onewayf(const std::vector<double>& z, const grouping& g);
std::vector<double> residuals(const std::vector<double>& z, const grouping& g);

/* The ranks of the values, from 1, ties given their mean rank; the work
 * shared among up to threads threads (the ranks are the same for any
 * number). */
std::vector<double> ranks(const std::vector<double>& v, int threads = 1);
/* The same ranks in place of the values. */
void rankinplace(std::vector<double>* v, int threads = 1);
/* The same ranks of a square trimat's pairs into its scratch (rankrow). */
void scratchranks(trimat* t, int threads = 1);

/* ANOSIM's R from the ranks of the distances and the grouping. */
double anosimr(const std::vector<double>& rank, const grouping& g);
/* The same from the ranks in a square trimat's scratch. */
double anosimr(const trimat& t, const grouping& g);

/* Pearson's correlation of two vectors of the same length. */
double pearson(const std::vector<double>& x, const std::vector<double>& y);
/* The same over the pairs of two tables of one size, row by row. */
double pearson(const trimat& x, const trimat& y);

/* The absolute differences |v[i] - v[j]| for i<j, in trimat order. */
trimat absdiff(const std::vector<double>& v);

/* Principal coordinates: every eigenvalue of G, largest first, and the
 * coordinates of the first axes (column-major, n per axis), each axis
 * scaled by the root of its eigenvalue and its sign fixed so that its
 * largest component (the first of equals) is positive. */
struct pcoares {
  std::vector<double> eig;
  int axes = 0;
  std::vector<double> coord;
};
pcoares pcoa(std::vector<double> G, int n, int axes);
/* The same from a square trimat whose scratch gowerscratch() filled; the
 * decomposition uses the scratch and leaves the pairs as they were. */
pcoares pcoascratch(trimat* t, int axes);

/* The threads the linear algebra library may use for the ordination, when
 * it is one that can be told (OpenBLAS); with another, nothing. */
void lapackthreads(int n);

/* Holm's and Benjamini-Hochberg's adjusted p-values, as R's p.adjust. */
std::vector<double> holm(const std::vector<double>& p);
std::vector<double> bhadjust(const std::vector<double>& p);

/* The random numbers of the permutations: one stream per (seed, stream),
 * the same on every machine. */
struct rng {
  uint64_t s;
  rng(uint64_t seed, uint64_t stream);
  uint64_t next();
  uint32_t below(uint32_t n);  // uniform in 0 .. n-1
};
void shuffle(rng* r, uint8_t* v, int n);
void shuffle(rng* r, int* v, int n);

/* The permutations of one test: count label vectors of n maps, one after
 * the other. */
struct permset {
  int n = 0;
  long count = 0;
  std::vector<uint8_t> lab;  // count * n
  const uint8_t* of(long p) const { return lab.data() + (size_t)p * (size_t)n; }
};

/* count random shuffles of g's labels, or (all) every distinct label vector
 * once, in lexicographic order. */
permset shuffles(const grouping& g, long count, uint64_t seed, uint64_t stream);
permset everygrouping(const grouping& g);

/* The number of distinct label vectors of g, or of the orders of n maps;
 * both stop counting above limit and return limit + 1. */
double groupingcount(const grouping& g, double limit);
double ordercount(int n, double limit);

/*
 * For every permutation p: the within-group sum of squares of the
 * grouping it gives (sum over groups of the within pairs' d^2 divided by
 * the group's size) in ssw[p], and, when rank is not null, the sum of the
 * ranks of the within pairs in rw[p].  threads threads share the
 * permutations; every value is computed alike whatever their number.
 */
void permwithin(const trimat& t, const std::vector<double>* rank,
                const permset& ps, const std::vector<int>& size, int threads,
                std::vector<double>* ssw, std::vector<double>* rw);
/* The same with the ranks in a square trimat's scratch. */
void permwithinranked(const trimat& t, const permset& ps,
                      const std::vector<int>& size, int threads,
                      std::vector<double>* ssw, std::vector<double>* rw);

/* The maps who (ascending) of t, as a table of their own whose rows are
 * gathered from t as they are read: the same values, in the same order,
 * as a packed copy, without its memory. */
struct subtable {
  const trimat* t = nullptr;
  std::vector<int> who;
};
anova permanova(const subtable& s, const grouping& g);
void permwithin(const subtable& s, const permset& ps,
                const std::vector<int>& size, int threads,
                std::vector<double>* ssw);

/* Mantel's statistic for every order of the maps: sum over i<j of
 * x(i,j) * y(o(i),o(j)), with y given as a full n x n matrix (row-major),
 * or, when vals is not null, as |vals[a] - vals[b]| (yfull unused). */
void permcross(const trimat& x, const std::vector<double>& yfull,
               const std::vector<double>* vals, const std::vector<int>& orders,
               long count, int threads, std::vector<double>* out);

/* The permuted statistics from the sweeps above: F from each within sum
 * of squares, ANOSIM's R from each within sum of ranks (m distances),
 * the dispersion F of the residuals res under each permutation, and
 * Mantel's r between x and y under each order.  vals, when not null, is
 * the column whose pairs of values alone give y (absolute: y is
 * absdiff(vals)); the sweep then reads y from a small table of value
 * codes, or computes |vals[a] - vals[b]| as it goes, instead of a table of
 * every pair.  Every way gives the same bits. */
std::vector<double> fperm(const std::vector<double>& ssw, double sst, int n,
                          int k);
std::vector<double> anosimperm(const std::vector<double>& rw, const grouping& g,
                               size_t m);
std::vector<double> dispperm(const std::vector<double>& res, const grouping& g,
                             const permset& ps);
std::vector<double> mantelperm(const trimat& x, const trimat& y,
                               const std::vector<double>* vals, bool absolute,
                               const std::vector<int>& orders, long count,
                               int threads);

/* Mantel's r between x and y = absdiff(v) (ranked: the ranks of y) into
 * *r, and with count orders its permuted values into perm, for a column
 * of at most grp_mantelcodes distinct values, without a table of y's
 * pairs: y, and its ranks, come from a table of the values' codes.  The
 * bits are those of pearson() and mantelperm() of the table.  False, and
 * nothing computed, for a column of more values. */
bool mantelcolumn(const trimat& x, const std::vector<double>& v, bool ranked,
                  const std::vector<int>& orders, long count, int threads,
                  double* r, std::vector<double>* perm);

/* Every order of 0 .. n-1, in lexicographic order, one after the other;
 * count random orders of stream. */
std::vector<int> everyorder(int n, long* count);
std::vector<int> randomorders(int n, long count, uint64_t seed,
                              uint64_t stream);

/* The share of the permuted statistics at least as large as the observed
 * one (less a tolerance for rounding): with random permutations (hits + 1)
 * / (count + 1), with every permutation (the observed one among them)
 * hits / count. */
double pvalue(const std::vector<double>& perm, double observed, bool all);

/* The exact p of the dispersion test from every grouping: the residuals
 * are permuted over the n! orders of the maps, each grouping standing for
 * the prod size! orders that give it, and the observed F stands in for
 * the order that leaves every residual where it was (whose own F is 0). */
double residualpall(const std::vector<double>& perm, double observed,
                    const grouping& g, const permset& ps);

/* The tolerance of pvalue, the same as the established packages use. */
const double permeps = 1.4901161193847656e-08;

#endif
