// Properties of the group tests that hold on any table: invariance under
// relabelling and reordering, the permutation sweeps against the direct
// computation, p-values on planted and on random groupings, principal
// coordinates of Euclidean points, the adjustments against R's p.adjust;
// the square table against the packed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "defaults.h"
#include "stats.h"
#include "sweep.h"

namespace {

trimat randomtable(int n, std::mt19937* r) {
  std::uniform_real_distribution<double> u(0.05, 1);
  trimat t;
  t.n = n;
  for (int q = 0; q < n * (n - 1) / 2; q++)
    t.d.push_back(std::round(u(*r) * 100) / 100);
  return t;
}

grouping randomgroups(int n, int k, std::mt19937* r) {
  grouping g;
  g.k = k;
  for (int i = 0; i < n; i++) g.of.push_back((uint8_t)(i < k ? i : (*r)() % k));
  std::shuffle(g.of.begin(), g.of.end(), *r);
  countgroups(&g);
  return g;
}

/* Maps of group g lie near one another: distances within groups from
 * 0.1 to 0.3, between groups from 0.5 to 0.9. */
trimat planted(const grouping& g, std::mt19937* r) {
  std::uniform_real_distribution<double> u(0, 1);
  trimat t;
  t.n = (int)g.of.size();
  for (int i = 0; i < t.n; i++)
    for (int j = i + 1; j < t.n; j++)
      t.d.push_back(g.of[(size_t)i] == g.of[(size_t)j] ? 0.1 + 0.2 * u(*r)
                                                       : 0.5 + 0.4 * u(*r));
  return t;
}

TEST(Stats, FAndR2DoNotDependOnNamesOrOrder) {
  std::mt19937 r(11);
  for (int n : {5, 12, 31}) {
    trimat t = randomtable(n, &r);
    grouping g = randomgroups(n, 3, &r);
    anova a = permanova(t, g);
    // the groups renamed: 0 -> 2, 1 -> 0, 2 -> 1
    grouping h = g;
    for (uint8_t& l : h.of) l = (uint8_t)((l + 2) % 3);
    countgroups(&h);
    anova b = permanova(t, h);
    EXPECT_NEAR(a.f, b.f, 1e-12 * a.f);
    EXPECT_NEAR(a.r2, b.r2, 1e-12);
    // the maps in another order, the table and the groups alike
    std::vector<int> o((size_t)n);
    std::iota(o.begin(), o.end(), 0);
    std::shuffle(o.begin(), o.end(), r);
    trimat u;
    u.n = n;
    grouping k = g;
    for (int i = 0; i < n; i++) {
      k.of[(size_t)i] = g.of[(size_t)o[(size_t)i]];
      for (int j = i + 1; j < n; j++)
        u.d.push_back(at(t, o[(size_t)i], o[(size_t)j]));
    }
    anova c = permanova(u, k);
    EXPECT_NEAR(a.f, c.f, 1e-12 * a.f);
    EXPECT_NEAR(a.r2, c.r2, 1e-12);
    EXPECT_NEAR(anosimr(ranks(t.d), g), anosimr(ranks(u.d), k), 1e-12);
  }
}

/* The sweep over blocks of permutations gives, for each one, what the
 * direct computation gives for its grouping, whatever the number of
 * threads; sizes that leave every remainder of the unrolled loops. */
TEST(Stats, SweepMatchesTheDirectSums) {
  std::mt19937 r(5);
  for (int n : {3, 4, 5, 6, 7, 9, 18, 37}) {
    trimat t = randomtable(n, &r);
    grouping g = randomgroups(n, 2 + n % 3, &r);
    permset ps = shuffles(g, 40, 9, 0);
    std::vector<double> rank = ranks(t.d), ssw1, rw1, ssw2, rw2;
    permwithin(t, &rank, ps, g.size, 1, &ssw1, &rw1);
    permwithin(t, &rank, ps, g.size, 5, &ssw2, &rw2);
    EXPECT_EQ(ssw1, ssw2);
    EXPECT_EQ(rw1, rw2);
    double sst = sstotal(t);
    std::vector<double> rs = anosimperm(rw1, g, rank.size());
    for (long p = 0; p < ps.count; p++) {
      grouping pg = g;
      std::copy(ps.of(p), ps.of(p) + n, pg.of.begin());
      anova a = permanova(t, pg);
      EXPECT_NEAR(a.ssr, ssw1[(size_t)p], 1e-12 * sst) << "n " << n;
      EXPECT_NEAR(anosimr(rank, pg), rs[(size_t)p], 1e-12);
    }
  }
}

TEST(Stats, EveryGroupingOnceAndTheirCount) {
  grouping g;
  g.k = 3;
  g.of = {2, 0, 1, 0, 2, 0};
  countgroups(&g);
  permset ps = everygrouping(g);
  EXPECT_EQ(ps.count, 60);  // 6! / (3! 2! 1!)
  EXPECT_EQ(groupingcount(g, 1e6), 60);
  std::vector<std::vector<uint8_t>> seen;
  for (long p = 0; p < ps.count; p++) seen.emplace_back(ps.of(p), ps.of(p) + 6);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(groupingcount(g, 59), 60);  // past the limit: limit + 1
  EXPECT_EQ(ordercount(9, 1e6), 362880);
  EXPECT_GT(ordercount(10, 1e6), 1e6);
}

TEST(Stats, PlantedGroupsAreFound) {
  std::mt19937 r(3);
  for (int k : {2, 3, 5}) {
    grouping g = randomgroups(30, k, &r);
    trimat t = planted(g, &r);
    permset ps = shuffles(g, 999, 1, 0);
    std::vector<double> rank = ranks(t.d), ssw, rw;
    permwithin(t, &rank, ps, g.size, 2, &ssw, &rw);
    anova a = permanova(t, g);
    EXPECT_LE(pvalue(fperm(ssw, a.sst, t.n, k), a.f, false), 0.01) << k;
    EXPECT_LE(pvalue(anosimperm(rw, g, rank.size()), anosimr(rank, g), false),
              0.01);
  }
}

/* On a table without structure the p of a random grouping is uniform:
 * 200 groupings, Kolmogorov-Smirnov distance below its 0.1% point. */
TEST(Stats, RandomGroupingsGiveUniformP) {
  std::mt19937 r(17);
  trimat t = randomtable(24, &r);
  std::vector<double> ps, pr, rank = ranks(t.d);
  for (int run = 0; run < 200; run++) {
    grouping g = randomgroups(24, 3, &r);
    permset perms = shuffles(g, 199, (uint64_t)run + 1, 0);
    std::vector<double> ssw, rw;
    permwithin(t, &rank, perms, g.size, 1, &ssw, &rw);
    anova a = permanova(t, g);
    ps.push_back(pvalue(fperm(ssw, a.sst, t.n, 3), a.f, false));
    pr.push_back(
        pvalue(anosimperm(rw, g, rank.size()), anosimr(rank, g), false));
  }
  for (std::vector<double>* v : {&ps, &pr}) {
    std::sort(v->begin(), v->end());
    double dmax = 0;
    for (size_t i = 0; i < v->size(); i++) {
      double lo = (double)i / v->size(), hi = (double)(i + 1) / v->size();
      dmax = std::max({dmax, std::fabs((*v)[i] - lo), std::fabs((*v)[i] - hi)});
    }
    EXPECT_LT(dmax, 1.95 / std::sqrt(200.0));
  }
}

/* Points of a 3-dimensional space: three positive axes whose coordinates
 * give the distances back, the other eigenvalues zero. */
TEST(Stats, PrincipalCoordinatesOfEuclideanPoints) {
  std::mt19937 r(8);
  std::normal_distribution<double> z(0, 1);
  int n = 15;
  std::vector<std::array<double, 3>> pt((size_t)n);
  for (auto& p : pt) p = {3 * z(r), 2 * z(r), z(r)};
  trimat t;
  t.n = n;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double s = 0;
      for (int c = 0; c < 3; c++)
        s += (pt[(size_t)i][(size_t)c] - pt[(size_t)j][(size_t)c]) *
             (pt[(size_t)i][(size_t)c] - pt[(size_t)j][(size_t)c]);
      t.d.push_back(std::sqrt(s));
    }
  pcoares pc = pcoa(gower(t), n, 3);
  ASSERT_EQ(pc.eig.size(), (size_t)n);
  EXPECT_GT(pc.eig[2], 0);
  for (size_t e = 3; e < pc.eig.size(); e++)
    EXPECT_NEAR(pc.eig[e], 0, 1e-9 * pc.eig[0]);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double s = 0;
      for (int a = 0; a < 3; a++) {
        double dd = pc.coord[(size_t)a * n + i] - pc.coord[(size_t)a * n + j];
        s += dd * dd;
      }
      EXPECT_NEAR(std::sqrt(s), at(t, i, j), 1e-9);
    }
  for (int a = 0; a < 3; a++) {  // each axis's largest component is positive
    double big = 0;
    for (int i = 0; i < n; i++)
      if (std::fabs(pc.coord[(size_t)a * n + i]) > std::fabs(big))
        big = pc.coord[(size_t)a * n + i];
    EXPECT_GT(big, 0);
  }
}

