#include "scan.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

#include "testutil.h"

namespace {

bool samebits(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

/* Every number "%f" reads from text, and where it leaves the stream after
 * each of them. */
void conversion(const std::string& text, std::vector<float>* vals,
                std::vector<long>* at) {
  FILE* fp = textstream(text);
  float v;
  while (std::fscanf(fp, "%f", &v) == 1) {
    vals->push_back(v);
    at->push_back(std::ftell(fp));
  }
  std::fclose(fp);
}

/* The first count numbers of text read by readfloats in one call; *after
 * is where the stream stands once the scanner is done. */
std::vector<float> bulk(const std::string& text, long count, long* after) {
  std::vector<float> got((size_t)count + 1);
  FILE* fp = textstream(text);
  {
    scanner in(fp);
    got.resize((size_t)in.readfloats(got.data(), count));
    in.done();
  }
  *after = std::ftell(fp);
  std::fclose(fp);
  return got;
}

/* Every number the scanner reads from text, one at a time with readfloat
 * and all at once with readfloats, and what "%f" reads from the same text
 * must agree bit for bit; readfloats stops where "%f" fails, and after n
 * numbers leaves the stream where "%f" leaves it. */
void samefloats(const std::string& text) {
  std::vector<float> theirs;
  std::vector<long> at;
  conversion(text, &theirs, &at);

  std::vector<float> mine;
  FILE* fp = textstream(text);
  {
    scanner in(fp);
    float v;
    while (in.readfloat(&v)) mine.push_back(v);
  }
  std::fclose(fp);
  ASSERT_EQ(mine.size(), theirs.size()) << text.substr(0, 200);
  for (size_t i = 0; i < mine.size(); i++)
    ASSERT_TRUE(samebits(mine[i], theirs[i]))
        << "readfloat, number " << i << ": " << mine[i] << " vs " << theirs[i];

  long n = (long)theirs.size(), after;
  std::vector<float> all = bulk(text, n + 1, &after);
  ASSERT_EQ((long)all.size(), n) << text.substr(0, 200);
  for (long i = 0; i < n; i++)
    ASSERT_TRUE(samebits(all[i], theirs[i]))
        << "readfloats, number " << i << ": " << all[i] << " vs " << theirs[i];
  for (long count : {n, n / 2, n / 3 + 1, 1L}) {
    if (count < 1 || count > n) continue;
    bulk(text, count, &after);
    EXPECT_EQ(after, at[count - 1]) << "stream after " << count << " numbers";
  }
}

TEST(Scan, FloatsAgreeWithTheConversionOnGeneratedNumbers) {
  std::mt19937 rng(12345);
  const char* seps[] = {" ", "  ", "\n", "\t", " \n\n ", "\r\n", "\v", "\f"};
  std::string text;
  for (int i = 0; i < 200000; i++) {
    std::string num;
    int sign = rng() % 4;
    if (sign == 1) num += '-';
    if (sign == 2) num += '+';
    int kind = rng() % 10;
    int ndig = 1 + rng() % 12;
    int before = rng() % 4 == 0 ? 0 : 1 + rng() % ndig;
    for (int k = 0; k < before; k++) num += char('0' + rng() % 10);
    if (kind < 6) {
      num += '.';
      for (int k = before; k < ndig; k++) num += char('0' + rng() % 10);
      if (before == 0 && ndig == 0) num += '5';
    }
    if (kind >= 8) {
      if (before == 0) num += '1';
      num += (rng() % 2) ? 'e' : 'E';
      int es = rng() % 3;
      if (es == 1) num += '-';
      if (es == 2) num += '+';
      num += std::to_string(rng() % 45);
    }
    if (num.empty() || num == "-" || num == "+" || num == "." || num == "-." ||
        num == "+.")
      num += '7';
    text += num;
    text += seps[rng() % 8];
  }
  samefloats(text);
}

TEST(Scan, FloatsAgreeOnRareForms) {
  samefloats(
      "0 -0 +0 0.0 -0.000 1e40 -1e40 1e-50 inf -INF Infinity nan NaN 0x1p3 0x1.8 "
      "0X.8p-2 16777216 16777217 16777215.5 0.1 0.2 0.3 3.4028235e38 1.17549435e-38 "
      "123456789012345678901234567890 0.0000000001 0.00000000001 1. .5 -.5 "
      "5e 7e+ 8E- 9e5e3 1.5.3 12abc");
}

TEST(Scan, AHexPrefixWithoutDigitsIsNoNumber) {
  for (const char* text : {"1 0x!p3", "2 -0x 5", "3 +0X", "4 0x.p1 6", "5 0xg"})
    samefloats(text);
}

TEST(Scan, ReadsAcrossBlockBoundaries) {
  std::string text;
  for (int i = 0; i < 100000; i++) text += (i % 3 ? " -2.125" : "\n3");
  samefloats(text);
}

/* The white space kinds, as single separators, runs, and runs longer than
 * the scanner's 64-byte look at the buffer. */
const std::string seps[] = {" ",
                            "  ",
                            "\t",
                            "\n",
                            "\v",
                            "\f",
                            "\r",
                            "\r\n",
                            " \n\n\t \v\f\r ",
                            std::string(70, ' '),
                            std::string(65, '\n') + "\t"};

std::string digits(std::mt19937& rng, int n) {
  std::string d;
  for (int i = 0; i < n; i++) d += char('0' + rng() % 10);
  return d;
}

/* One number of a shape the bulk reader treats on its own, or of a shape it
 * leaves to readfloat. */
std::string shaped(std::mt19937& rng) {
  static const char* signs[] = {"", "", "-", "+"};
  static const char* odd[] = {
      ".5",       "5.",       "-.5",      "+5.",       "-0",
      "+0",       "-00",      "00",       "0.000",     "-0.000",
      "16777217", "33554431", "99999999", "-16777217", "00000001",
      "1234.567", "-123.456", "+0.00001", "9.999999",  "-1.000000",
      "0.1",      "0.3",      "-2.700",   "100",       "-007"};
  std::string sign = signs[rng() % 4];
  switch (rng() % 10) {
    case 0:
    case 1:
    case 2: return sign + digits(rng, 1 + rng() % 2); /* a small whole number */
    case 3: return sign + digits(rng, 3 + rng() % 7);
    case 4:
    case 5: {
      int a = rng() % 4, b = rng() % 8;
      return sign + (a + b ? digits(rng, a) + "." + digits(rng, b) : "0.5");
    }
    case 6: return odd[rng() % (sizeof odd / sizeof *odd)];
    case 7: { /* a long run of digits, perhaps with a point in it */
      std::string d = digits(rng, 9 + rng() % 70);
      if (rng() % 2) d.insert(rng() % d.size(), ".");
      return sign + d;
    }
    case 8: {
      std::string m = digits(rng, 1 + rng() % 3);
      if (rng() % 2) m += "." + digits(rng, rng() % 3);
      return sign + m + ((rng() % 2) ? "e" : "E") + signs[rng() % 4] +
             digits(rng, 1 + rng() % 2);
    }
    default: return sign + digits(rng, 1);
  }
}

TEST(Scan, FloatsAgreeOnTheShapesOfTheBulkReader) {
  std::mt19937 rng(777);
  std::string text;
  for (int i = 0; i < 300000; i++) {
    text += shaped(rng);
    int r = rng() % 100;
    text += r < 90 ? seps[r % 2] : seps[r % (sizeof seps / sizeof *seps)];
  }
  samefloats(text);
}

TEST(Scan, EverySmallWholeNumberInEveryWriting) {
  std::string text;
  for (const char* sign : {"", "-", "+"})
    for (int v = 0; v < 100; v++)
      for (const char* form : {"%s%d", "%s%02d", "%s%03d"}) {
        char num[16];
        std::snprintf(num, sizeof num, form, sign, v);
        text += num;
        text += seps[v % 9];
      }
  samefloats(text);
}

TEST(Scan, StopsWhereTheConversionStops) {
  using namespace std::string_literals;
  const std::string texts[] = {
      "1 2 3 x 4",    "1 2 - 3",      "1 2 -- 3", "1 2 . 3",  "1 2 +. 3",
      "1 -+2 3",      "1 2 3-4 5",    "1 2 3+ 4", "5 \x85 6", "5\xa0 6 7",
      "1 2 3",        "-1 22 -33 4x", "1.5.3 4",  "7 8\0 9"s, "1 2 99-",
      "12 -3 0x10 4", "1 inf 2",      "1 2e 3",   "1 2e+ 3",  "6 -.e5",
  };
  for (const std::string& text : texts) {
    /* far from the end of the stream, and right at it */
    std::string pad;
    for (int i = 0; i < 40; i++) pad += (i % 3) ? " -1" : "  2";
    samefloats(pad + " " + text + pad);
    samefloats(pad + " " + text);
  }
}

TEST(Scan, BulkReadsOfEveryCountStopRightBehindTheirNumber) {
  std::string text = " 1 -2\n 3  0 -0 +4 12 -34 100 -2.700 5e1 0x1p1 .5 7. ";
  for (int i = 0; i < 30; i++) text += (i % 2) ? " 3" : " -1.25";
  std::vector<float> theirs;
  std::vector<long> at;
  conversion(text, &theirs, &at);
  for (size_t count = 1; count <= theirs.size(); count++) {
    long after;
    std::vector<float> got = bulk(text, (long)count, &after);
    ASSERT_EQ(got.size(), count);
    EXPECT_TRUE(samebits(got.back(), theirs[count - 1])) << count;
    EXPECT_EQ(after, at[count - 1]) << count;
  }
}

TEST(Scan, NumbersAcrossTheBlockBoundary) {
  const size_t block = 128 * 1024;
  const std::string probes[] = {"-12",    "7",        "-2.700",
                                "+0.5",   "12345678", "123456789012",
                                "1.5e-3", "-0",       std::string(70, '9')};
  for (const std::string& probe : probes) {
    size_t step = probe.size() > 20 ? 7 : 1;
    for (size_t first = block - probe.size() - 2; first <= block + 2;
         first += step) {
      std::string text;
      while (text.size() + 3 < first) text += (text.size() % 2) ? " -1" : "  2";
      text.append(first - text.size(), ' ');
      text += probe;
      for (int i = 0; i < 50; i++) text += (i % 2) ? " 3" : "\n-1.250";
      samefloats(text);
    }
  }
}

/* Cells as the form-1 ("%2d") and form-2 ("%6.3f") writers lay them out,
 * each behind one white-space byte, with cells of other widths among them
 * and bytes changed, put in or taken out at random: the runs of cells of
 * the writers' shape are read eight at a time, and every fault in or right
 * behind a run must stop it where "%f" would see it. */
std::string writerscells(std::mt19937& rng, bool decimals, int cells,
                         int faults) {
  static const char* odd1[] = {"-0", "+7", "100", "-10",
                               "05", "-5", " 0",  "99"};
  static const char* odd2[] = {"-0.000", "+1.500", "10.0000", "-10.000",
                               "1.5e+1", "99.999", "0.000",   "-.500",
                               " 1.25",  "-9.999"};
  static const char nasty[] = {
      '+',  '-',  '.',  'e',  'E',    'x',    'X', '0', '9', ' ', '\t',
      '\v', '\r', '\n', '\0', '\x80', '\xff', 'a', 'i', 'n', 'p', ','};
  std::string text;
  char body[32];
  for (int i = 0; i < cells; i++) {
    text += i % 300 ? ' ' : '\n';
    if (rng() % 20 == 0)
      text += decimals ? odd2[rng() % 10] : odd1[rng() % 8];
    else if (decimals)
      std::snprintf(body, sizeof body, "%6.3f",
                    (int)(rng() % 109999 - 9999) / 1000.0),
          text += body;
    else
      std::snprintf(body, sizeof body, "%2d", (int)(rng() % 109) - 9),
          text += body;
  }
  for (int f = 0; f < faults; f++) {
    size_t at = rng() % text.size();
    char c = nasty[rng() % sizeof nasty];
    switch (rng() % 3) {
      case 0: text[at] = c; break;
      case 1: text.insert(at, 1, c); break;
      default: text.erase(at, 1); break;
    }
  }
  return text;
}

TEST(Scan, FloatsAgreeOnTheWritersLayoutsWithFaultsInThem) {
  std::mt19937 rng(31337);
  for (int trial = 0; trial < 600; trial++) {
    bool decimals = trial % 2;
    int cells = 20 + (int)(rng() % 400);
    samefloats(writerscells(rng, decimals, cells, (int)(rng() % 4)));
    if (testing::Test::HasFailure()) return;
  }
  /* runs that reach the end of the scanner's block, and the end of the
   * stream */
  for (bool decimals : {false, true}) {
    samefloats(writerscells(rng, decimals, decimals ? 20000 : 45000, 0));
    samefloats(writerscells(rng, decimals, decimals ? 20000 : 45000, 40));
  }
}

TEST(Scan, IntsAsTheConversionReadsThemWithinRange) {
  const char* text = " 12 -7 +5 0 2147483647 -2147483648 007 3.5";
  FILE* fp = textstream(text);
  scanner in(fp);
  int v;
  std::vector<int> got;
  while (in.readint(&v)) got.push_back(v);
  in.done();
  std::fclose(fp);
  std::vector<int> want = {12, -7, 5, 0, 2147483647, -2147483647 - 1, 7, 3};
  EXPECT_EQ(got, want);
}

TEST(Scan, IntsPastTheRangeAreHeldAtItsEnds) {
  FILE* fp = textstream("2147483648 99999999999999999999999 -2147483649");
  scanner in(fp);
  int a, b, c;
  ASSERT_TRUE(in.readint(&a) && in.readint(&b) && in.readint(&c));
  EXPECT_EQ(a, 2147483647);
  EXPECT_EQ(b, 2147483647);
  EXPECT_EQ(c, -2147483647 - 1);
  std::fclose(fp);
}

TEST(Scan, WordsAndLines) {
  FILE* fp = textstream("  abc\tdef\n 42 nodes\n-3\n\nx");
  scanner in(fp);
  std::string w;
  ASSERT_TRUE(in.readword(&w));
  EXPECT_EQ(w, "abc");
  ASSERT_TRUE(in.readword(&w));
  EXPECT_EQ(w, "def");
  in.skipspace();
  EXPECT_EQ(in.lineint(), 42);
  EXPECT_EQ(in.lineint(), -3);
  EXPECT_EQ(in.lineint(), 0);
  EXPECT_EQ(in.lineint(), 0);
  EXPECT_FALSE(in.readword(&w));
  std::fclose(fp);
}

}  // namespace

namespace {

TEST(Scan, TellsAFailedReadFromTheEnd) {
  FILE* fp = textstream("12");
  {
    scanner in(fp);
    int v;
    EXPECT_TRUE(in.readint(&v));
    EXPECT_FALSE(in.readint(&v));
    EXPECT_TRUE(in.eof);
    EXPECT_FALSE(in.err);
  }
  std::fclose(fp);
  fp = std::fopen(".", "r");
  ASSERT_NE(fp, nullptr);
  {
    scanner in(fp);
    int v;
    EXPECT_FALSE(in.readint(&v));
    EXPECT_TRUE(in.eof);
    EXPECT_TRUE(in.err);
    EXPECT_EQ(in.errnum, EISDIR);
  }
  std::fclose(fp);
}

}  // namespace
