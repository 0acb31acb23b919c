#include "cluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

tritable table(int m, const std::vector<double>& upper) {
  tritable t;
  t.m = m;
  t.d = upper;
  return t;
}

std::vector<merge> run(int m, const std::vector<double>& upper, linkage lk) {
  tritable t = table(m, upper);
  return cluster(t, lk);
}

/* Four maps A B C D: (A,B) 1, (A,C) 2, (A,D) 4, (B,C) 10, (B,D) 5,
 * (C,D) 4.75.  After (A,B) joins at 1, the nearest of AB, C and D is
 * AB-C for single linkage (min 2), C-D for complete (4.75 against the
 * maxima 10 and 5) and AB-D for average (4.5 against 6 and 4.75): three
 * different trees. */
const std::vector<double> four = {1, 2, 4, 10, 5, 4.75};
const std::vector<const char*> fourids = {"A", "B", "C", "D"};

struct handcase {
  linkage lk;
  std::vector<merge> merges;
  const char* newick;
};

TEST(Cluster, FourMapsGiveThreeTrees) {
  const handcase cases[] = {
      {lk_single,
       {{0, 1, 1, 2}, {0, 2, 2, 3}, {0, 3, 4, 4}},
       "(((A:1.0000,B:1.0000):1.0000,C:2.0000):2.0000,D:4.0000);\n"},
      {lk_complete,
       {{0, 1, 1, 2}, {2, 3, 4.75, 2}, {0, 2, 10, 4}},
       "((A:1.0000,B:1.0000):9.0000,(C:4.7500,D:4.7500):5.2500);\n"},
      /* (2 * 6 + 1 * 4.75) / 3 for ABD against C. */
      {lk_average,
       {{0, 1, 1, 2}, {0, 3, 4.5, 3}, {0, 2, 16.75 / 3, 4}},
       "(((A:1.0000,B:1.0000):3.5000,D:4.5000):1.0833,C:5.5833);\n"},
  };
  for (const handcase& c : cases) {
    SCOPED_TRACE(linkagetext(c.lk));
    std::vector<merge> got = run(4, four, c.lk);
    ASSERT_EQ(got.size(), c.merges.size());
    for (size_t s = 0; s < got.size(); s++) {
      EXPECT_EQ(got[s].a, c.merges[s].a) << "step " << s + 1;
      EXPECT_EQ(got[s].b, c.merges[s].b) << "step " << s + 1;
      EXPECT_EQ(got[s].h, c.merges[s].h) << "step " << s + 1;
      EXPECT_EQ(got[s].size, c.merges[s].size) << "step " << s + 1;
    }
    EXPECT_EQ(newick(fourids, got), c.newick);
  }
}