TEST(Stats, TiesShareTheirMeanRank) {
  EXPECT_EQ(ranks({0.3, 0.1, 0.3, 0.2, 0.3}),
            (std::vector<double>{4, 1, 4, 2, 4}));
  EXPECT_EQ(ranks({1, 1}), (std::vector<double>{1.5, 1.5}));
}

/* The sort shared among threads gives the ranks of the sort on one, on
 * tables large enough to be shared, with runs of ties across the pieces. */
TEST(Stats, RanksOnThreadsAreTheRanksOnOne) {
  std::mt19937 rng(5);
  for (size_t size : {(size_t)70000, (size_t)200003}) {
    std::vector<double> v(size);
    for (double& x : v) x = (double)(rng() % 500) / 100;  // many ties
    std::vector<double> one = ranks(v);
    for (int threads : {2, 3, 7, 15})
      EXPECT_EQ(ranks(v, threads), one) << size << " on " << threads;
  }
}

TEST(Stats, AdjustmentsAsRDoesThem) {
  std::vector<double> p = {0.01, 0.04, 0.03, 0.2, 0.04, 0.5, 0.001};
  std::vector<double> h = {0.06, 0.16, 0.15, 0.4, 0.16, 0.5, 0.007};
  std::vector<double> b = {0.035, 0.056, 0.056, 0.23333333333333336,
                           0.056, 0.5,   0.007};
  std::vector<double> gh = holm(p), gb = bhadjust(p);
  for (size_t i = 0; i < p.size(); i++) {
    EXPECT_NEAR(h[i], gh[i], 1e-15) << i;
    EXPECT_NEAR(b[i], gb[i], 1e-15) << i;
  }
}

