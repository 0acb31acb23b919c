/*
 * Checks the pair ordering in three ways: exact orders for small counts, exact messages for
 * refused counts, and general properties for every count from 2 to rossmax. The first two tests go
 * through a helper that turns a result into text and captures standard error, so a whole order
 * compares as one string. The last test works on the pairs directly, because beyond 7 elements no
 * expected order is written out.
 */
#include "rossify.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

/* The order of n as "1-2 3-1 ...", or "null" with what went to stderr. */
std::string order(int n, std::string* err = nullptr) {
  testing::internal::CaptureStderr();
  std::vector<rosspair> r = rossify(n);
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  // Returning here also keeps refused counts away from n * (n - 1) / 2, which for 1000000 would
  // overflow an int.
  if (r.empty()) return "null";
  std::string s;
  for (int k = 0; k < n * (n - 1) / 2; k++) {
    if (k) s += ' ';
    s += std::to_string(r[(size_t)k].first) + "-" +
         std::to_string(r[(size_t)k].second);
  }
  return s;
}

TEST(Rossify, SmallOrders) {
  // Each even order is the next odd one with the dummy's pairs dropped: taking 5-3, 4-5, 5-1 and
  // 2-5 out of the order of 5 leaves that of 4.
  const std::vector<std::pair<int, std::string>> want = {
      {2, "1-2"},
      {3, "1-2 3-1 2-3"},
      {4, "1-2 4-1 3-2 1-3 2-4 3-4"},
      {5, "1-2 5-3 4-1 3-2 4-5 1-3 2-4 5-1 3-4 2-5"},
      {6, "1-2 6-4 5-1 3-2 5-6 1-3 2-4 6-1 4-3 5-2 1-4 3-5 2-6 4-5 3-6"},
      {7,
       "1-2 7-3 6-4 5-1 3-2 4-7 5-6 1-3 2-4 7-5 6-1 4-3 5-2 6-7 1-4 3-5 2-6 "
       "7-1 4-5 3-6 2-7"},
  };
  for (auto& w : want) {
    std::string err;
    EXPECT_EQ(order(w.first, &err), w.second) << "n = " << w.first;
    EXPECT_EQ(err, "") << "n = " << w.first;
  }
}

TEST(Rossify, RefusesCountsOutsideTwoTo181) {
  const std::vector<std::pair<int, std::string>> bad = {
      {1, "rossify(): must have more than 1 element\n"},
      {0, "rossify(): must have more than 1 element\n"},
      {-7, "rossify(): must have more than 1 element\n"},
      {182, "rossify(): must be no more than 181 elements\n"},
      {1000000, "rossify(): must be no more than 181 elements\n"},
  };
  for (auto& b : bad) {
    std::string err;
    EXPECT_EQ(order(b.first, &err), "null") << "n = " << b.first;
    EXPECT_EQ(err, b.second) << "n = " << b.first;
  }
}

/* Every n the ordering takes: each unordered pair once, never an element
 * with itself; for odd n every element first and second equally often, for
 * even n within one; from 5 on no element shared by consecutive pairs. */
TEST(Rossify, PropertiesForEveryCount) {
  for (int n = 2; n <= rossmax; n++) {
    std::string err;
    testing::internal::CaptureStderr();
    std::vector<rosspair> r = rossify(n);
    err = testing::internal::GetCapturedStderr();
    // This must be an ASSERT, since the loop below indexes r up to p - 1.
    ASSERT_EQ(r.size(), (size_t)(n * (n - 1) / 2)) << "n = " << n << ": " << err;
    EXPECT_EQ(err, "");
    int p = n * (n - 1) / 2;
    std::set<std::pair<int, int>> seen;
    std::vector<int> first(n + 1), second(n + 1);
    for (int k = 0; k < p; k++) {
      int a = r[(size_t)k].first, b = r[(size_t)k].second;
      ASSERT_TRUE(a >= 1 && a <= n && b >= 1 && b <= n && a != b)
          << "n = " << n << ", pair " << k << ": " << a << "-" << b;
      // Storing the smaller number first makes 1-3 and 3-1 collide, so a pair repeated in reverse
      // is caught too.
      EXPECT_TRUE(seen.insert({std::min(a, b), std::max(a, b)}).second)
          << "n = " << n << ": " << a << "-" << b << " twice";
      first[a]++;
      second[b]++;
      // Smaller counts cannot meet this: with 4 elements only 3-4 is disjoint from 1-2, and the
      // order goes on with 4-1.
      if (n >= 5 && k > 0) {
        int c = r[(size_t)k - 1].first, d = r[(size_t)k - 1].second;
        EXPECT_TRUE(a != c && a != d && b != c && b != d)
            << "n = " << n << ", pairs " << k - 1 << " and " << k;
      }
    }
    EXPECT_EQ((int)seen.size(), p);
    for (int e = 1; e <= n; e++) {
      // An element occurs in n - 1 pairs. For n = 7 that is 6, split 3 and 3; for n = 6 it is 5,
      // so 3 and 2 is the closest split.
      if (n % 2)
        EXPECT_TRUE(first[e] == (n - 1) / 2 && second[e] == (n - 1) / 2)
            << "n = " << n << ", element " << e << ": " << first[e] << "/"
            << second[e];
      else
        EXPECT_LE(std::abs(first[e] - second[e]), 1)
            << "n = " << n << ", element " << e;
    }
  }
}

}  // namespace