TEST(Cluster, TiesGoToTheSmallestFirstThenSecondPosition) {
  struct tiecase {
    const char* what;
    int m;
    std::vector<double> upper;
    linkage lk;
    std::vector<std::pair<int, int>> pairs;
  };
  const tiecase cases[] = {
      /* Every distance equal: (0,1), then the merged 0 with 2, then 3. */
      {"all equal",
       4,
       {0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
       lk_average,
       {{0, 1}, {0, 2}, {0, 3}}},
      /* (0,3) and (1,2) tie at 1: the smaller first position wins over
       * the smaller second one. */
      {"smallest a before smallest b",
       4,
       {3, 4, 1, 1, 5, 6},
       lk_average,
       {{0, 3}, {1, 2}, {0, 1}}},
      /* (1,2) and (1,3) tie at 1: the smaller second position. */
      {"same a, smallest b",
       4,
       {7, 8, 9, 1, 1, 2},
       lk_complete,
       {{1, 2}, {1, 3}, {0, 1}}},
      /* After (0,1) joins at 1, single linkage lowers d(0,3) from 4 to 2,
       * equal to the untouched (2,3): the smaller first position wins. */
      {"tie made by a merge",
       4,
       {1, 5, 4, 5, 2, 2},
       lk_single,
       {{0, 1}, {0, 3}, {0, 2}}},
      /* A zero distance between the last two maps against a later tie. */
      {"zeros",
       5,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
       lk_single,
       {{3, 4}, {0, 1}, {0, 2}, {0, 3}}},
  };
  for (const tiecase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<merge> got = run(c.m, c.upper, c.lk);
    ASSERT_EQ(got.size(), c.pairs.size());
    for (size_t s = 0; s < got.size(); s++) {
      EXPECT_EQ(got[s].a, c.pairs[s].first) << "step " << s + 1;
      EXPECT_EQ(got[s].b, c.pairs[s].second) << "step " << s + 1;
    }
  }
}

/*
 * The straightforward method, kept apart from the one under test: the
 * whole square table, and at each step a search of every pair of active
 * clusters.
 */
std::vector<merge> cubic(int m, const std::vector<double>& upper, linkage lk) {
  std::vector<double> d((size_t)m * (size_t)m, 0.0);
  auto at = [&](int i, int j) -> double& {
    return d[(size_t)i * (size_t)m + (size_t)j];
  };
  size_t k = 0;
  for (int i = 0; i < m; i++)
    for (int j = i + 1; j < m; j++) at(i, j) = at(j, i) = upper[k++];
  std::vector<int> on((size_t)m);  // the active clusters, in order
  for (int i = 0; i < m; i++) on[(size_t)i] = i;
  std::vector<int> n((size_t)m, 1);
  std::vector<merge> out;
  for (int step = 1; step < m; step++) {
    int ba = -1, bb = -1;
    double best = 0;
    for (size_t x = 0; x < on.size(); x++)
      for (size_t y = x + 1; y < on.size(); y++) {
        int i = on[x], j = on[y];
        if (ba < 0 || at(i, j) < best) {
          ba = i;
          bb = j;
          best = at(i, j);
        }
      }
    int na = n[(size_t)ba], nb = n[(size_t)bb];
    for (int x : on) {
      if (x == ba || x == bb) continue;
      double p = at(x, ba), q = at(x, bb);
      double v = lk == lk_single     ? (p < q ? p : q)
                 : lk == lk_complete ? (p > q ? p : q)
                                     : (na * p + nb * q) / (na + nb);
      at(x, ba) = at(ba, x) = v;
    }
    on.erase(std::find(on.begin(), on.end(), bb));
    n[(size_t)ba] = na + nb;
    out.push_back(merge{ba, bb, best, na + nb});
  }
  return out;
}

/* The kinds of table of the comparisons: four decimals, where ties are
 * few; multiples of 1/8, where they are everywhere; 0 and 1 alone, where
 * nearly every step chooses among ties; and one value throughout. */
enum tablekind { tk_decimals, tk_eighths, tk_binary, tk_equal, tk_kinds };

std::vector<double> maketable(int m, tablekind kind, std::mt19937& gen) {
  std::uniform_int_distribution<int> dec(0, 10000), eighth(0, 8), bit(0, 1);
  std::vector<double> upper((size_t)m * (size_t)(m - 1) / 2);
  for (double& v : upper) switch (kind) {
      case tk_decimals: v = dec(gen) / 10000.0; break;
      case tk_eighths: v = eighth(gen) / 8.0; break;
      case tk_binary: v = bit(gen); break;
      default: v = 0.375; break;
    }
  return upper;
}

const char* const kindname[] = {"decimals", "eighths", "zeros and ones",
                                "all equal"};

/* Every size from 2 to 500 maps, the kind of table turning with the
 * size: the merge tables equal, step by step. */
void everysize(linkage lk) {
  std::mt19937 gen(20270102u + (unsigned)lk);
  for (int m = 2; m <= 500; m++) {
    tablekind kind = (tablekind)(m % tk_kinds);
    std::vector<double> upper = maketable(m, kind, gen);
    std::vector<merge> want = cubic(m, upper, lk), got = run(m, upper, lk);
    ASSERT_EQ(got.size(), want.size()) << m << " maps";
    for (size_t s = 0; s < got.size(); s++) {
      const merge &g = got[s], &w = want[s];
      ASSERT_TRUE(g.a == w.a && g.b == w.b && g.h == w.h && g.size == w.size)
          << m << " maps, " << kindname[kind] << ", step " << s + 1 << ": ("
          << g.a << ", " << g.b << ", " << g.h << ", " << g.size
          << ") against (" << w.a << ", " << w.b << ", " << w.h << ", "
          << w.size << ")";
    }
  }
}

TEST(Cluster, EverySizeTo500AgreesWithTheSearchAverage) {
  everysize(lk_average);
}
TEST(Cluster, EverySizeTo500AgreesWithTheSearchComplete) {
  everysize(lk_complete);
}
TEST(Cluster, EverySizeTo500AgreesWithTheSearchSingle) { everysize(lk_single); }

TEST(Cluster, AgreesWithTheStraightforwardSearch) {
  const int m = 40;
  std::mt19937 gen(20261222);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> eighth(0, 8);
  for (int kind = 0; kind < 2; kind++) {
    /* Four decimals in single precision, as the distance lines give them;
     * then multiples of 1/8, where ties are everywhere. */
    std::vector<double> upper;
    for (int k = 0; k < m * (m - 1) / 2; k++)
      upper.push_back(kind == 0
                          ? (double)(float)(std::round(u(gen) * 10000) / 10000)
                          : eighth(gen) / 8.0);
    for (linkage lk : {lk_average, lk_complete, lk_single}) {
      SCOPED_TRACE(std::string(linkagetext(lk)) +
                   (kind ? ", eighths" : ", decimals"));
      std::vector<merge> want = cubic(m, upper, lk);
      std::vector<merge> got = run(m, upper, lk);
      ASSERT_EQ(got.size(), want.size());
      for (size_t s = 0; s < got.size(); s++) {
        EXPECT_EQ(got[s].h, want[s].h) << "step " << s + 1;
        EXPECT_EQ(got[s].a, want[s].a) << "step " << s + 1;
        EXPECT_EQ(got[s].b, want[s].b) << "step " << s + 1;
        EXPECT_EQ(got[s].size, want[s].size) << "step " << s + 1;
      }
    }
  }
}

TEST(Cluster, LargerTablesAgreeToo) {
  /* Enough maps, and ties enough, that many lists are searched again. */
  const int m = 150;
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> v(0, 40);
  std::vector<double> upper;
  for (int k = 0; k < m * (m - 1) / 2; k++) upper.push_back(v(gen) / 40.0);
  for (linkage lk : {lk_average, lk_complete, lk_single}) {
    SCOPED_TRACE(linkagetext(lk));
    std::vector<merge> want = cubic(m, upper, lk), got = run(m, upper, lk);
    ASSERT_EQ(got.size(), want.size());
    for (size_t s = 0; s < got.size(); s++) {
      ASSERT_EQ(got[s].a, want[s].a) << "step " << s + 1;
      ASSERT_EQ(got[s].b, want[s].b) << "step " << s + 1;
      ASSERT_EQ(got[s].h, want[s].h) << "step " << s + 1;
    }
  }
}

TEST(Cluster, TwoMapsOneMerge) {
  std::vector<merge> got = run(2, {0.25}, lk_average);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].a, 0);
  EXPECT_EQ(got[0].b, 1);
  EXPECT_EQ(got[0].h, 0.25);
  EXPECT_EQ(got[0].size, 2);
  EXPECT_EQ(newick({"x", "y"}, got), "(x:0.2500,y:0.2500);\n");
  EXPECT_EQ(leaforder(2, got), (std::vector<int>{0, 1}));
}

