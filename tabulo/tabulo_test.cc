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

/* What the stream holds from the current position to its end. */
std::string rest(FILE* fp) {
  std::string s;
  int c;
  while ((c = std::getc(fp)) != EOF) s.push_back((char)c);
  return s;
}

/* The longest run of bytes that are not white space. */
size_t longestrun(const std::string& text) {
  size_t best = 0, run = 0;
  for (char c : text) {
    run = std::isspace((unsigned char)c) ? 0 : run + 1;
    if (run > best) best = run;
  }
  return best;
}

/*
 * Reads text record by record with readdr and with fscanf on the format
 * the record stands for, both starting from the same buffers, and checks
 * that every call returns the same and leaves the same buffers, up to the
 * first call that does not return 3.  No run of the text is longer than a
 * buffer holds, so no token can overrun fscanf's buffers.
 */
void samereads(const std::string& text) {
  ASSERT_LE(longestrun(text), (size_t)tokenmax);
  FILE* a = textstream(text);
  FILE* b = textstream(text);
  drrec r;
  std::strcpy(r.name1, "before1");
  std::strcpy(r.name2, "before2");
  r.temp_f = 7.5f;
  char n1[tokenmax + 1] = "before1", n2[tokenmax + 1] = "before2";
  float f = 7.5f;
  int got, want;
  {
    scanner sc(a);
    do {
      got = readdr(sc, &r);
      want = std::fscanf(b, "DR(%s %s = %f ", n1, n2, &f);
      ASSERT_EQ(got, want) << '"' << text << '"';
      EXPECT_STREQ(r.name1, n1) << '"' << text << '"';
      EXPECT_STREQ(r.name2, n2) << '"' << text << '"';
      EXPECT_EQ(std::memcmp(&r.temp_f, &f, sizeof f), 0)
          << '"' << text << "\": " << r.temp_f << " vs " << f;
    } while (got == 3);
    /* A record that ends well leaves the input at the same place. */
    if (got == EOF) sc.done();
  }
  if (got == EOF) {
    EXPECT_EQ(rest(a), rest(b)) << '"' << text << '"';
  }
  std::fclose(a);
  std::fclose(b);
}

TEST(Reader, ReadsAsTheFormattedReadDoes) {
  const char* texts[] = {
      "",
      "DR(X, Y) = 0.2500\nDR(X, Z) = 0.5000\nDR(Y, Z) = 0.1250\n",
      "DR(X, Y) = 0.25\n\n\n  \t\nDR(a b=1",
      " DR(X, Y) = 0.25\n",
      "\nDR(X, Y) = 0.25\n",
      "DR(",
      "DR(   \n  ",
      "DR(X, Y) = 0.25\nDR(",
      "DR(X, Y) = 0.25\nD",
      "DR(X, Y) = 0.25\nDX",
      "DR(X, Y) =",
      "DR(X, Y) = \n",
      "DR(X, Y)",
      "DR(X,",
      "DR(X, Y)= 0.25",
      "DR(X, Y) =0.25DR(A, B) = 1",
      "DR(X,Y) = 0.25",
      "DR(X, Y) = -1.0000\n",
      "DR(X, Y) = +.5e1x",
      "DR(X, Y) = 1e",
      "DR(X, Y) = 1e+",
      "DR(X, Y) = .",
      "DR(X, Y) = -",
      "DR(X, Y) = 0x1p3 ",
      "DR(X, Y) = inf\n",
      "DR(X, Y) = nan\n",
      "DR(X, Y) = 12.5",
      "dr(X, Y) = 1",
  };
  for (const char* t : texts) samereads(t);
  /* NUL bytes and bytes above 127 are token characters. */
  const char nul1[] = "DR(X\0Y, Z\x01) = 1 DR(\xff\xfe, B) = 2";
  const char nul2[] = "DR(\0, \0) = 3\n";
  samereads(std::string(nul1, sizeof nul1 - 1));
  samereads(std::string(nul2, sizeof nul2 - 1));
}

TEST(Reader, ReadsRandomTextAsTheFormattedReadDoes) {
  const std::string pieces[] = {"DR(",  "DR(",
                                "DR(",  "X,",
                                "Y)",   " ",
                                "  ",   "\n",
                                "\t",   "=",
                                " = ",  "0.25",
                                "-1",   "1e",
                                "+",    ".",
                                "5",    "e-2",
                                "0x",   "nan",
                                "in",   "f",
                                "D",    "R",
                                "(",    std::string(1, '\0'),
                                "\xe9", "\v",
                                "\r\n"};
  std::mt19937 rng(20240521);
  for (int k = 0; k < 20000; k++) {
    std::string text;
    int parts = (int)(rng() % 12);
    for (int p = 0; p < parts; p++) {
      const std::string& piece =
          pieces[rng() % (sizeof pieces / sizeof pieces[0])];
      if (text.size() + piece.size() > 60) break;
      text += piece;
    }
    if (longestrun(text) > (size_t)tokenmax) continue;
    samereads(text);
    if (testing::Test::HasFailure()) break;
  }
}

