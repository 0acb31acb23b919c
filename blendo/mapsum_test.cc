/*
 * Checks the counting of nodes, the building of the sum map, its deep copy and the adding of maps,
 * mostly on small maps written as text whose cells can be worked out by hand. Maps from maptext
 * and mapdup own their id and go to emptymap; those from buildsummap borrow it from the test and
 * go to dropsum. The adding tests start from a zeroed sum map and its copy for the counts, and
 * both grow with each addtomaps call. The debug level is shared by all tests, so a test that
 * raises it sets it back to 0.
 */
#include "mapsum.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mapcache.h"
#include "testutil.h"

namespace {

/* Occurrence counts over 1..Maxc, given for the first few node numbers. */
struct counts {
  ivec v;
  explicit counts(std::vector<int> first) {
    v = ivector(1, Maxc);
    for (int j = 1; j <= Maxc; j++) v[j] = 0;
    // Position 0 of the list is node 1: {2, 0, 3, 1} gives node 1 a count of 2 and node 3 a count
    // of 3.
    for (size_t j = 0; j < first.size(); j++) v[(int)j + 1] = first[j];
  }
  ~counts() { free_ivector(v, 1, Maxc); }
};

/* Destroys a map whose id is borrowed from the test. */
void dropsum(maprec* map) {
  // The id is a char array of the test, not heap memory, so it is taken off before emptymap can
  // free it.
  map->id = nullptr;
  emptymap(map);
}

std::vector<int> nodesof(maprec* map) {
  std::vector<int> v;
  for (int i = 1; i <= map->size; i++) v.push_back(map->nodes[i]);
  return v;
}

// Row by row, so the influence of node i on node j stands at (i - 1) * size + j - 1. The expected
// lists below are written in that order.
std::vector<float> cellsof(maprec* map) {
  std::vector<float> v;
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++) v.push_back(map->cell[i][j]);
  return v;
}

TEST(Addtonodes, CountsEveryListedNodeNumber) {
  counts c({});
  maprec* a = maptext("Map id: a\n3\n2 5 2\n0 0 0\n0 0 0\n0 0 0\n");
  maprec* b = maptext("Map id: b\n2\n5 300\n0 0\n0 0\n");
  addtonodes(c.v, a);
  addtonodes(c.v, b);
  EXPECT_EQ(c.v[2], 2);  // listed twice in a
  EXPECT_EQ(c.v[5], 2);
  EXPECT_EQ(c.v[300], 1);
  EXPECT_EQ(c.v[1], 0);
  emptymap(a);
  emptymap(b);
}

TEST(Buildsummap, KeepsTheNodesAtOrAboveTheCutoffInOrder) {
  // Node 1 sits exactly on the cutoff of 2 and is kept; node 4, with 1, is dropped.
  counts c({2, 0, 3, 1});
  char id[] = "avr";
  maprec* m = buildsummap(c.v, 2, id);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->id, id);  // the caller's string, not a copy
  EXPECT_EQ(m->slot, nullptr);
  EXPECT_EQ(m->size, 2);
  EXPECT_EQ(m->minnode, 1);
  EXPECT_EQ(m->maxnode, 3);
  EXPECT_EQ(nodesof(m), (std::vector<int>{1, 3}));
  EXPECT_EQ(cellsof(m), std::vector<float>(4, 0.0f));
  dropsum(m);
}

TEST(Buildsummap, ACutoffAboveEveryCountGivesAnEmptyMap) {
  counts c({2, 0, 3, 1});
  char id[] = "avr";
  // 4 is just above the largest count. 1 << 40 does not fit an int: cut to 32 bits it would be 0
  // and keep every node, so it shows that the comparison is done in long long.
  for (long long cutoff : {4LL, 1LL << 40}) {
    maprec* m = buildsummap(c.v, cutoff, id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->size, 0);
    EXPECT_EQ(m->minnode, 0);
    EXPECT_EQ(m->maxnode, 0);
    EXPECT_EQ(m->nodes.p, nullptr);
    EXPECT_EQ(m->cell.p, nullptr);
    dropsum(m);
  }
}