TEST(Stats, ShufflesDependOnSeedAndStreamOnly) {
  grouping g;
  g.k = 2;
  g.of = {0, 0, 0, 1, 1, 1, 1};
  countgroups(&g);
  permset a = shuffles(g, 50, 4, 0), b = shuffles(g, 50, 4, 0),
          c = shuffles(g, 50, 5, 0), d = shuffles(g, 50, 4, 1);
  EXPECT_EQ(a.lab, b.lab);
  EXPECT_NE(a.lab, c.lab);
  EXPECT_NE(a.lab, d.lab);
  for (long p = 0; p < a.count; p++)  // each a permutation of the labels
    EXPECT_EQ(std::count(a.of(p), a.of(p) + 7, 1), 4);
}

}  // namespace

namespace {

/* The vector loop and the plain one give the same bits, for every length
 * (all remainders of the four lanes) and with and without ranks. */
TEST(Sweep, VectorLoopGivesThePlainLoopsBits) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 r(4);
  std::uniform_real_distribution<double> u(0, 1);
  for (int len : {0, 1, 2, 3, 4, 5, 7, 8, 13, 64, 101}) {
    std::vector<double> d((size_t)len), rk((size_t)len);
    std::vector<uint8_t> l[4];
    for (int j = 0; j < len; j++) {
      d[(size_t)j] = u(r);
      rk[(size_t)j] = (double)(r() % 1000) / 2;
    }
    const uint8_t* lab[4];
    uint8_t a[4] = {0, 1, 2, 1};
    for (int q = 0; q < 4; q++) {
      for (int j = 0; j < len; j++) l[q].push_back((uint8_t)(r() % 3));
      lab[q] = l[q].data();
    }
    for (const double* rr :
         {(const double*)rk.data(), (const double*)nullptr}) {
      double s1[4], r1[4], s2[4], r2[4];
      rowsums_scalar(d.data(), rr, lab, a, len, s1, r1);
      rowsums_avx2(d.data(), rr, lab, a, len, s2, r2);
      for (int q = 0; q < 4; q++) {
        EXPECT_EQ(s1[q], s2[q]) << len;
        if (rr) {
          EXPECT_EQ(r1[q], r2[q]) << len;
        }
      }
    }
  }
}

}  // namespace

