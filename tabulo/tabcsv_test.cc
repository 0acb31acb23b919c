/*
 * Checks the quoting of single CSV fields and the layout of a whole table. The quoting cases
 * compare csvquote's result with literal text. The table test builds a triangle of distinct
 * distances, gets csvtable's output as a string through a helper, and reads it back cell by cell.
 */
#include "tabcsv.h"

#include "quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

TEST(Csvfield, QuotesOnlyWhereNeeded) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"farmer1", "farmer1"},           {"", ""},
      {"a b;c\td", "a b;c\td"},         {"a,b", "\"a,b\""},
      {"say\"x\"", "\"say\"\"x\"\"\""}, {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csvquote(c.in), c.out) << c.in;
}

/* What csvtable writes for the triangle of m maps. */
std::string table(const std::vector<const char*>& labels,
                  std::vector<std::vector<float>>& tri, long long m) {
  std::vector<float*> rows;
  // These pointers go into tri's own rows, so tri must not change while csvtable runs.
  for (auto& r : tri) rows.push_back(r.data());
  return printed([&](FILE* fp) { csvtable(fp, labels, rows.data(), m); });
}

TEST(Csvtable, EveryCellIsItsPairsDistance) {
  const long long m = 6;
  std::vector<std::vector<float>> tri;
  /* Distance of maps i < j: i + j / 100, so every pair differs. */
  for (long long i = 1; i < m; i++) {
    tri.emplace_back();
    // Row i - 1 gets m - i values: the pair (2, 5) lands in tri[1][2] as 2.05.
    for (long long j = i + 1; j <= m; j++) tri.back().push_back(i + j / 100.0f);
  }
  std::vector<const char*> labels = {"m1", "m2", "m3", "m4", "m5", "m6"};
  std::istringstream in(table(labels, tri, m));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "\"\",m1,m2,m3,m4,m5,m6");
  for (long long i = 1; i <= m; i++) {
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream cells(line);
    std::string cell;
    // Splitting at bare commas works because none of these labels needs quotes.
    std::getline(cells, cell, ',');
    EXPECT_EQ(cell, labels[i - 1]);
    for (long long j = 1; j <= m; j++) {
      ASSERT_TRUE(std::getline(cells, cell, ','));
      long long a = i < j ? i : j, b = i < j ? j : i;
      char want[32];
      // The same float arithmetic as in the triangle, so both sides round alike.
      std::snprintf(want, sizeof want, "%.4f",
                    a == b ? 0.0 : (double)(a + b / 100.0f));
      EXPECT_EQ(cell, want) << i << "," << j;
    }
    // A seventh distance or a trailing comma with text after it would show here.
    EXPECT_FALSE(std::getline(cells, cell, ',')) << line;
  }
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
