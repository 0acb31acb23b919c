// The whole road from distance lines to merges and clusters, against R.
#include "clusto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cluster.h"

namespace {

/* Two tables of twelve maps, their distances in the order of the lines
 * (m1-m2, m1-m3, ..., m11-m12): four decimals with no ties, where reading
 * in single precision put an average-linkage height 0.0001 off (0.1209
 * for R's 0.1208), and multiples of 1/8, where ties decide most steps. */
const char* const decimals =
    "0.3867 0.4969 0.1690 0.6489 0.7845 0.2539 0.1476 0.1089 0.0324 "
    "0.6579 0.9001 0.4741 0.0964 0.3636 0.8525 0.8792 0.5902 0.4533 "
    "0.2828 0.1739 0.4288 0.3512 0.0420 0.4264 0.4452 0.3169 0.2700 "
    "0.5076 0.4745 0.6101 0.1420 0.9926 0.5528 0.6355 0.8289 0.4077 "
    "0.2912 0.4052 0.7759 0.4587 0.1463 0.8972 0.4919 0.0118 0.4783 "
    "0.9377 0.5107 0.8329 0.3196 0.6782 0.6942 0.9812 0.4721 0.7062 "
    "0.7395 0.2643 0.3821 0.4998 0.4254 0.0708 0.1328 0.0758 0.7580 "
    "0.4594 0.8501 0.8759";
// Multiples of 1/8 are exact in binary, so equal texts give exactly equal distances, and the
// expected merges then depend on which of the tied pairs is taken first.
const char* const eighths =
    "0.6250 0.2500 0.7500 0.0000 0.1250 1.0000 0.1250 0.6250 0.0000 "
    "1.0000 0.3750 0.0000 0.1250 0.7500 0.7500 0.1250 0.3750 0.1250 "
    "1.0000 0.7500 0.0000 0.1250 0.3750 0.0000 0.7500 0.0000 0.3750 "
    "0.0000 1.0000 0.2500 0.5000 0.7500 0.2500 1.0000 0.1250 0.5000 "
    "1.0000 0.2500 0.1250 0.3750 0.6250 0.1250 1.0000 0.1250 0.0000 "
    "0.3750 0.8750 1.0000 0.7500 0.6250 0.8750 0.8750 0.6250 0.5000 "
    "0.3750 0.2500 0.3750 0.1250 0.5000 1.0000 0.8750 0.6250 0.8750 "
    "0.5000 0.1250 0.1250";

// One merge as R reports it. A side goes by its lowest map: in the first case {0, 9} and then {0,
// 8} means that map 8 joins the cluster already holding 0 and 9.
struct rstep {
  int a, b;  // the first map (from 0) of each side, a < b
  const char* h;
};

/* From R 4 (hclust, then cutree at k = 2, 3 and 5), the heights written
 * with sprintf("%.4f"). */
struct rcase {
  const char* table;
  linkage lk;
  // In the order of merging, 11 steps for 12 maps.
  std::vector<rstep> merges;
  // The cluster of each map in map order, numbered by first appearance. Undoing the last k - 1
  // merges gives them: in the first case k = 2 undoes {0, 5}, so map 5 alone gets 2, and k = 3
  // also undoes {0, 6}, so map 6 gets 3.
  std::vector<int> k2, k3, k5;
};

// The height 0.1208 in the first case is the sensitive one: map 8 lies 0.1089 from map 0 and
// 0.1328 from map 9, and their mean 0.12085 is half-way between two four-decimal texts, so the
// last bits of the doubles decide the rounding. Complete linkage takes 0.1328 for the same join.
const rcase rcases[] = {
    {decimals,
     lk_average,
     {{4, 10, "0.0118"},
      {0, 9, "0.0324"},
      {7, 11, "0.0708"},
      {1, 3, "0.0964"},
      {0, 8, "0.1208"},
      {1, 4, "0.2427"},
      {1, 2, "0.3355"},
      {0, 1, "0.4689"},
      {0, 7, "0.5281"},
      {0, 6, "0.5753"},
      {0, 5, "0.7096"}},
     {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 2, 3, 1, 1, 1, 1, 1},
     {1, 2, 2, 2, 2, 3, 4, 5, 1, 1, 2, 5}},
    {decimals,
     lk_complete,
     {{4, 10, "0.0118"},
      {0, 9, "0.0324"},
      {7, 11, "0.0708"},
      {1, 3, "0.0964"},
      {0, 8, "0.1328"},
      {1, 4, "0.3636"},
      {2, 5, "0.4264"},
      {2, 7, "0.6942"},
      {0, 6, "0.7062"},
      {0, 1, "0.8972"},
      {0, 2, "0.9926"}},
     {1, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1, 2},
     {1, 2, 3, 2, 2, 3, 1, 3, 1, 1, 2, 3},
     {1, 2, 3, 2, 2, 3, 4, 5, 1, 1, 2, 5}},
    {decimals,
     lk_single,
     {{4, 10, "0.0118"},
      {0, 9, "0.0324"},
      {2, 4, "0.0420"},
      {7, 11, "0.0708"},
      {2, 8, "0.0758"},
      {1, 3, "0.0964"},
      {0, 2, "0.1089"},
      {0, 1, "0.1420"},
      {0, 7, "0.1463"},
      {0, 6, "0.2539"},
      {0, 5, "0.3196"}},
     {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 1, 2, 3, 1, 1, 1, 1, 1},
     {1, 2, 1, 2, 1, 3, 4, 5, 1, 1, 1, 5}},
    {eighths,
     lk_average,
     {{0, 4, "0.0000"},
      {1, 2, "0.0000"},
      {0, 5, "0.1250"},
      {1, 3, "0.1250"},
      {7, 9, "0.1250"},
      {10, 11, "0.1250"},
      {1, 8, "0.2083"},
      {6, 10, "0.3125"},
      {1, 7, "0.5156"},
      {0, 6, "0.5278"},
      {0, 1, "0.5521"}},
     {1, 2, 2, 2, 1, 1, 1, 2, 2, 2, 1, 1},
     {1, 2, 2, 2, 1, 1, 3, 2, 2, 2, 3, 3},
     {1, 2, 2, 2, 1, 1, 3, 4, 2, 4, 5, 5}},
    {eighths,
     lk_complete,
     {{0, 4, "0.0000"},
      {1, 2, "0.0000"},
      {0, 5, "0.1250"},
      {1, 3, "0.1250"},
      {7, 9, "0.1250"},
      {10, 11, "0.1250"},
      {1, 8, "0.3750"},
      {6, 10, "0.3750"},
      {0, 1, "1.0000"},
      {0, 6, "1.0000"},
      {0, 7, "1.0000"}},
     {1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1},
     {1, 1, 1, 1, 1, 1, 2, 3, 1, 3, 2, 2},
     {1, 2, 2, 2, 1, 1, 3, 4, 2, 4, 5, 5}},
    {eighths,
     lk_single,
     {{0, 4, "0.0000"},
      {0, 9, "0.0000"},
      {0, 2, "0.0000"},
      {0, 1, "0.0000"},
      {0, 5, "0.0000"},
      {0, 7, "0.0000"},
      {0, 11, "0.0000"},
      {0, 3, "0.1250"},
      {0, 6, "0.1250"},
      {0, 8, "0.1250"},
      {0, 10, "0.1250"}},
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1},
     {1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 3, 1},
     {1, 1, 1, 2, 1, 1, 3, 1, 4, 1, 5, 1}},
};

