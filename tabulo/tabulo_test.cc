/*
 * Compares cellfmt with printf's own "%7.4f", and tabulate with tables and messages known
 * beforehand. The table tests go through tabulated, which turns a stream or a string into exit
 * status, output and error text. The layout settings, countflg and the allocator hook are globals,
 * so a test that changes them puts them back before it checks results that could end it early. The
 * random generators have fixed seeds, so a failure comes back on the next run.
 */
#include "tabulo.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "testutil.h"

namespace {

// The assertion returns from this helper only, so a caller's loop goes on after a mismatch. The
// longest finite float takes 45 characters, so want is never cut short.
void samecell(float v) {
  char want[cellmax];
  std::snprintf(want, sizeof want, "%7.4f", (double)v);
  char got[cellmax];
  size_t n = cellfmt(got, v);
  ASSERT_EQ(std::string(got, n), std::string(want)) << v;
}

TEST(Cell, WritesAsSevenPointFour) {
  /* Every value mapgap can print between -2 and 20, read back as floats. */
  for (int k = -20000; k <= 200000; k++) {
    // Going through text gives the float a reader of four printed decimals would get: k = 2500
    // becomes "0.2500", then 0.25f.
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", k / 10000.0);
    samecell(std::strtof(text, nullptr));
  }
  /* Exact binary fractions, where the rounding falls on a tie. */
  for (int k = -(1 << 18); k <= (1 << 18); k++)
    samecell(std::ldexp((float)k, -16));
  const float odd[] = {0.0f,      -0.0f,     1e-30f,     -1e-30f, -0.00004f,
                       -0.00005f, 99.99995f, 999.99995f, 12.5f,   1e13f,
                       9.9e13f,   1e14f,     -1e14f,     3e38f,   INFINITY,
                       -INFINITY, NAN,       -NAN,       1e-45f};
  for (float v : odd) samecell(v);
  /* Random bit patterns over the whole float range. */
  std::mt19937 rng(7);
  for (int k = 0; k < 2000000; k++) {
    uint32_t bits = rng();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    samecell(v);
  }
}

/* Runs tabulate on text with the default layout. */
struct run {
  int status = -1;
  std::string out, err;
};

// An exit through leave() arrives as an exception and becomes the status, so both endings reach
// the code that stops the capture and reads back what was written before the exit. The caller
// still owns in.
run tabulated(FILE* in) {
  run r;
  FILE* out = std::tmpfile();
  testing::internal::CaptureStderr();
  try {
    r.status = tabulate(in, out);
  } catch (const leaving& l) {
    r.status = l.status;
  }
  r.err = testing::internal::GetCapturedStderr();
  std::rewind(out);
  r.out = streamrest(out);
  std::fclose(out);
  return r;
}

run tabulated(const std::string& text) {
  FILE* in = textstream(text);
  run r = tabulated(in);
  std::fclose(in);
  return r;
}

const char* example =
    "DR(X, Y) = 0.2500\nDR(X, Z) = 0.5000\nDR(Y, Z) = 0.1250\n";

TEST(Tabulate, ReadsAPipe) {
  int fd[2];
  ASSERT_EQ(pipe(fd), 0);
  ASSERT_EQ(write(fd[1], example, std::strlen(example)),
            (ssize_t)std::strlen(example));
  // Without this close the reader would wait forever for the end of input. The write before it
  // cannot block, as 54 bytes fit in a pipe.
  close(fd[1]);
  FILE* in = fdopen(fd[0], "r");
  run r = tabulated(in);
  std::fclose(in);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " 0.0000\n 0.2500 0.0000\n 0.5000 0.1250 0.0000\n");
  EXPECT_EQ(r.err, "");
}

/* Damaged copies of good input give a table or a record or count error,
 * never anything else. */
