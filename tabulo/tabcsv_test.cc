/*
 * Checks csvquote on fixed strings and csvtable on whole tables. A small table is compared with
 * cells worked out from a formula, then random ones byte for byte with a plain fprintf writer kept
 * here as the reference. Both table tests build the strict upper triangle as a vector of shrinking
 * rows and pass csvtable a list of pointers to them. The output comes back as a string through
 * printed(), so the comparisons are on text, not on numbers.
 */
#include "tabcsv.h"

#include "quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// A comma, a quote or a line end puts the field in quotes, and quotes inside are doubled; blanks,
// semicolons and tabs leave it bare.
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
  // The pointers lead into tri's own vectors, so tri must stay unchanged until the table is
  // written.
  std::vector<float*> rows;
  for (auto& r : tri) rows.push_back(r.data());
  return printed([&](FILE* fp) { csvtable(fp, labels, rows.data(), m); });
}

TEST(Csvtable, EveryCellIsItsPairsDistance) {
  const long long m = 6;
  std::vector<std::vector<float>> tri;
  /* Distance of maps i < j: i + j / 100, so every pair differs. */
  for (long long i = 1; i < m; i++) {
    // Row i takes the m - i values for j = i + 1 .. m: the pair 2, 5 is 2.05 and lies at
    // tri[1][2].
    tri.emplace_back();
    for (long long j = i + 1; j <= m; j++) tri.back().push_back(i + j / 100.0f);
  }
  std::vector<const char*> labels = {"m1", "m2", "m3", "m4", "m5", "m6"};
  std::istringstream in(table(labels, tri, m));
  std::string line;
  std::getline(in, line);
  // None of these labels needs quotes, which is why the rows below can be split at plain commas.
  EXPECT_EQ(line, "\"\",m1,m2,m3,m4,m5,m6");
  for (long long i = 1; i <= m; i++) {
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream cells(line);
    std::string cell;
    std::getline(cells, cell, ',');
    EXPECT_EQ(cell, labels[i - 1]);
    for (long long j = 1; j <= m; j++) {
      ASSERT_TRUE(std::getline(cells, cell, ','));
      // Below the diagonal the pair is turned round, so cell 5, 2 must read 2.0500 just as cell 2,
      // 5 does.
      long long a = i < j ? i : j, b = i < j ? j : i;
      char want[32];
      std::snprintf(want, sizeof want, "%.4f",
                    a == b ? 0.0 : (double)(a + b / 100.0f));
      EXPECT_EQ(cell, want) << i << "," << j;
    }
    EXPECT_FALSE(std::getline(cells, cell, ',')) << line;
  }
  EXPECT_FALSE(std::getline(in, line));
}

/* The writer as it was (fprintf per cell), with empty cells for the
 * pairs without a distance: what the buffered writer must write byte for
 * byte. */
long long oldcsvtable(FILE* out, const std::vector<const char*>& labels,
                      float* const* rows, long long m) {
  auto label = [&](long long i) {
    return (size_t)i < labels.size() ? csvquote(labels[(size_t)i])
                                     : std::string();
  };
  long long missing = 0;
  std::fputs("\"\"", out);
  for (long long j = 0; j < m; j++) {
    std::fputc(',', out);
    std::fputs(label(j).c_str(), out);
  }
  std::fputc('\n', out);
  for (long long i = 1; i <= m; i++) {
    std::fputs(label(i - 1).c_str(), out);
    for (long long j = 1; j <= m; j++) {
      // Neither condition below holds on the diagonal, so v stays 0 there and no row is read.
      float v = 0.0f;
      if (i < j) v = rows[i - 1][j - i - 1];
      if (i > j) v = rows[j - 1][i - j - 1];
      if (v == -1.0f) {
        std::fputc(',', out);
        // A pair fills two cells, so it is counted above the diagonal alone.
        if (i < j) missing++;
      } else {
        std::fprintf(out, ",%.4f", (double)v);
      }
    }
    std::fputc('\n', out);
  }
  return missing;
}

/* Random tables: sizes 0 to 80 and one past the output buffer's rows,
 * values of every kind (ties of the fifth decimal, -1, -0, huge, tiny,
 * inf, nan), labels with commas, quotes and line ends, fewer labels than
 * maps. */
TEST(Csvtable, WritesAsTheFprintfWriterDid) {
  // The fixed seed gives the same tables on every run, so a failure can be repeated.
  std::mt19937 rng(2421);
  // Among them, -0 must keep its sign, and 100 is where cellfmt stops writing the digits itself
  // and calls fixedfmt.
  const float specials[] = {-1.0f,
                            0.0f,
                            -0.0f,
                            1.0f,
                            0.00005f,
                            0.99995f,
                            12.34565f,
                            99.99995f,
                            100.0f,
                            -99.99995f,
                            123456789.0f,
                            3.4e38f,
                            1e-30f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  std::vector<std::string> names;
  for (int k = 0; k < 60; k++) {
    // The last three rounds give m = 1257 to 1259; m = 0 leaves just the header's corner.
    long long m = k < 57 ? (long long)(rng() % 81) : 1200 + k;
    std::vector<std::vector<float>> tri;
    for (long long i = 1; i < m; i++) {
      tri.emplace_back();
      for (long long j = i + 1; j <= m; j++) {
        float v;
        // Besides the specials: 0 to 2 in steps of 0.0001, -1 to 1 with six decimals so that
        // rounding matters, and 0 to 1000 with five.
        switch (rng() % 4) {
          case 0:
            v = specials[rng() % (sizeof specials / sizeof *specials)];
            break;
          case 1: v = (float)(rng() % 20001) / 10000.0f; break;
          case 2: v = (float)((rng() % 2000001) / 1e6 - 1.0); break;
          default: v = (float)(rng() % 100000000) / 100000.0f; break;
        }
        tri.back().push_back(v);
      }
    }
    names.clear();
    // About one table in five gets a random number of names from 0 to m.
    long long nl = rng() % 5 ? m : (long long)(rng() % (m + 1));
    for (long long i = 0; i < nl; i++) {
      std::string n = "m" + std::to_string(i);
      if (rng() % 10 == 0) n += ",x";
      if (rng() % 10 == 0) n += "\"q\"";
      if (rng() % 20 == 0) n += "\nz";
      if (rng() % 50 == 0) n = std::string(70000, 'w');  // past the buffer
      names.push_back(n);
    }
    std::vector<const char*> labels;
    // Taken once names is complete: a push_back that reallocates could move the characters of
    // short strings.
    for (const std::string& n : names) labels.push_back(n.c_str());
    std::vector<float*> rows;
    for (auto& r : tri) rows.push_back(r.data());
    // Unequal starting values, so that two counts never set could not pass as a match.
    long long got = -1, want = -2;
    std::string a =
        printed([&](FILE* fp) { got = csvtable(fp, labels, rows.data(), m); });
    std::string b = printed(
        [&](FILE* fp) { want = oldcsvtable(fp, labels, rows.data(), m); });
    ASSERT_EQ(a, b) << "m = " << m;
    ASSERT_EQ(got, want) << "m = " << m;
  }
}

}  // namespace