/* The distance lines of a table of m maps m1, m2, ... */
std::string drlines(const char* values, int m) {
  // The distances are copied as words and never converted, so the reader gets the exact digits of
  // the table. There must be m(m-1)/2 of them, 66 for 12 maps.
  std::istringstream in(values);
  std::string out, v;
  // Row by row above the diagonal: the first m - 1 lines all begin with m1, which is what lets
  // readinput take the ids by position.
  for (int i = 1; i <= m; i++)
    for (int j = i + 1; j <= m; j++) {
      in >> v;
      out += "DR(m" + std::to_string(i) + ", m" + std::to_string(j) +
             ") = " + v + "\n";
    }
  return out;
}

drinput readtext(const std::string& text) {
  // The stream reads the string's own bytes, so text must outlive fp. The cast only satisfies the
  // parameter type, as mode "r" writes nothing.
  FILE* fp = fmemopen((void*)text.data(), text.size(), "r");
  // EXPECT, since a failing ASSERT returns without a value and this function must return a
  // drinput.
  EXPECT_NE(fp, nullptr);
  // Refused input ends the whole test program through leave(), not just the current test.
  drinput in = readinput(fp);
  std::fclose(fp);
  return in;
}

TEST(Clusto, AgreesWithRsHclustOnHeightsAndClusters) {
  for (const rcase& c : rcases) {
    // This compares pointers, not text, so a further table would need its own label here.
    SCOPED_TRACE(std::string(c.table == decimals ? "decimals, " : "eighths, ") +
                 linkagetext(c.lk));
    drinput in = readtext(drlines(c.table, 12));
    ASSERT_EQ(in.m, 12);
    EXPECT_EQ(in.ids.front(), "m1");
    EXPECT_EQ(in.ids.back(), "m12");
    tritable t;
    t.m = in.m;
    // The clustering works in the table it is given, so it gets a copy and in.dist stays as read.
    t.d = in.dist;
    std::vector<merge> got = cluster(t, c.lk);
    // Fatal on a mismatch, because the loop indexes both lists by the same s.
    ASSERT_EQ(got.size(), c.merges.size());
    for (size_t s = 0; s < got.size(); s++) {
      EXPECT_EQ(got[s].a, c.merges[s].a) << "step " << s + 1;
      EXPECT_EQ(got[s].b, c.merges[s].b) << "step " << s + 1;
      EXPECT_EQ(fixed4(got[s].h), c.merges[s].h) << "step " << s + 1;
    }
    EXPECT_EQ(members(12, got, 2), c.k2);
    EXPECT_EQ(members(12, got, 3), c.k3);
    EXPECT_EQ(members(12, got, 5), c.k5);
  }
}

// Equality is exact here, with no tolerance. Going through float would turn 1e40 into infinity,
// which readinput refuses, and would lose the small excess over 1 in the last text.
TEST(Clusto, ReadsEachDistanceAsStrtodGivesIt) {
  /* Texts whose nearest float differs from their nearest double, and one
   * past the range of float. */
  const char* const texts[] = {"0.2001", "10000.0003", "10000.0001",
                               "0.1",    "1e40",       "1.00000005960464478"};
  std::string lines;
  std::vector<double> want;
  int m = 4;  // six pairs
  // Counts the pairs across both loops, so m and the number of texts must change together.
  size_t k = 0;
  for (int i = 1; i <= m; i++)
    for (int j = i + 1; j <= m; j++, k++) {
      lines += "DR(x" + std::to_string(i) + ", x" + std::to_string(j) +
               ") = " + texts[k] + "\n";
      want.push_back(std::strtod(texts[k], nullptr));
    }
  drinput in = readtext(lines);
  ASSERT_EQ(in.dist.size(), want.size());
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_EQ(in.dist[i], want[i]) << texts[i];
}

}  // namespace