TEST(Tabulate, AnyBytesGiveATableOrAnError) {
  std::mt19937 rng(99);
  const std::string good =
      std::string(example) + "DR(X, W) = 1\nDR(Y, W) = 2\nDR(Z, W) = 3\n";
  for (int k = 0; k < 3000; k++) {
    std::string text = good;
    int edits = 1 + (int)(rng() % 6);
    for (int e = 0; e < edits; e++) {
      // The position may equal the size, which lets an insertion append and keeps the modulus
      // above zero once the text is empty. Overwriting needs a real character, hence its check.
      size_t at = rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0:
          if (at < text.size()) text[at] = (char)rng();
          break;
        case 1: text.insert(at, 1, (char)rng()); break;
        case 2:
          if (at < text.size()) text.erase(at, 1 + rng() % 8);
          break;
        case 3:
          text.insert(at, std::string(1 + rng() % 100, (char)rng()));
          break;
      }
    }
    if (k % 2) text.resize(rng() % (text.size() + 1));
    run r = tabulated(text);
    // Some damage, such as a changed digit, still leaves readable input.
    if (r.status == 0) continue;
    ASSERT_EQ(r.status, 6) << '"' << text << '"';
    ASSERT_TRUE(r.err.compare(0, 20, "Error on input line ") == 0 ||
                r.err.compare(0, 30, "Error: bad number of distances") == 0 ||
                r.err.find("\nError: bad number of distances") !=
                    std::string::npos)
        << r.err;
  }
}

/* An allocator that fails from its k-th call on. */
int allowed = 0;
// The count keeps falling below zero, so after the first failure every later call fails too.
void* failing(size_t n) { return allowed-- > 0 ? std::malloc(n) : nullptr; }

TEST(Tabulate, ReportsEachAllocationThatFails) {
  /* The calls of the worked example, in order: name element, name element
   * and distance block (record 1), name element (record 2), row index,
   * row 1, row 2. */
  struct {
    // With allowed = 3 the first record gets its three blocks and the name in record 2 fails. The
    // "3\n" cases show that the count line comes out before the table's memory is requested, and
    // no row before all rows have theirs.
    int allowed;
    bool count;
    std::string out, err;
  } cases[] = {
      {0, false, "", "Memory error at line 1\n"},
      {2, false, "", "Memory error at line 1\n"},
      {3, false, "", "Memory error at line 2\n"},
      {4, true, "3\n", "Error: Couldn't get memory for table\n"},
      {5, false, "", "Error: Couldn't get mem for 1th row of table\n"},
      {6, true, "3\n", "Error: Couldn't get mem for 2th row of table\n"},
  };
  for (auto& c : cases) {
    allowed = c.allowed;
    countflg = c.count;
    testonly.tabmalloc = failing;
    run r = tabulated(example);
    testonly.tabmalloc = std::malloc;
    countflg = false;
    EXPECT_EQ(r.status, 5) << c.allowed;
    EXPECT_EQ(r.out, c.out) << c.allowed;
    EXPECT_EQ(r.err, c.err) << c.allowed;
  }
  // Seven calls are exactly enough, so the list of calls above is complete.
  allowed = 7;
  testonly.tabmalloc = failing;
  run r = tabulated(example);
  testonly.tabmalloc = std::malloc;
  EXPECT_EQ(r.status, 0);
}

/* Many maps: every cell lands where the pair order puts it. */
TEST(Tabulate, PlacesEveryDistanceOfALargeList) {
  const int m = 300;
  std::string text;
  char line[96];
  for (int i = 1; i < m; i++)
    for (int j = i + 1; j <= m; j++) {
      // The value names its pair: maps 12 and 34 give 12.0340, so a misplaced cell shows. The 300
      // rows exceed 600 KB, which makes the 64 KiB row buffer flush many times.
      std::snprintf(line, sizeof line, "DR(m%d, m%d) = %.4f\n", i, j,
                    i + j / 1000.0);
      text += line;
    }
  full = true;
  lowleft = false;
  run r = tabulated(text);
  full = false;
  lowleft = true;
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.err, "");
  std::string want;
  for (int i = 1; i <= m; i++) {
    for (int j = 1; j <= m; j++) {
      // The table is symmetric: row 5, column 3 takes the distance of pair (3, 5), 3.0050.
      int a = i < j ? i : j, b = i < j ? j : i;
      float v = 0;
      if (a != b) {
        std::snprintf(line, sizeof line, "%.4f", a + b / 1000.0);
        v = std::strtof(line, nullptr);
      }
      std::snprintf(line, sizeof line, "%7.4f", (double)v);
      want += line;
    }
    want += '\n';
  }
  EXPECT_EQ(r.out, want);
}

}  // namespace