TEST(Buildsummap, ACutoffOfZeroOrLessKeepsEveryNodeNumber) {
  counts c({0, 1});
  char id[] = "avr";
  // Even a count of 0 reaches these cutoffs, so the map spans all of 1..Maxc.
  for (long long cutoff : {0LL, -(1LL << 40)}) {
    maprec* m = buildsummap(c.v, cutoff, id);
    EXPECT_EQ(m->size, Maxc);
    EXPECT_EQ(m->minnode, 1);
    EXPECT_EQ(m->maxnode, Maxc);
    EXPECT_EQ(m->nodes[1], 1);
    EXPECT_EQ(m->nodes[Maxc], Maxc);
    EXPECT_EQ(m->cell[Maxc][Maxc], 0.0f);
    dropsum(m);
  }
}

TEST(Mapdup, CopiesEverythingDeeply) {
  maprec* a = maptext("Map id: orig\n3\n7 2 9\n1 2 3\n4 5 6\n7 8 9.5\n");
  maprec* d = mapdup(a);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->id, a->id);
  EXPECT_STREQ(d->id, "orig");
  EXPECT_EQ(d->size, 3);
  // The smallest and largest node numbers, not the first and last listed, which are 7 and 9.
  EXPECT_EQ(d->minnode, 2);
  EXPECT_EQ(d->maxnode, 9);
  EXPECT_EQ(d->slot, nullptr);
  EXPECT_NE(d->nodes.p, a->nodes.p);
  EXPECT_NE(d->cell.p, a->cell.p);
  EXPECT_EQ(nodesof(d), nodesof(a));
  EXPECT_EQ(cellsof(d), cellsof(a));
  a->cell[3][3] = 0;  // the copy does not follow the original
  a->nodes[1] = 1;
  EXPECT_EQ(d->cell[3][3], 9.5f);
  EXPECT_EQ(d->nodes[1], 7);
  emptymap(a);
  emptymap(d);
}

TEST(Mapdup, CopiesAnEmptyMap) {
  counts c({});
  char id[] = "none";
  maprec* m = buildsummap(c.v, 1, id);
  // With size 0 mapdup allocates no arrays but still copies the id, so the copy goes to emptymap
  // and the original to dropsum.
  maprec* d = mapdup(m);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->id, "none");
  EXPECT_EQ(d->size, 0);
  EXPECT_EQ(d->nodes.p, nullptr);
  EXPECT_EQ(d->cell.p, nullptr);
  emptymap(d);
  dropsum(m);
}

/* The sum and counting maps over the node numbers with a count of 1. */
struct sums {
  // avr points at this array, so it has to live as long as the map; that is why it is a member and
  // not a local of the constructor.
  char id[8] = "avr";
  maprec* avr;
  maprec* cnt;
  explicit sums(std::vector<int> first) {
    // Needed only while buildsummap reads it; the maps keep no link to the counts.
    counts c(first);
    avr = buildsummap(c.v, 1, id);
    cnt = mapdup(avr);
  }
  // The two maps are freed differently because cnt has its own copy of the id.
  ~sums() {
    dropsum(avr);
    emptymap(cnt);
  }
};

TEST(Addtomaps, NodesInAnotherOrderLandInTheirOwnCells) {
  sums s({1, 0, 1});  // nodes (1, 3)
  maprec* m = maptext("Map id: m\n2\n3 1\n5 6\n7 8\n");
  addtomaps(m, s.avr, s.cnt);
  // m: 3 on 3 is 5, 3 on 1 is 6, 1 on 3 is 7, 1 on 1 is 8.
  EXPECT_EQ(cellsof(s.avr), (std::vector<float>{8, 7, 6, 5}));
  EXPECT_EQ(cellsof(s.cnt), std::vector<float>(4, 1.0f));
  // Nothing is cleared between calls, so a second addition of the same map doubles sums and
  // counts.
  addtomaps(m, s.avr, s.cnt);
  EXPECT_EQ(cellsof(s.avr), (std::vector<float>{16, 14, 12, 10}));
  EXPECT_EQ(cellsof(s.cnt), std::vector<float>(4, 2.0f));
  emptymap(m);
}

TEST(Addtomaps, AMapWithNoneOfTheNodesChangesNothing) {
  sums s({1, 1});  // nodes (1, 2)
  maprec* m = maptext("Map id: m\n2\n3 4\n1 1\n1 1\n");
  // The position table covers 1..4 here, but nodes 1 and 2 hold 0 in it, so each row is skipped.
  addtomaps(m, s.avr, s.cnt);
  EXPECT_EQ(cellsof(s.avr), std::vector<float>(4, 0.0f));
  EXPECT_EQ(cellsof(s.cnt), std::vector<float>(4, 0.0f));
  emptymap(m);
}