TEST(Reader, RefusesTokensLongerThanTheBuffer) {
  const std::string t47(47, 'a'), t48(48, 'b');
  struct {
    std::string text;
    int want;
    std::string name1, name2;
  } cases[] = {
      {"DR(" + t47 + " " + t47 + " = 1\n", 3, t47, t47},
      {"DR(" + t48 + " Y) = 1\n", 0, std::string(47, 'b'), "before2"},
      {"DR(X, " + t48 + " = 1\n", 1, "X,", std::string(47, 'b')},
      /* Refused even when the input ends right after the long token. */
      {"DR(" + t48, 0, std::string(47, 'b'), "before2"},
      {"DR(" + std::string(1 << 20, 'c') + " Y) = 1\n", 0, std::string(47, 'c'),
       "before2"},
  };
  for (auto& c : cases) {
    FILE* fp = textstream(c.text);
    drrec r;
    std::strcpy(r.name1, "before1");
    std::strcpy(r.name2, "before2");
    r.temp_f = 0;
    {
      scanner sc(fp);
      EXPECT_EQ(readdr(sc, &r), c.want) << c.text.size();
    }
    EXPECT_EQ(r.name1, c.name1);
    EXPECT_EQ(r.name2, c.name2);
    std::fclose(fp);
  }
}

/* A record whose names and number take many shapes, each of which
 * readdr() reads in full: white space of every kind, names of 1 to 47
 * bytes (bytes above 127, control bytes and NUL among them), numbers with
 * and without sign, point and exponent, long runs of digits, values past
 * 2^24, inf, nan and hexadecimal. */
std::string record(std::mt19937& rng) {
  static const char* ws[] = {" ", " ", "  ", "\t", "\n", "\r\n", "\v\f", ""};
  static const char* numbers[] = {
      "0.4282",        "-1.0000",      "+.5",           "7.",
      "16777216",      "16777217",     "0.0000001",     "1e-3",
      "-2.5E+2",       "inf",          "-nan",          "0x1p-2",
      "00000000012.5", "123456789012", "0.00000000001", "3.4028236e38",
      "1234567.125"};
  auto name = [&] {
    std::string n;
    int len = 1 + (int)(rng() % (rng() % 4 ? 6 : tokenmax));
    for (int i = 0; i < len; i++) {
      unsigned c = rng() % 20 ? 'a' + rng() % 26
                              : (rng() % 2 ? 0x80 + rng() % 128 : rng() % 9);
      n.push_back((char)c);
    }
    return n;
  };
  std::string num;
  if (rng() % 3) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.*f", rng() % 4 ? "" : "-", (int)(rng() % 9),
                  (double)(rng() % 100000) / (1 + rng() % 1000));
    num = b;
  } else {
    num = numbers[rng() % (sizeof numbers / sizeof *numbers)];
  }
  /* "=" needs white space before it only when the second name would
   * otherwise take it */
  return "DR(" + std::string(ws[rng() % 7]) + name() + ws[rng() % 7] + name() +
         ws[rng() % 7] + "=" + ws[rng() % 8] + num + ws[rng() % 7];
}

TEST(Reader, ReadsLongRandomTextAsTheFormattedReadDoes) {
  std::mt19937 rng(4242);
  std::string text;
  while (text.size() < 400000) text += record(rng);
  samereads(text + "DR(X, Y) = 1\nDR(X, Y) = 1e");
}

/* Records of every shape, a malformed one among them, at every place
 * around the end of the scanner's first block. */
TEST(Reader, ReadsRecordsAcrossTheBlockBoundary) {
  const size_t block = 128 * 1024;
  const std::string probes[] = {
      "DR(r1, r2) = 0.4282\n",
      "DR(" + std::string(44, 'n') + " " + std::string(47, 'm') + " = -12.25\n",
      "DR(r1, r2) = 123456789.125\n",
      "DR(r1, r2) = 1.5e-3\n",
      "DR(r1, r2) = 0x1p3\n",
      "DR(r1,\0r2) = 1\n",
      "DR(r1, r2) 0.5\n",
      "DR(r1, r2) = x\n",
      "DR(r1, r2) = 0.5DR(r3, r4) = 0.25\n"};
  std::string filler =
      "DR(" + std::string(40, 'a') + ", " + std::string(40, 'b') + ") = 0.1\n";
  for (const std::string& probe : probes)
    for (size_t at = block - probe.size() - 2; at <= block + 2; at++) {
      std::string text;
      while (text.size() + filler.size() <= at) text += filler;
      /* then white space up to the place of the probe */
      text.append(at - text.size(), at % 2 ? ' ' : '\n');
      text += probe;
      for (int i = 0; i < 3; i++) text += "DR(x, y) = 0.5\n";
      samereads(text);
      if (testing::Test::HasFailure()) return;
    }
}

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
  r.out = rest(out);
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
void* failing(size_t n) { return allowed-- > 0 ? std::malloc(n) : nullptr; }

TEST(Tabulate, ReportsEachAllocationThatFails) {
  /* The calls of the worked example, in order: name element, name element
   * and distance block (record 1), name element (record 2), row index,
   * row 1, row 2. */
  struct {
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
    tabmalloc = failing;
    run r = tabulated(example);
    tabmalloc = std::malloc;
    countflg = false;
    EXPECT_EQ(r.status, 5) << c.allowed;
    EXPECT_EQ(r.out, c.out) << c.allowed;
    EXPECT_EQ(r.err, c.err) << c.allowed;
  }
  allowed = 7;
  tabmalloc = failing;
  run r = tabulated(example);
  tabmalloc = std::malloc;
  EXPECT_EQ(r.status, 0);
}

/* Many maps: every cell lands where the pair order puts it. */
TEST(Tabulate, PlacesEveryDistanceOfALargeList) {
  const int m = 300;
  std::string text;
  char line[96];
  for (int i = 1; i < m; i++)
    for (int j = i + 1; j <= m; j++) {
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
