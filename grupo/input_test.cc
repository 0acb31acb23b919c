// The distance lines read into the square table that holds a run's
// distances, their ranks and the centred matrix in one block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input.h"
#include "stats.h"

namespace {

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