TEST(Addtomaps, OnlyPairsThatTheMapHasAreCountedZerosIncluded) {
  sums s({0, 1, 1, 0, 1});  // nodes (2, 3, 5)
  // The influence of 5 on 2 is 0. Its sum stays 0 but its count becomes 1, so that a zero given by
  // a map pulls the average down, unlike a missing pair.
  maprec* m = maptext("Map id: m\n2\n5 2\n1 0\n-3 2\n");
  addtomaps(m, s.avr, s.cnt);
  // Pairs over (2, 5) only; 3 is missing from m.
  EXPECT_EQ(cellsof(s.avr), (std::vector<float>{2, 0, -3, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(cellsof(s.cnt), (std::vector<float>{1, 0, 1, 0, 0, 0, 1, 0, 1}));
  emptymap(m);
}

TEST(Addtomaps, RangesThatStickOutOnEitherSide) {
  // avr over (5, 7); the maps reach below 5 and above 7.
  sums s({0, 0, 0, 0, 1, 0, 1});
  maprec* below = maptext("Map id: lo\n3\n1 7 5\n0 1 2\n3 4 5\n6 7 8\n");
  maprec* above = maptext("Map id: hi\n3\n300 5 7\n0 1 2\n3 4 5\n6 7 8\n");
  maprec* both =
      maptext("Map id: lh\n4\n299 7 2 5\n0 0 0 0\n0 1 0 2\n0 0 0 0\n0 3 0 4\n");
  // The position table runs over 1..7 for this map, 5..300 for the next and 2..299 for the last,
  // always wide enough for the nodes of both maps.
  addtomaps(below, s.avr, s.cnt);
  EXPECT_EQ(cellsof(s.avr), (std::vector<float>{8, 7, 5, 4}));
  // Adds 4, 5, 7 and 8 to the 8, 7, 5 and 4 already there, which makes 12 everywhere.
  addtomaps(above, s.avr, s.cnt);
  EXPECT_EQ(cellsof(s.avr), (std::vector<float>{12, 12, 12, 12}));
  addtomaps(both, s.avr, s.cnt);
  EXPECT_EQ(cellsof(s.avr), (std::vector<float>{16, 15, 14, 13}));
  EXPECT_EQ(cellsof(s.cnt), std::vector<float>(4, 3.0f));
  emptymap(below);
  emptymap(above);
  emptymap(both);
}

TEST(Addtomaps, ARepeatedNodeNumberTakesItsLastPosition) {
  sums s({1, 1});  // nodes (1, 2)
  // The position table is filled from left to right, so position 3 overwrites position 1 for node
  // 1, and the first row and column of the map are never added.
  maprec* m = maptext("Map id: m\n3\n1 2 1\n1 2 3\n4 5 6\n7 8 9\n");
  addtomaps(m, s.avr, s.cnt);
  // node 1 is position 3: 1 on 1 = cell[3][3], 1 on 2 = cell[3][2].
  EXPECT_EQ(cellsof(s.avr), (std::vector<float>{9, 8, 6, 5}));
  emptymap(m);
}

TEST(Addtomaps, LargeSumsAreReportedAboveDebugOne) {
  sums s({1, 1});
  maprec* m = maptext("Map id: big\n2\n1 2\n0 30000\n0 0\n");
  const std::string report =
      "Odd, avr->cell[1][2] is large 60000.000000 after added big\n"
      "avr->nodes[1] is 1\n"
      "avr->nodes[2] is 2\n"
      "nindex[1] is 1\n"
      "nindex[2] is 2\n"
      "so the cell in add map has 30000.000000\n";
  // Level 1 takes the fast loops, which test nothing; level 2 takes the loop that checks each sum
  // against 40000. Both must reach the same sum.
  struct {
    int level;
    std::string second;  // what the second addition writes
  } cases[] = {{1, ""}, {2, report}};
  for (auto& c : cases) {
    // Clears what the previous case left, so that each starts from 0. The counts run on, but this
    // test does not look at them.
    s.avr->cell[1][2] = 0;
    debug = c.level;
    testing::internal::CaptureStderr();
    addtomaps(m, s.avr, s.cnt);  // 30000: not above the threshold
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    addtomaps(m, s.avr, s.cnt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.second) << c.level;
    EXPECT_EQ(s.avr->cell[1][2], 60000.0f);
  }
  debug = 0;
  emptymap(m);
}

TEST(Addtomaps, DebugSevenMarksEntryAndExit) {
  sums s({1, 1});
  maprec* m = maptext("Map id: m\n2\n1 2\n0 1\n0 0\n");
  // 7 is the lowest level that prints both messages. The sums stay far below 40000, so no report
  // of a large sum mixes in. The line numbers in the messages are fixed text.
  debug = 7;
  testing::internal::CaptureStderr();
  addtomaps(m, s.avr, s.cnt);
  debug = 0;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "In addtomaps(): line 302:\n\tWill add m to avr if possible\n"
            "In addtomaps(): line 391:\n\tHave added m to avr hopefully\n");
  emptymap(m);
}

}  // namespace

namespace {

/* Random maps of sizes around the four-cell turns, their nodes shuffled or
 * in order, holding every result node or only some, added in turn: every
 * cell of the sums and counts as a search of each pair's positions gives
 * it, to the last bit (the same float additions in the same order). */
TEST(Addtomaps, RandomMapsAsASearchOfEveryPair) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> val(-3, 3);
  // Sizes 2 and 3 use only the loop for leftover cells, 4 and 8 only full turns of four, and 5, 11
  // and 13 both, when a shuffled map holds every node.
  for (int n : {2, 3, 4, 5, 8, 11, 13}) {
    std::vector<int> all(n);
    // Node numbers 2, 5, 8 and so on leave gaps, so a node number cannot pass for a position.
    for (int k = 0; k < n; k++) all[(size_t)k] = 3 * k + 2;
    std::vector<int> first(3 * n + 2, 0);
    for (int v : all) first[(size_t)v - 1] = 1;
    sums s(first);
    std::vector<float> want((size_t)n * n, 0), wantc((size_t)n * n, 0);
    for (int round = 0; round < 12; round++) {
      SCOPED_TRACE(testing::Message() << n << " nodes, round " << round);
      std::vector<int> nodes = all;
      // Rounds 0, 3, 6 and 9 keep the ascending order. Of these, 0, 6 and 9 hold every node and
      // take the straight loop without an index.
      if (round % 3 != 0) std::shuffle(nodes.begin(), nodes.end(), gen);
      if (round % 4 == 3 && n > 2) nodes.pop_back();  // not every node
      // Leaves 1 when divided by 3, while the result's nodes leave 2, so it can never match one of
      // them.
      if (round % 4 == 2) nodes.push_back(3 * n + 7);  // one the result lacks
      int m = (int)nodes.size();
      std::string text = "Map id: r\n" + std::to_string(m) + "\n";
      for (int v : nodes) text += std::to_string(v) + " ";
      text += "\n";
      std::vector<float> cells((size_t)m * m);
      char buf[32];
      for (float& c : cells) {
        // Rounded to the three decimals written to the text. The expected sums are taken from the
        // cells as read back, not from these values.
        c = std::round(val(gen) * 1000) / 1000;
        std::snprintf(buf, sizeof buf, "%.3f ", (double)c);
        text += buf;
      }
      maprec* map = maptext(text);
      ASSERT_NE(map, nullptr);
      for (int k = 0; k < n; k++)
        for (int l = 0; l < n; l++) {
          int p = -1, q = -1;
          for (int i = 0; i < m; i++) {
            if (nodes[(size_t)i] == all[(size_t)k]) p = i;
            if (nodes[(size_t)i] == all[(size_t)l]) q = i;
          }
          if (p < 0 || q < 0) continue;
          size_t at = (size_t)k * n + l;
          // Cast after each addition, so the expected sum is rounded to single precision at every
          // step, as the cells are.
          want[at] = (float)(want[at] + map->cell[p + 1][q + 1]);
          wantc[at] = (float)(wantc[at] + 1.0f);
        }
      addtomaps(map, s.avr, s.cnt);
      // Exact equality is meant: the same floats are added in the same order. The totals carry
      // over from round to round, so stopping at the first difference names the round that caused
      // it.
      ASSERT_EQ(cellsof(s.avr), want);
      ASSERT_EQ(cellsof(s.cnt), wantc);
      emptymap(map);
    }
  }
}

}  // namespace
