// The square table that holds a run's distances, their ranks and the
// centred matrix in one block: every statistic read from it against the
// same statistic of the packed table, to the bit; the ranks of the value
// table and of the sorted copy against a plain sort; the ordination's
// reduction leaving the pairs alone; the reader filling the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>

#include "defaults.h"
#include "input.h"
#include "stats.h"

namespace {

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

grouping groups(int n, int k, std::mt19937* r) {
  grouping g;
  g.k = k;
  for (int i = 0; i < n; i++) g.of.push_back((uint8_t)(i < k ? i : (*r)() % k));
  std::shuffle(g.of.begin(), g.of.end(), *r);
  countgroups(&g);
  return g;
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
    grouping g = groups(n, n > 2 ? 2 + n % 3 : 2, &r);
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
      EXPECT_EQ(rankof(s, threads).d, rank);
    }
    grouping g = groups(n, 3, &r);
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
    grouping g = groups(n, 3, &r);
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

/* The distance lines read into the square table: each value at its pair,
 * for the smallest tables too (two maps never end the first row). */
TEST(Square, ReaderFillsTheTable) {
  for (int n : {2, 3, 4, 9}) {
    std::string text;
    std::vector<double> want;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        double v = (double)(i * 31 + j * 7 % 13) / 100;
        want.push_back(v);
        char line[80];
        std::snprintf(line, sizeof line, "DR(m%d, m%d) = %.2f\n", i, j, v);
        text += line;
      }
    FILE* f = fmemopen(&text[0], text.size(), "r");
    ASSERT_NE(f, nullptr);
    distinput in = readdists(f, "lines");
    std::fclose(f);
    ASSERT_EQ(in.t.n, n);
    ASSERT_TRUE(in.t.sq);
    EXPECT_TRUE(in.t.d.empty());
    ASSERT_EQ(in.ids.size(), (size_t)n);
    EXPECT_EQ(in.ids[(size_t)n - 1], "m" + std::to_string(n - 1));
    size_t q = 0;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++, q++) EXPECT_EQ(at(in.t, j, i), want[q]);
  }
}

}  // namespace