namespace {

/* Mantel's permuted statistics are the same bits whichever way y is read:
 * a table of every pair, the computed |a - b|, or the table of value
 * codes (few distinct values, as ages in years). */
TEST(Stats, MantelWaysAgreeToTheBit) {
  std::mt19937 r(6);
  for (int distinct : {5, 1000}) {
    int n = 23;
    trimat x = randomtable(n, &r);
    std::vector<double> v;
    for (int i = 0; i < n; i++) v.push_back((double)(r() % distinct) / 4);
    trimat y = absdiff(v), ry{n, ranks(y.d)};
    std::vector<int> orders = randomorders(n, 37, 3, 0);
    std::vector<double> full, computed, coded;
    permcross(x, std::vector<double>(), &v, orders, 37, 1, &computed);
    std::vector<double> yfull((size_t)n * n, 0.0);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) yfull[(size_t)i * n + j] = at(y, i, j);
    permcross(x, yfull, nullptr, orders, 37, 3, &full);
    EXPECT_EQ(full, computed);
    std::vector<double> a = mantelperm(x, y, &v, true, orders, 37, 2);
    std::vector<double> b = mantelperm(x, y, nullptr, false, orders, 37, 1);
    EXPECT_EQ(a, b) << distinct;
    std::vector<double> c = mantelperm(x, ry, &v, false, orders, 37, 4);
    std::vector<double> d = mantelperm(x, ry, nullptr, false, orders, 37, 1);
    EXPECT_EQ(c, d) << distinct;
    for (size_t q = 0; q < c.size(); q++) EXPECT_LE(std::fabs(c[q]), 1 + 1e-12);
    /* the column's own codes, without a table of its pairs: the same
     * bits */
    double rr = 0;
    std::vector<double> e;
    for (bool ranked : {false, true}) {
      ASSERT_TRUE(mantelcolumn(x, v, ranked, orders, 37, 3, &rr, &e));
      const trimat& yy = ranked ? ry : y;
      EXPECT_EQ(rr, pearson(x, yy));
      EXPECT_EQ(e, ranked ? c : a) << distinct;
    }
  }
  /* a column of one value but two maps: no pair of other codes; and ties
   * of differences between code pairs (1-0 and 2-1) */
  for (std::vector<double> v : {std::vector<double>{0, 1, 2, 2, 1, 0, 5, 3},
                                std::vector<double>{4, 4, 4, 4, 4, 4, 4, 9}}) {
    int n = (int)v.size();
    trimat x = randomtable(n, &r), y = absdiff(v), ry{n, ranks(y.d)};
    std::vector<int> orders = randomorders(n, 11, 1, 0);
    double rr = 0;
    std::vector<double> e;
    ASSERT_TRUE(mantelcolumn(x, v, true, orders, 11, 1, &rr, &e));
    EXPECT_EQ(rr, pearson(x, ry));
    EXPECT_EQ(e, mantelperm(x, ry, &v, false, orders, 11, 1));
    ASSERT_TRUE(mantelcolumn(x, v, false, orders, 0, 1, &rr, &e));
    EXPECT_EQ(rr, pearson(x, y));
    EXPECT_TRUE(e.empty());
  }
  /* a column of more values than codes: no answer */
  int n = grp_mantelcodes + 1;
  trimat x = randomtable(n, &r);
  std::vector<double> v((size_t)n), e;
  std::iota(v.begin(), v.end(), 0.0);
  double rr = 0;
  EXPECT_FALSE(mantelcolumn(x, v, false, {}, 0, 1, &rr, &e));
}

}  // namespace

