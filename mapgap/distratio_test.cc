#include "distratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drtestutil.h"
#include "frame.h"
#include "mapcache.h"

namespace {

using namespace drtest;

std::string four(float r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", (double)r);
  return buf;
}

/* The two maps of the worked example. */
maprec* m1() {
  return makemap("m1", {1, 2, 3},
                 {{1, 2, 2}, {2, 1, -1}, {1, 3, 3}, {3, 2, 1}});
}
maprec* m2() {
  return makemap("m2", {1, 2, 4}, {{1, 2, -1}, {2, 1, -1}, {4, 1, 2}});
}

/* Runs dist_ratio with debug at level; *err gets standard error and
 * *status the status it ended with (-1 when it returned). */
float run(const maprec* a, const maprec* b, const drparams& p, int level,
          std::string* err, int* status = nullptr) {
  debug = level;
  testing::internal::CaptureStderr();
  float r = 0;
  int st = -1;
  try {
    r = dist_ratio(a, b, &p);
  } catch (const leaving& l) {
    st = l.status;
  }
  *err = testing::internal::GetCapturedStderr();
  debug = 0;
  if (status) *status = st;
  return r;
}

TEST(DistRatio, TheWorkedExample) {
  owned a(m1()), b(m2());
  drparams p = drdefaults();
  std::string err;
  float r = run(a.m, b.m, p, 2, &err);
  EXPECT_EQ(r, 6.0f / 20.0f);
  EXPECT_EQ(four(r), "0.3000");
  EXPECT_EQ(err, "Maps m1 and m2: p_c = 2, p_1 = 1, p_2 = 1  Common: 1 2\n");
}

struct setting {
  const char* what;
  drparams p;
  const char* sm;  // S/M as debug 3 prints it
  const char* result;
};

TEST(DistRatio, EveryRowOfTheTableOfSettings) {
  const setting rows[] = {
      {"defaults", {1, 3, 1, 0, 2, 0, 0}, "6.000000/20", "0.3000"},
      {"gamma 0", {1, 3, 0, 0, 2, 0, 0}, "3.000000/12", "0.2500"},
      {"gamma 2", {1, 3, 2, 0, 2, 0, 0}, "11.000000/20", "0.5500"},
      {"alpha 0", {0, 3, 1, 0, 2, 0, 0}, "6.000000/34", "0.1765"},
      {"delta 2", {1, 3, 1, 2, 2, 0, 0}, "8.000000/24", "0.3333"},
      {"epsilon 1", {1, 3, 1, 0, 1, 0, 0}, "6.000000/14", "0.4286"},
      {"gamma 0, R 1:1", {1, 3, 0, 0, 2, 1, 1}, "3.000000/12", "0.4880"},
      {"gamma 0, R 2:1", {1, 3, 0, 0, 2, 2, 1}, "3.000000/12", "0.5122"},
      // R plays no part unless gamma is 0.
      {"gamma 1, R 2:1", {1, 3, 1, 0, 2, 2, 1}, "6.000000/20", "0.3000"},
      // The weight and the denominator do not wrap: k = 4000000000.
      {"beta 2000000000",
       {1, 2000000000, 1, 0, 2, 0, 0},
       "6.000000/8000000008",
       "0.0000"},
      {"beta at the int limit, delta 2",
       {1, 2147483647, 2, 2, 2, 0, 0},
       "13.000000/8589934600",
       "0.0000"},
  };
  owned a(m1()), b(m2());
  for (const setting& s : rows) {
    std::string err;
    float r = run(a.m, b.m, s.p, 3, &err);
    EXPECT_EQ(four(r), s.result) << s.what;
    std::string want =
        "Maps m1 and m2: p_c = 2, p_1 = 1, p_2 = 1  Common: 1 2\n"
        "Maps m1 and m2: " +
        std::string(s.sm) + "\n";
    EXPECT_EQ(err, want) << s.what;
    // The maps in the other order give the same value.
    std::string err2;
    EXPECT_EQ(run(b.m, a.m, s.p, 0, &err2), r) << s.what;
  }
}

TEST(DistRatio, NoCommonNode) {
  owned a(makemap("a", {1, 2}, {{1, 2, 1}})),
      b(makemap("b", {3, 4}, {{4, 3, 2}}));
  std::string err;
  drparams p = drdefaults();
  p.gamma = 0;
  EXPECT_EQ(run(a.m, b.m, p, 2, &err), -1.0f);
  EXPECT_EQ(err, "Maps a and b: p_c = 0, p_1 = 2, p_2 = 2  Common:\n0/0\n");
  p.r1 = p.r2 = 1;
  EXPECT_EQ(run(a.m, b.m, p, 2, &err), 1.0f);
  EXPECT_EQ(err, "Maps a and b: p_c = 0, p_1 = 2, p_2 = 2  Common:\n");
  // With gamma 1 the single-map cells are counted: 2 of 2 * (4 - 2).
  p = drdefaults();
  float r = run(a.m, b.m, p, 3, &err);
  EXPECT_EQ(r, 0.5f);
  EXPECT_EQ(err,
            "Maps a and b: p_c = 0, p_1 = 2, p_2 = 2  Common:\n"
            "Maps a and b: 2.000000/4\n");
}

TEST(DistRatio, OneSharedNode) {
  owned a(makemap("a", {1, 2}, {{1, 2, 1}})),
      b(makemap("b", {1, 3}, {{3, 1, 1}}));
  std::string err;
  drparams p = drdefaults();
  EXPECT_EQ(run(a.m, b.m, p, 3, &err), 0.5f);
  EXPECT_EQ(err,
            "Maps a and b: p_c = 1, p_1 = 1, p_2 = 1  Common: 1\n"
            "Maps a and b: 2.000000/4\n");
  p.gamma = 0;
  EXPECT_EQ(run(a.m, b.m, p, 0, &err), -1.0f);
  p.r1 = p.r2 = 1;
  float r = run(a.m, b.m, p, 0, &err);
  EXPECT_EQ(r, (float)(1 - std::log(2.0) / std::log(4.0)));
  EXPECT_EQ(four(r), "0.5000");
  // With R 2:1 on this path the exponent is 1 / r1 alone.
  p.r1 = 2;
  EXPECT_EQ(run(a.m, b.m, p, 0, &err),
            (float)(1 - std::pow(std::log(2.0) / std::log(4.0), 0.5)));
}

TEST(DistRatio, AlphaZeroComparesAndCountsDiagonals) {
  // Common nodes 1, 2; node 3 only in a, with a non-zero self-influence.
  owned a(makemap("a", {1, 2, 3}, {{1, 1, 2}, {2, 2, -1}, {3, 3, 1}})),
      b(makemap("b", {1, 2}, {{1, 1, -1}, {2, 2, -1}}));
  drparams p = drdefaults();
  std::string err;
  // alpha 1: nothing compared differs, the diagonal of 3 is left out.
  EXPECT_EQ(run(a.m, b.m, p, 3, &err), 0.0f);
  EXPECT_EQ(err,
            "Maps a and b: p_c = 2, p_1 = 1, p_2 = 0  Common: 1 2\n"
            "Maps a and b: 0.000000/16\n");
  // alpha 0: (1,1) differs by 3, (3,3) counts 1; M = 6 * 4 + (1 + 4) = 29.
  p.alpha = 0;
  EXPECT_EQ(run(a.m, b.m, p, 3, &err), 4.0f / 29.0f);
  EXPECT_EQ(err,
            "Maps a and b: p_c = 2, p_1 = 1, p_2 = 0  Common: 1 2\n"
            "Maps a and b: 4.000000/29\n");
}

TEST(DistRatio, DeltaOnlyForOppositeNonZeroSigns) {
  // (1,2): 2 against -1 adds 3 + delta; (2,1): 0 against -3 adds 3 only.
  owned a(makemap("a", {1, 2}, {{1, 2, 2}})),
      b(makemap("b", {1, 2}, {{1, 2, -1}, {2, 1, -3}}));
  drparams p = drdefaults();
  p.delta = 2;
  std::string err;
  EXPECT_EQ(run(a.m, b.m, p, 3, &err), 0.5f);
  EXPECT_EQ(err,
            "Maps a and b: p_c = 2, p_1 = 0, p_2 = 0  Common: 1 2\n"
            "Maps a and b: 8.000000/16\n");
}

TEST(DistRatio, ARepeatedNodeCountsAtItsLastPlace) {
  // Node 2 stands twice in a: only its second row and column count.
  owned a(makemap("a", {1, 2, 3, 2}, {})),
      b(makemap("b", {1, 2, 3}, {{1, 2, 3}}));
  a.m->cell[1][2] = 3;   // row 1 against the first 2: not compared
  a.m->cell[2][1] = -3;  // the first 2's row: not compared
  drparams p = drdefaults();
  std::string err;
  EXPECT_EQ(run(a.m, b.m, p, 3, &err), 3.0f / 36.0f);
  EXPECT_EQ(err,
            "Maps a and b: p_c = 3, p_1 = 0, p_2 = 0  Common: 1 2 3\n"
            "Maps a and b: 3.000000/36\n");
}

TEST(DistRatio, LargeNodeNumbersAndBeta) {
  owned a(makemap("a", {300, 1, 255}, {{300, 255, -2}, {1, 300, 1}})),
      b(makemap("b", {255, 300, 7}, {{300, 255, 2}, {7, 300, 1}}));
  drparams p = drdefaults();
  p.beta = 200;
  std::string err;
  // Common 255, 300: one cell differs by 4, each weighs 400; singles 2 of
  // 1 + 1 + 2 * 2 * 2 - 2 = 8.
  EXPECT_EQ(run(a.m, b.m, p, 3, &err), 6.0f / 808.0f);
  EXPECT_EQ(err,
            "Maps a and b: p_c = 2, p_1 = 1, p_2 = 1  Common: 255 300\n"
            "Maps a and b: 6.000000/808\n");
}

TEST(DistRatio, NodeNumbersFarApartAsCloseOnes) {
  // Under a large -n: the same maps with node numbers 3 < 5 < 70 < 2^31 - 1
  // and with 1 < 2 < 3 < 4 give the same value; the diagnostics name the
  // maps' own numbers.
  const int big[] = {3, 5, 70, 2147483647}, small[] = {1, 2, 3, 4};
  std::string errs[2];
  float r[2];
  for (int k = 0; k < 2; k++) {
    const int* v = k == 0 ? big : small;
    owned a(makemap("a", {v[1], v[3], v[2], v[3]},
                    {{v[1], v[3], 2}, {v[3], v[2], -1}, {v[2], v[1], 3}})),
        b(makemap("b", {v[2], v[3], v[0]},
                  {{v[3], v[2], 1}, {v[0], v[2], 2}, {v[2], v[3], -3}}));
    drparams p = drdefaults();
    p.delta = 1;
    r[k] = run(a.m, b.m, p, 2, &errs[k]);
  }
  EXPECT_EQ(r[0], r[1]);
  EXPECT_EQ(errs[0],
            "Maps a and b: p_c = 2, p_1 = 1, p_2 = 1  Common: 70 2147483647\n");
  EXPECT_EQ(errs[1], "Maps a and b: p_c = 2, p_1 = 1, p_2 = 1  Common: 3 4\n");
}

TEST(DistRatio, GammaOutsideItsRangeEndsOnlyWithCellsToCount) {
  owned a(m1()), b(m2());
  drparams p = drdefaults();
  for (int gamma : {3, -1}) {
    p.gamma = gamma;
    std::string err;
    int status;
    run(a.m, b.m, p, 0, &err, &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(err, "Shouldn't happen (460)\n");
  }
  // With nothing to count (M = 0) gamma is not looked at: two maps that
  // both hold one node twice.
  owned c(makemap("c", {5, 5})), d(makemap("d", {5, 5}));
  std::string err;
  int status;
  EXPECT_EQ(run(c.m, d.m, p, 0, &err, &status), -1.0f);
  EXPECT_EQ(status, -1);
}

TEST(DistRatio, IdenticalMapsGiveZero) {
  owned a(m1()), b(m1());
  for (int alpha : {0, 1})
    for (int gamma : {0, 1, 2})
      for (int delta : {0, 2}) {
        drparams p = {alpha, 3, gamma, delta, 2, 0, 0};
        std::string err;
        EXPECT_EQ(run(a.m, b.m, p, 0, &err), 0.0f);
        EXPECT_EQ(run(a.m, a.m, p, 0, &err), 0.0f);
      }
}

TEST(DistRatio, FastPathsMatchTheDefinitionBitForBit) {
  std::mt19937 g(12345);
  const valkind kinds[] = {smallwhole, bigwhole, threedecimals, mixed};
  int tried = 0;
  for (valkind kind : kinds)
    for (int t = 0; t < 40; t++) {
      int pool = 3 + (int)(g() % 60);
      int s1 = 2 + (int)(g() % (pool - 1)), s2 = 2 + (int)(g() % (pool - 1));
      if (kind == bigwhole && t % 4 == 0) pool = s1 = s2 = 300;
      owned a(randommap(g, "a", pool, s1, kind, t % 3 == 0));
      owned b(randommap(g, "b", pool, s2, kind, t % 5 == 0));
      for (int alpha : {0, 1})
        for (int gamma : {0, 1, 2})
          for (int delta : {0, 2}) {
            drparams p = {alpha, 3, gamma, delta, 2, t % 2, 1 + t % 3};
            float want = reference(a.m, b.m, p);
            for (bool plain : {false, true}) {
              testonly.drplain = plain;
              std::string err;
              EXPECT_TRUE(samefloat(run(a.m, b.m, p, 0, &err), want))
                  << "kind " << kind << " case " << t << " plain " << plain;
              EXPECT_TRUE(samefloat(run(b.m, a.m, p, 0, &err), want));
              tried++;
            }
            testonly.drplain = false;
          }
    }
  EXPECT_EQ(tried, 4 * 40 * 12 * 2);
}

TEST(DistRatio, WholeNumberMapsTakeTheFastPath) {
  // Where the machine has it, a whole-number pair goes the fast way and a
  // pair with a fraction in a compared cell the straightforward way, with
  // the result of the definition either way.
  std::mt19937 g(99);
  owned a(randommap(g, "a", 300, 300, smallwhole, false));
  owned b(randommap(g, "b", 300, 300, smallwhole, false));
  drparams p = drdefaults();
  p.delta = 1;
  std::string err;
  long before = drfastcalls;
  EXPECT_TRUE(samefloat(run(a.m, b.m, p, 0, &err), reference(a.m, b.m, p)));
  if (drfastcalls == before) GTEST_SKIP() << "no fast path on this machine";
  EXPECT_EQ(drfastcalls - before, 1);
  b.m->cell[7][9] = 0.5f;
  EXPECT_TRUE(samefloat(run(a.m, b.m, p, 0, &err), reference(a.m, b.m, p)));
  EXPECT_EQ(drfastcalls - before, 1);
}

TEST(DistRatio, OnesAddedToALargeSumRoundAsOneByOne) {
  // One compared cell of 2^24 + 2 (an odd last bit): adding 1 rounds up to
  // 2^24 + 4 and then no more, while adding the five ones of the single-map
  // cells at once would give 2^24 + 8.  The value also keeps the fast path
  // out, as does the fraction in the second case.
  for (float big : {16777218.0f, 1000.25f}) {
    owned a(makemap("a", {1, 2, 3},
                    {{1, 2, big}, {3, 1, 1}, {1, 3, 1}, {3, 2, 1}, {2, 3, 1}})),
        b(makemap("b", {1, 2, 4}, {{4, 1, 1}}));
    drparams p = drdefaults();
    std::string err;
    float want = reference(a.m, b.m, p);
    EXPECT_TRUE(samefloat(run(a.m, b.m, p, 0, &err), want));
    if (big > 1e7f) {
      EXPECT_EQ(want, 16777220.0f / 20.0f);
    }
  }
}

TEST(DistRatio, ASumPast2To24LeavesTheFastPath) {
  // 300 common nodes, every compared cell 4096 against -4096 with delta 2:
  // each adds 8194, and the float sum stops being exact after about 2000
  // cells, so the order of the additions decides the result.
  std::vector<int> nodes(300);
  for (int i = 0; i < 300; i++) nodes[i] = i + 1;
  owned a(makemap("a", nodes)), b(makemap("b", nodes));
  for (int i = 1; i <= 300; i++)
    for (int j = 1; j <= 300; j++) {
      a.m->cell[i][j] = (i + j) % 3 ? 4096.0f : 1.0f;
      b.m->cell[i][j] = -4096.0f;
    }
  drparams p = {1, 3, 1, 2, 2, 0, 0};
  std::string err;
  float want = reference(a.m, b.m, p);
  EXPECT_TRUE(samefloat(run(a.m, b.m, p, 0, &err), want));
}

}  // namespace

#include "drcore.h"

namespace {

/* The debug 2 line is built from pieces, not formatted: each piece as
 * printf would write it, at the ends of each digit count and the int
 * range. */
TEST(DistRatio, DiagnosticLinePiecesAsPrintfWritesThem) {
  const int nodes[] = {0,    1,    9,          10,         99,   100,
                       999,  1000, 4096,       2147483647, -1,   -7,
                       -999, -1000, -2147483647 - 1};
  std::string line = "x";
  size_t at = drnodes(&line, (long long)(sizeof nodes / sizeof *nodes));
  std::string want = "x";
  for (int v : nodes) {
    drnode(&line, &at, v);
    want += " " + std::to_string(v);
  }
  drnodesend(&line, at);
  EXPECT_EQ(line, want + "\n");
  // With the largest node number known to be below 1000, in a room of
  // four bytes a node.
  const int small[] = {999, 0, 7, 10, 100, 999, 1};
  line = "y";
  want = "y";
  at = drnodes(&line, 7, 999);
  EXPECT_EQ(line.size(), 1u + 4 * 7 + 1);
  for (int v : small) {
    drnode(&line, &at, v);
    want += " " + std::to_string(v);
  }
  drnodesend(&line, at);
  EXPECT_EQ(line, want + "\n");

  drtest::owned a(drtest::makemap("first", {1, 2}));
  drtest::owned b(drtest::makemap("second-map", {2, 3}));
  const long long counts[][3] = {
      {0, 0, 0}, {1, 2, 3}, {10, 99, 100}, {2147483647, 1000, 0}};
  for (const auto& c : counts) {
    std::string head = "pre";
    drhead(&head, a.m, b.m, c[0], c[1], c[2]);
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "preMaps %s and %s: p_c = %d, p_1 = %d, p_2 = %d  Common:",
                  "first", "second-map", (int)c[0], (int)c[1], (int)c[2]);
    EXPECT_EQ(head, buf);
  }
}

}  // namespace

namespace {

/* The ratio divides in double when the denominator fits 53 bits: the same
 * float as the quotient rounded once, from long double, on many sums and
 * denominators of every size, whole and fractional (the plain sum can be
 * any float). */
TEST(DistRatio, QuotientInDoubleRoundsAsInLongDouble) {
  std::mt19937_64 g(11);
  drtest::owned a(drtest::makemap("a", {1, 2}));
  drparams p = drdefaults();
  for (int k = 0; k < 2000000; k++) {
    int bits = 1 + (int)(g() % 53);
    long long M = 1 + (long long)(g() % ((1ull << bits) - 1));
    float s = k % 2 ? (float)(g() % (1u << 24))
                    : std::ldexp((float)(g() % (1u << 24)),
                                 (int)(g() % 60) - 30);
    float got = drfinish(a.m, a.m, s, (wide)M, 2, 2, &p, nullptr);
    float want = (float)((long double)s / (long double)M);
    ASSERT_EQ(got, want) << s << " / " << M;
  }
}

}  // namespace