TEST(Cluster, MembersAtEveryK) {
  /* The average tree of the four maps: (A,B), then (A,D), then (A,C). */
  std::vector<merge> got = run(4, four, lk_average);
  const std::vector<int> want[] = {
      {1, 1, 1, 1},  // K = 1
      {1, 1, 2, 1},  // K = 2: ABD and C
      {1, 1, 2, 3},  // K = 3: AB, C, D
      {1, 2, 3, 4},  // K = 4
  };
  for (int k = 1; k <= 4; k++)
    EXPECT_EQ(members(4, got, k), want[k - 1]) << "K = " << k;
}

TEST(Cluster, MembersNumberedByFirstMap) {
  /* (1,3) joins first; at K = 3 the clusters are {0}, {1,3}, {2}, numbered
   * by their first maps 0, 1, 2; map 3 shares map 1's number. */
  std::vector<merge> got = run(4, {5, 6, 7, 8, 1, 9}, lk_single);
  EXPECT_EQ(members(4, got, 3), (std::vector<int>{1, 2, 3, 2}));
}

TEST(Cluster, LeafOrderPutsTheFirstClusterFirst) {
  /* Complete tree of the four maps: (A,B), (C,D), then AB with CD; single:
   * ((A,B),C),D; average ((A,B),D),C. */
  EXPECT_EQ(leaforder(4, run(4, four, lk_complete)),
            (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(leaforder(4, run(4, four, lk_average)),
            (std::vector<int>{0, 1, 3, 2}));
  /* (1,2) joins at 1, then 0 with 3, then the two: 0 3 1 2. */
  EXPECT_EQ(leaforder(4, run(4, {8, 8, 2, 1, 9, 9}, lk_single)),
            (std::vector<int>{0, 3, 1, 2}));
}

TEST(Cluster, NewickQuotesIdsThatWouldBreakTheTree) {
  const struct {
    const char* id;
    const char* written;
  } cases[] = {
      {"plain", "plain"}, {"farmer_1.b", "farmer_1.b"},
      {"a b", "'a b'"},   {"f(1)", "'f(1)'"},
      {"x,y", "'x,y'"},   {"t:1", "'t:1'"},
      {"end;", "'end;'"}, {"it's", "'it''s'"},
      {"''", "''''''"},   {"[c]", "'[c]'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(newickname(c.id), c.written) << c.id;
}

TEST(Cluster, LongChainWritesWithoutDeepRecursion) {
  /* Maps on a line at unit steps: single linkage makes a chain of m - 1
   * nested merges. */
  const int m = 2000;
  std::vector<double> upper;
  for (int i = 0; i < m; i++)
    for (int j = i + 1; j < m; j++) upper.push_back(j - i);
  std::vector<merge> got = run(m, upper, lk_single);
  std::vector<std::string> names;
  for (int i = 0; i < m; i++) names.push_back("m" + std::to_string(i));
  std::vector<const char*> ids;
  for (const std::string& s : names) ids.push_back(s.c_str());
  std::string w = newick(ids, got);
  EXPECT_EQ(std::count(w.begin(), w.end(), '('), m - 1);
  EXPECT_EQ(w.substr(0, 6), std::string(m - 1, '(').substr(0, 6));
  EXPECT_EQ(w.substr(w.size() - 15), "m1999:1.0000);\n");
}

/* Eight maps, four-decimal distances, where rounding each branch on its
 * own put leaves 0.0001 short of the root (ape's as.hclust refused the
 * tree).  R's hclust(method = "average") and cophenetic() on the same
 * table, written with sprintf("%.4f"): the height of the lowest merge
 * that holds both maps, for the pairs in the table's order. */
const std::vector<double> eight = {
    0.3898, 0.9709, 0.8916, 0.2136, 0.6061, 0.9894, 0.7766,
    0.9516, 0.1073, 0.9922, 0.0215, 0.7687, 0.4249, 0.9024,
    0.3839, 0.3141, 0.7704, 0.8863, 0.9005, 0.7804, 0.6506,
    0.2467, 0.3799, 0.2484, 0.8571, 0.6388, 0.0248, 0.1049};
const char* const eightcoph[] = {
    "0.7238", "0.6774", "0.7238", "0.2136", "0.7238", "0.7238", "0.7238",
    "0.7238", "0.4438", "0.7238", "0.0215", "0.4591", "0.4591", "0.7238",
    "0.6774", "0.7238", "0.7238", "0.7238", "0.7238", "0.4438", "0.4591",
    "0.4591", "0.7238", "0.7238", "0.7238", "0.4591", "0.4591", "0.1049"};

/* Ten-thousandths in a four-decimal text. */
long long units(const std::string& t) {
  long long v = 0;
  for (char c : t)
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  return t[0] == '-' ? -v : v;
}

/* A Newick tree read back: every leaf's chain of (ancestor, depth in
 * ten-thousandths from the leaf) up to the root. */
struct readtree {
  std::map<std::string, std::vector<std::pair<int, long long>>> up;
};

readtree readnewick(const std::string& w) {
  /* Nodes by number; parent and branch length of each. */
  std::vector<int> parent;
  std::vector<long long> len;
  std::map<int, std::string> leaf;
  std::vector<int> open;
  int last = -1;
  for (size_t k = 0; k < w.size();) {
    char c = w[k];
    if (c == '(') {
      parent.push_back(open.empty() ? -1 : open.back());
      len.push_back(0);
      open.push_back((int)parent.size() - 1);
      k++;
    } else if (c == ')') {
      last = open.back();
      open.pop_back();
      k++;
    } else if (c == ',' || c == ';' || c == '\n') {
      k++;
    } else if (c == ':') {
      size_t e = w.find_first_of(",);", k);
      len[(size_t)last] = units(w.substr(k + 1, e - k - 1));
      k = e;
    } else {
      size_t e = w.find_first_of(":,);", k);
      parent.push_back(open.back());
      len.push_back(0);
      last = (int)parent.size() - 1;
      leaf[last] = w.substr(k, e - k);
      k = e;
    }
  }
  readtree t;
  for (const auto& l : leaf) {
    long long depth = 0;
    for (int v = l.first; parent[(size_t)v] >= 0; v = parent[(size_t)v]) {
      depth += len[(size_t)v];
      t.up[l.second].push_back({parent[(size_t)v], depth});
    }
  }
  return t;
}

TEST(Cluster, NewickTreeIsUltrametricAtTheWrittenHeights) {
  std::vector<merge> got = run(8, eight, lk_average);
  std::vector<const char*> ids = {"m1", "m2", "m3", "m4",
                                  "m5", "m6", "m7", "m8"};
  readtree t = readnewick(newick(ids, got));
  ASSERT_EQ(t.up.size(), 8u);
  long long root = units(fixed4(got.back().h));
  for (const auto& l : t.up)
    EXPECT_EQ(l.second.back().second, root) << "leaf " << l.first;
  /* From each leaf to the lowest common ancestor: R's merge height. */
  size_t at = 0;
  for (int i = 0; i < 8; i++)
    for (int j = i + 1; j < 8; j++, at++) {
      const auto &pi = t.up[ids[(size_t)i]], &pj = t.up[ids[(size_t)j]];
      long long di = -1, dj = -1;
      for (const auto& a : pi) {
        for (const auto& b : pj)
          if (a.first == b.first) {
            di = a.second;
            dj = b.second;
            break;
          }
        if (di >= 0) break;
      }
      EXPECT_EQ(di, units(eightcoph[at]))
          << ids[(size_t)i] << " " << ids[(size_t)j];
      EXPECT_EQ(dj, units(eightcoph[at]))
          << ids[(size_t)i] << " " << ids[(size_t)j];
    }
}

TEST(Cluster, FourDecimalDifferencesAreExact) {
  const struct {
    const char *x, *y, *want;
  } cases[] = {
      {"0.7238", "0.4591", "0.2647"},
      {"0.4591", "0.4438", "0.0153"},
      {"1.0000", "0.0000", "1.0000"},
      {"0.4438", "0.4438", "0.0000"},
      {"0.0000", "0.0000", "0.0000"},
      {"10000.0003", "10000.0001", "0.0002"},
      {"12.3400", "0.0001", "12.3399"},
      {"0.0001", "0.0002", "-0.0001"},  // a parent below its child
      {"99999999999999999999.0000", "0.0001", "99999999999999999998.9999"},
      {"-0.5000", "0.2500", "-0.7500"},
      {"0.2500", "-0.5000", "0.7500"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fixed4diff(c.x, c.y), c.want) << c.x << " - " << c.y;
}

TEST(Cluster, LinkageNames) {
  linkage lk = lk_single;
  EXPECT_TRUE(linkagename("average", &lk));
  EXPECT_EQ(lk, lk_average);
  EXPECT_TRUE(linkagename("complete", &lk));
  EXPECT_EQ(lk, lk_complete);
  EXPECT_TRUE(linkagename("single", &lk));
  EXPECT_EQ(lk, lk_single);
  for (const char* bad : {"", "Average", "avg", "single "})
    EXPECT_FALSE(linkagename(bad, &lk)) << bad;
}

}  // namespace