namespace {

/* A statistic that is not a number (every distance equal: no F, no r)
 * has no p, however many permutations reach it. */
TEST(Stats, NoStatisticNoP) {
  std::vector<double> perm = {1, 2, std::nan("")};
  EXPECT_TRUE(std::isnan(pvalue(perm, std::nan(""), false)));
  EXPECT_TRUE(std::isnan(pvalue(perm, std::nan(""), true)));
  EXPECT_DOUBLE_EQ(pvalue(perm, 1.5, false), 0.5);  // 2 and itself of 4
  EXPECT_DOUBLE_EQ(pvalue(perm, 1.5, true), 1.0 / 3);
}


// The square table that holds a run's distances, their ranks and the
// centred matrix in one block: every statistic read from it against the
// same statistic of the packed table, to the bit; the ranks of the value
// table and of the sorted copy against a plain sort; the ordination's
// reduction leaving the pairs alone.
/* A packed table of n maps; with decimals > 0 the values are rounded to
 * that many decimals (many ties), else all distinct. */
trimat packed(int n, int decimals, std::mt19937* r) {
  std::uniform_real_distribution<double> u(0.01, 1);
  trimat t;
  t.n = n;
  double scale = std::pow(10.0, decimals);
  for (int q = 0; q < n * (n - 1) / 2; q++)
    t.d.push_back(decimals > 0 ? std::round(u(*r) * scale) / scale : u(*r));
  return t;
}

/* The same pairs in a square table. */
trimat square(const trimat& p) {
  trimat s;
  EXPECT_TRUE(makesquare(&s, p.n));
  for (int i = 0; i + 1 < p.n; i++)
    std::copy(row(p, i), row(p, i) + (p.n - i - 1),
              s.sq.get() + (size_t)(p.n - 1 - i) * (size_t)p.n);
  return s;
}


/* Equal to the bit, NaN (a group of one has no mean) included. */
bool samebits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

/* Ranks by the book: the places sorted by value, ties given the mean of
 * their places. */
std::vector<double> plainranks(const std::vector<double>& v) {
  std::vector<size_t> o(v.size());
  std::iota(o.begin(), o.end(), 0);
  std::stable_sort(o.begin(), o.end(),
                   [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> r(v.size());
  for (size_t i = 0; i < o.size();) {
    size_t j = i;
    while (j < o.size() && v[o[j]] == v[o[i]]) j++;
    for (size_t q = i; q < j; q++) r[o[q]] = (double)(i + 1 + j) / 2;
    i = j;
  }
  return r;
}

/* Every row of the square table is the packed table's row, and every
 * statistic that reads the rows gives the same bits from both. */
TEST(Square, RowsAndStatisticsAreThePackedOnes) {
  std::mt19937 r(21);
  for (int n : {2, 3, 5, 8, 17, 40}) {
    trimat p = packed(n, n % 2 ? 4 : 0, &r), s = square(p);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) ASSERT_EQ(at(p, i, j), at(s, i, j));
    grouping g = randomgroups(n, n > 2 ? 2 + n % 3 : 2, &r);
    EXPECT_EQ(sstotal(p), sstotal(s));
    anova a = permanova(p, g), b = permanova(s, g);
    EXPECT_EQ(a.ssr, b.ssr);
    EXPECT_TRUE(samebits({a.f}, {b.f})) << n;
    EXPECT_TRUE(samebits(groupmeans(p, g), groupmeans(s, g)));
    int na = 0, nb = 0;
    EXPECT_EQ(centroiddist(p, g, &na), centroiddist(s, g, &nb));
    EXPECT_EQ(na, nb);
    EXPECT_EQ(gower(p), gower(s));
    EXPECT_TRUE(samebits({pearson(p.d, p.d)}, {pearson(s, s)}));
  }
}

/* The ranks of the value table (few distinct values) and of the sorted
 * copy (more than grp_rankvalues) are the plain sort's, for any number of
 * threads, also when they replace the values; 0 and -0 are one value. */
TEST(Square, RanksAreThoseOfAPlainSort) {
  std::mt19937 r(4);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> ties(300000), distinct(grp_rankvalues + 150000);
  for (double& x : ties) x = std::round(u(r) * 1000) / 1000;
  for (double& x : distinct) x = u(r);
  distinct[5] = distinct[70] = distinct[123456];  // a tie among them
  // many distinct values and long runs of ties across the pieces
  std::vector<double> mixed(distinct.begin(), distinct.end());
  for (size_t q = 0; q < mixed.size(); q += 5) mixed[q] = 0.5;
  for (size_t q = 3; q < mixed.size(); q += 101) mixed[q] = distinct[7];
  for (const std::vector<double>* v : {&ties, &distinct, &mixed}) {
    std::vector<double> want = plainranks(*v);
    for (int threads : {1, 2, 5, 15}) {
      EXPECT_EQ(ranks(*v, threads), want) << v->size() << " on " << threads;
      std::vector<double> in = *v;
      rankinplace(&in, threads);
      EXPECT_EQ(in, want) << v->size() << " in place on " << threads;
    }
  }
  EXPECT_EQ(ranks({0.0, -0.0, 1, -0.0}), (std::vector<double>{2, 2, 4, 2}));
}

/* The ranks in the square table's scratch are those of the packed table,
 * and so are ANOSIM's R and the permutation sweep that reads them. */
TEST(Square, RanksInTheScratchGiveTheSameTests) {
  std::mt19937 r(9);
  // 4 decimals (the value table), all distinct and more than
  // grp_rankvalues pairs (the sorted copy), and small tables
  for (auto nd : {std::make_pair(60, 4), std::make_pair(33, 0),
                  std::make_pair(740, 0), std::make_pair(900, 2)}) {
    int n = nd.first;
    trimat p = packed(n, nd.second, &r), s = square(p);
    std::vector<double> rank = ranks(p.d);
    for (int threads : {1, 4}) {
      scratchranks(&s, threads);
      for (int i = 0; i + 1 < n; i++)
        ASSERT_TRUE(std::equal(rankrow(s, i), rankrow(s, i) + (n - i - 1),
                               rank.begin() + (long)rowstart(n, i)))
            << n << " row " << i << " on " << threads;
    }
    grouping g = randomgroups(n, 3, &r);
    EXPECT_EQ(anosimr(rank, g), anosimr(s, g));
    if (n > 100) continue;
    permset ps = shuffles(g, 23, 3, 0);
    std::vector<double> ssw1, rw1, ssw2, rw2;
    permwithin(p, &rank, ps, g.size, 1, &ssw1, &rw1);
    permwithinranked(s, ps, g.size, 3, &ssw2, &rw2);
    EXPECT_EQ(ssw1, ssw2);
    EXPECT_EQ(rw1, rw2);
  }
}

/* The tests of a pair of groups read through a subtable give what a
 * packed copy of the pair's maps gives, to the bit. */
TEST(Square, SubtableIsThePackedCopy) {
  std::mt19937 r(13);
  for (int n : {6, 19, 45}) {
    trimat s = square(packed(n, 3, &r));
    grouping g = randomgroups(n, 3, &r);
    subtable sub;
    sub.t = &s;
    trimat copy;
    grouping sg;
    sg.k = 2;
    for (int i = 0; i < n; i++)
      if (g.of[(size_t)i] != 1) {
        sub.who.push_back(i);
        sg.of.push_back(g.of[(size_t)i] == 0 ? 0 : 1);
      }
    copy.n = (int)sub.who.size();
    for (size_t x = 0; x < sub.who.size(); x++)
      for (size_t y = x + 1; y < sub.who.size(); y++)
        copy.d.push_back(at(s, sub.who[x], sub.who[y]));
    countgroups(&sg);
    anova a = permanova(copy, sg), b = permanova(sub, sg);
    EXPECT_EQ(a.sst, b.sst);
    EXPECT_EQ(a.ssr, b.ssr);
    permset ps = shuffles(sg, 150, 2, 1);
    std::vector<double> w1, unused, w2;
    permwithin(copy, nullptr, ps, sg.size, 1, &w1, &unused);
    permwithin(sub, ps, sg.size, 4, &w2);
    EXPECT_EQ(w1, w2) << n;
  }
}

/* The ordination from the scratch is the one from the full matrix, bit
 * for bit, and the decomposition leaves the pairs (the other triangle)
 * as they were. */
TEST(Square, OrdinationLeavesThePairsAlone) {
  std::mt19937 r(30);
  for (int n : {3, 10, 70, 200}) {
    trimat p = packed(n, 4, &r), s = square(p);
    scratchranks(&s, 2);  // the scratch holds something before
    gowerscratch(&s);
    std::vector<double> G = gower(p);
    for (int j = 0; j < n; j++)
      for (int i = j; i < n; i++)
        ASSERT_EQ(s.sq[(size_t)j * n + i], G[(size_t)j * n + i]);
    pcoares a = pcoa(G, n, 3), b = pcoascratch(&s, 3);
    EXPECT_EQ(a.eig, b.eig);
    EXPECT_EQ(a.coord, b.coord);
    for (int i = 0; i + 1 < n; i++)
      ASSERT_TRUE(std::equal(row(s, i), row(s, i) + (n - i - 1),
                             row(p, i)))
          << n << " row " << i;
  }
}

}  // namespace
