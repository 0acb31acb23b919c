/*
 * Checks the kernel against two other ways to the same number: reference, and dist_ratio run with
 * testonly.drplain set. Random maps come from generators with fixed seeds, are packed with drpack
 * for the parameter record under test, and go through drpair or, a row at a time, through drpairs;
 * the results must agree, and where debug is raised the diagnostics must too. drkernelcalls, read
 * before and after a call, shows whether the kernel summed the pair or left it to the definition.
 * The debug level is a global that the helpers and tests raise for a call and set back to 0, since
 * drpairsfit and later pairs depend on it.
 */
#include "drkernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drtestutil.h"
#include "frame.h"
#include "mapcache.h"

namespace {

using namespace drtest;

/* Sign patterns of the random maps. */
enum signs { positive, negative, both, extremes, dense, negzero };

// Each pattern stays within the whole numbers -64..63, so a map filled from it can be packed. The
// first draw r sets the share of zeros: with both, r below 60 gives 0 and the rest draw from
// -3..3, which can give 0 again.
float cellof(std::mt19937& g, signs kind) {
  int r = (int)(g() % 100);
  switch (kind) {
    case positive: return r < 50 ? 0.0f : (float)(1 + g() % 3);
    case negative: return r < 50 ? 0.0f : -(float)(1 + g() % 3);
    case both: return r < 60 ? 0.0f : (float)((int)(g() % 7) - 3);
    case extremes: return r < 30 ? 0.0f : (r < 65 ? -64.0f : 63.0f);
    case dense:
      // The first draw only picks the constant 1, once in 129 times; otherwise a second draw gives
      // -63..63. Zeros are thus rare, about one cell in 127.
      return (float)((int)(g() % 129) - 64 == 0 ? 1 : (int)(g() % 127) - 63);
    // Mixes -0.0f with the ordinary 0 that the second draw can give, so both zeros meet in one
    // map.
    case negzero: return r < 40 ? -0.0f : (float)((int)(g() % 5) - 2);
  }
  return 0;
}

/* A map of size nodes drawn from 1..pool (or spread up to the kernel's
 * largest node number), in shuffled order, maybe with a repeated node. */
maprec* randmap(std::mt19937& g, const char* id, int pool, int size, signs kind,
                bool repeat, bool spread) {
  // The pool must hold at least size numbers, because the nodes are its first size entries after
  // the shuffle. With spread it must also hold at least 2, as pool - 1 is a divisor: a pool of 40
  // gives 1, 106, 211 and so on up to 4096.
  std::vector<int> all(pool);
  for (int i = 0; i < pool; i++)
    all[i] = spread ? 1 + (int)((long)i * (drkernmax - 1) / (pool - 1)) : i + 1;
  std::shuffle(all.begin(), all.end(), g);
  std::vector<int> nodes(all.begin(), all.begin() + size);
  // Both places are drawn at random and may coincide, in which case the map has no repeated node
  // after all.
  if (repeat && size > 2) nodes[g() % size] = nodes[g() % size];
  maprec* m = makemap(id, nodes);
  for (int i = 1; i <= size; i++)
    for (int j = 1; j <= size; j++) m->cell[i][j] = cellof(g, kind);
  return m;
}

/* dist_ratio with debug at level, its standard error in *err. */
float plainrun(const maprec* a, const maprec* b, const drparams& p, int level,
               std::string* err) {
  debug = level;
  // Set for this one call and cleared below, so that the drpair and dist_ratio calls that follow
  // run without it.
  testonly.drplain = true;
  if (level > 0) testing::internal::CaptureStderr();
  float r = dist_ratio(a, b, &p);
  *err = level > 0 ? testing::internal::GetCapturedStderr() : "";
  testonly.drplain = false;
  debug = 0;
  return r;
}

// drpair appends to *diag, so the string is emptied first; otherwise text from an earlier pair
// would spoil the comparison with plainrun's captured output.
float kernelrun(const maprec* a, const drpacked* pa, const maprec* b,
                const drpacked* pb, const drparams& p, int level,
                std::string* diag) {
  debug = level;
  diag->clear();
  float r = drpair(a, pa, b, pb, &p, diag);
  debug = 0;
  return r;
}

/* Whether this machine runs the kernel at all. */
bool kernelhere() {
  // Two nodes with small numbers and no cells given meet every other condition of drpack, so a
  // null here can be put down to the processor.
  owned m(makemap("probe", {1, 2}));
  drparams p = drdefaults();
  return (bool)drpack(m.m, &p);
}

// s1 and s2 are the node counts of the two maps, and neither may exceed pool.
struct sizecase {
  int pool, s1, s2;
  bool spread;  // node numbers spread up to drkernmax
};

TEST(DrKernel, MatchesTheDefinitionForEverySizeSignAndSetting) {
  if (!kernelhere())
    GTEST_SKIP() << "no vector instructions for the kernel on this machine";
  const sizecase sizes[] = {
      {2, 2, 2, false},
      {3, 2, 3, false},
      {5, 4, 5, false},
      {20, 20, 20, false},
      {300, 20, 20, false},
      {100, 20, 12, false},
      {64, 33, 64, false},
      {65, 65, 40, false},
      {60, 60, 60, false},
      {300, 60, 45, false},
      {130, 128, 129, false},
      {300, 300, 300, false},
      {300, 200, 300, false},
      {40, 30, 40, true},
      {300, 299, 300, true},
      // p_c above 360: the total could pass 2^24, the definition's way.
      {400, 400, 380, false},
  };
  const signs kinds[] = {positive, negative, both, extremes, dense, negzero};
  const int rs[][2] = {{0, 0}, {1, 1}, {2, 1}, {0, 2}};
  std::mt19937 g(2024);
  long pairs = 0, kernel = 0;
  for (const sizecase& sz : sizes)
    for (signs kind : kinds) {
      bool big = sz.s1 > 100;
      owned a(randmap(g, "a", sz.pool, sz.s1, kind, g() % 3 == 0, sz.spread));
      owned b(randmap(g, "b", sz.pool, sz.s2, kind, g() % 4 == 0, sz.spread));
      for (int alpha : {0, 1})
        for (int beta : {1, 3, 200})
          for (int gamma : {0, 1, 2})
            for (int delta : {0, 1, 2})
              for (int epsilon : {1, 2})
                for (const auto& r : rs) {
                  // Keeps the large maps affordable: of the 432 settings a small size runs
                  // through, 48 are left for a big one (2 alphas, 3 gammas, and 8 pairings of
                  // delta with r).
                  if (big && (beta != 3 || epsilon != 2 || (r[0] && delta)))
                    continue;
                  drparams p = {alpha, beta, gamma, delta, epsilon, r[0], r[1]};
                  drpackptr pa = drpack(a.m, &p), pb = drpack(b.m, &p);
                  // Every pattern and node number used here is within drpack's limits, so a null
                  // would mean a map was wrongly refused, and the pairs below would pass by the
                  // fallback without testing the kernel.
                  ASSERT_TRUE(pa && pb) << sz.s1 << " " << kind;
                  float want = reference(a.m, b.m, p);
                  long before = drkernelcalls();
                  std::string diag, err;
                  // The diagnostics are compared for one setting in five.
                  int level = pairs % 5 == 0 ? 3 : 0;
                  float got =
                      kernelrun(a.m, pa.get(), b.m, pb.get(), p, level, &diag);
                  // Taken before the swapped call further down, so that each pair adds its first
                  // direction only and kernel can be compared with pairs.
                  kernel += drkernelcalls() - before;
                  EXPECT_TRUE(samefloat(got, want))
                      << "sizes " << sz.s1 << "/" << sz.s2 << " kind " << kind
                      << " setting " << alpha << beta << gamma << delta
                      << epsilon << r[0] << r[1] << ": " << got << " against "
                      << want;
                  EXPECT_TRUE(
                      samefloat(plainrun(a.m, b.m, p, level, &err), want));
                  EXPECT_EQ(diag, err);
                  // The ratio must not depend on which map comes first, so the swapped call is
                  // held to the same value.
                  EXPECT_TRUE(samefloat(
                      kernelrun(b.m, pb.get(), a.m, pa.get(), p, 0, &diag),
                      want));
                  pairs++;
                }
    }
  // Every pair with p_c up to 360 went the kernel's way.
  EXPECT_GT(kernel, pairs / 2);
  // The 400/380 size must fall back: b's 380 nodes come from the same 400 numbers that a holds, so
  // even with one repeat in each map at least 378 are shared, well above 360.
  EXPECT_LT(kernel, pairs);
}

// The cells are named by node number, not by place: {1, drkernmax, 3} sets column 4096 of a map
// with two nodes.
struct packcase {
  const char* what;
  std::vector<int> nodes;
  std::vector<cellv> cells;
  int alpha;
  bool packs;
};

TEST(DrKernel, PacksOnlyMapsItSumsExactly) {
  if (!kernelhere())
    GTEST_SKIP() << "no vector instructions for the kernel on this machine";
  const packcase cases[] = {
      {"the scale's ends", {1, 2}, {{1, 2, -64}, {2, 1, 63}}, 1, true},
      {"64", {1, 2}, {{1, 2, 64}}, 1, false},
      {"-65", {1, 2}, {{2, 1, -65}}, 1, false},
      {"a half", {1, 2}, {{2, 1, 0.5f}}, 1, false},
      {"NaN", {1, 2}, {{1, 2, NAN}}, 1, false},
      {"infinity", {1, 2}, {{1, 2, -INFINITY}}, 1, false},
      {"NaN on the diagonal, left out", {1, 2}, {{2, 2, NAN}}, 1, true},
      {"NaN on the diagonal, compared", {1, 2}, {{2, 2, NAN}}, 0, false},
      {"largest node number", {drkernmax, 1}, {{1, drkernmax, 3}}, 1, true},
      {"node number past it", {drkernmax + 1, 1}, {}, 1, false},
  };
  for (const packcase& c : cases) {
    owned m(makemap("m", c.nodes, c.cells));
    drparams p = drdefaults();
    p.alpha = c.alpha;
    EXPECT_EQ((bool)drpack(m.m, &p), c.packs) << c.what;
  }
  // The same values in maps of 13 nodes, at every place of a row: the
  // packing takes rows eight cells at a time, then one by one.
  const float values[] = {-64, 63, 64, -65, 0.5f, NAN, -INFINITY, -0.0f};
  const bool packs[] = {true, true, false, false, false, false, false, true};
  std::vector<int> nodes;
  // The nodes run downwards, 39, 36, ... 3, so place order is the reverse of the node order the
  // packing uses: place 1 is the last node packed and place 13 the first.
  for (int v = 13; v >= 1; v--) nodes.push_back(v * 3);
  for (int k = 0; k < 8; k++)
    for (int col = 1; col <= 13; col++)
      for (int alpha : {0, 1}) {
        owned m(makemap("m", nodes));
        // The background values are all in -3..3, so the single value set below decides whether
        // the map packs. With 13 cells to a row, it falls among the eight taken together for some
        // columns and among the five single ones for others.
        for (int i = 1; i <= 13; i++)
          for (int j = 1; j <= 13; j++)
            m.m->cell[i][j] = (float)((i * j) % 7 - 3);
        m.m->cell[5][col] = values[k];
        drparams p = drdefaults();
        p.alpha = alpha;
        // On the diagonal with alpha 1 the value is not looked at.
        bool want = packs[k] || (alpha == 1 && col == 5);
        EXPECT_EQ((bool)drpack(m.m, &p), want)
            << values[k] << " at " << col << " alpha " << alpha;
      }
  // A value past the scale in the row and column of a node's earlier place
  // plays no part, so the map still packs.
  owned r(makemap("r", {1, 2, 1}));
  // Node 1 stands at places 1 and 3 and is read from place 3, so these two cells belong to the
  // unused place 1.
  r.m->cell[1][2] = 1000;
  r.m->cell[2][1] = 0.5f;
  drparams p = drdefaults();
  EXPECT_TRUE(drpack(r.m, &p));
}

// Needs no check for the vector instructions: without them both maps stay unpacked, and the same
// fallback, result and unchanged count are expected.
TEST(DrKernel, APairWithOneUnpackedMapTakesTheDefinitionsWay) {
  std::mt19937 g(5);
  owned a(randommap(g, "a", 50, 40, smallwhole, false));
  owned b(randommap(g, "b", 50, 45, threedecimals, false));
  drparams p = drdefaults();
  p.delta = 1;
  drpackptr pa = drpack(a.m, &p), pb = drpack(b.m, &p);
  EXPECT_FALSE(pb);
  long before = drkernelcalls();
  std::string diag, err;
  float want = reference(a.m, b.m, p);
  EXPECT_TRUE(
      samefloat(kernelrun(a.m, pa.get(), b.m, pb.get(), p, 2, &diag), want));
  EXPECT_EQ(drkernelcalls(), before);
  plainrun(a.m, b.m, p, 2, &err);
  EXPECT_EQ(diag, err);
  // Packed for another alpha: not used.
  drparams q = p;
  // Packing depends on alpha, so a record made with alpha 0 leaves out nothing on the diagonal
  // that p would skip. drpair has to notice the mismatch itself, which the unchanged kernel count
  // confirms.
  q.alpha = 0;
  drpackptr qa = drpack(a.m, &q);
  owned c(randommap(g, "c", 50, 30, smallwhole, false));
  drpackptr pc = drpack(c.m, &p);
  EXPECT_TRUE(samefloat(kernelrun(a.m, qa.get(), c.m, pc.get(), p, 0, &diag),
                        reference(a.m, c.m, p)));
  EXPECT_EQ(drkernelcalls(), before);
}

TEST(DrKernel, PairsOfARowGiveWhatTheDefinitionGives) {
  if (!kernelhere())
    GTEST_SKIP() << "no vector instructions for the kernel on this machine";
  // Maps of 1 to 80 nodes on pools of 2, 12, 90 and 300 numbers: no common
  // node, few (the 8 x 8 blocks), many (the rows), one node each (a
  // denominator of 0 under some settings), the same nodes in both.
  std::mt19937 g(77);
  struct shape {
    int pool, size;
  };
  const shape shapes[] = {{2, 1},  {2, 1},   {12, 1},  {12, 3},  {12, 12},
                          {12, 12}, {90, 5},  {90, 20}, {90, 60}, {90, 60},
                          {300, 20}, {300, 80}, {300, 7}};
  std::vector<std::unique_ptr<owned>> maps;
  int k = 0;
  for (const shape& sh : shapes)
    for (signs kind : {both, extremes, negzero}) {
      std::string id = "m" + std::to_string(k++);
      maps.emplace_back(new owned(randmap(g, id.c_str(), sh.pool, sh.size,
                                          kind, false, false)));
    }
  const int rs[][2] = {{0, 0}, {1, 1}, {2, 1}};
  long checked = 0;
  for (int alpha : {0, 1})
    for (int beta : {1, 3})
      for (int gamma : {0, 1, 2})
        for (int delta : {0, 1, 2})
          for (const auto& r : rs) {
            drparams p = {alpha, beta, gamma, delta, 2, r[0], r[1]};
            ASSERT_TRUE(drpairsfit(&p));
            std::vector<drpackptr> packed;
            // row borrows the records that packed owns. The pointers stay good while packed grows,
            // because growing moves the owners and not the records.
            std::vector<const drpacked*> row;
            for (auto& m : maps) {
              packed.push_back(drpack(m->m, &p));
              ASSERT_TRUE(packed.back() &&
                          drkernelalways(packed.back().get(), &p));
              row.push_back(packed.back().get());
            }
            size_t n = maps.size();
            std::vector<float> got(n);
            for (size_t i = 0; i + 1 < n; i++) {
              // Asking for the rows early may change the speed but not the result, so rows
              // alternate between the two.
              bool fetch = i % 2 == 0;
              // Map i is run against all later maps at once, with got offset to match, so got[j]
              // is the ratio of i and j. For the first of the 39 maps this is 38 ratios, in got[1]
              // to got[38].
              drpairs(row[i], &row[i + 1], (long)(n - i - 1), &p, fetch,
                      &got[i + 1]);
              for (size_t j = i + 1; j < n; j++) {
                float want = reference(maps[i]->m, maps[j]->m, p);
                EXPECT_TRUE(samefloat(drpair(maps[i]->m, row[i], maps[j]->m,
                                             row[j], &p, nullptr),
                                      want));
                EXPECT_TRUE(samefloat(got[j], want))
                    << maps[i]->m->id << " " << maps[j]->m->id << " setting "
                    << alpha << beta << gamma << delta << r[0] << r[1]
                    << ": " << got[j] << " against " << want;
                checked++;
              }
            }
          }
  size_t n = maps.size();
  // Proves the loops covered everything: 39 maps make 741 pairs, and 108 settings make 80028
  // checks.
  EXPECT_EQ(checked, 2 * 2 * 3 * 3 * 3 * (long)(n * (n - 1) / 2));
  // Diagnostics need the pair's own way.
  drparams p = drdefaults();
  debug = 2;
  EXPECT_FALSE(drpairsfit(&p));
  // Back to 0 before the next check, so that delta alone is the reason for refusal there.
  debug = 0;
  p.delta = 3;
  EXPECT_FALSE(drpairsfit(&p));
}

TEST(DrKernel, GammaOutsideItsRangeEndsAsTheDefinitionSays) {
  owned a(makemap("a", {1, 2, 3}, {{1, 2, 2}, {3, 1, 1}})),
      b(makemap("b", {1, 2}, {{2, 1, 1}}));
  drparams p = drdefaults();
  p.gamma = 3;
  drpackptr pa = drpack(a.m, &p), pb = drpack(b.m, &p);
  std::string diag;
  // Stays -1 if drpair returns normally, which the last check would then report. The captured text
  // is fetched after the catch, so the capture ends on either path.
  int status = -1;
  testing::internal::CaptureStderr();
  try {
    drpair(a.m, pa.get(), b.m, pb.get(), &p, &diag);
  } catch (const leaving& l) {
    status = l.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Shouldn't happen (460)\n");
  EXPECT_EQ(status, 3);
}

}  // namespace
