/*
 * Holds the number helpers to outside references: the decimal parser to one table of cases read
 * through a string, a stream and the scanner, the integer and fixed-point writers to snprintf with
 * the same format. Result variables start at a value no accepted case expects, so a failed parse
 * that wrote to them would show. The writers return a length and add no terminator, so their
 * output is compared as std::string(got, n).
 */
#include "numtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "scan.h"
#include "testutil.h"

namespace {

/* The saturating parser on a string, a stream and the scanner: the same
 * value, the same verdict and the same stopping place from each. */
struct deccase {
  const char* text;
  bool ok;
  int value;         // when ok
  const char* rest;  // what is left behind the number (or the sign)
};

// The rows around 2147483648 pin the parser's cap of INT_MAX + 1: the negative one negates
// exactly, the positive one is then lowered to 2147483647. Digits past the cap are still consumed,
// so the long run of nines leaves only " 1".
const deccase deccases[] = {
    {"0", true, 0, ""},
    {"42 7", true, 42, " 7"},
    {"+7x", true, 7, "x"},
    {"-12abc", true, -12, "abc"},
    {"007", true, 7, ""},
    {"-0", true, 0, ""},
    {"2147483647", true, 2147483647, ""},
    {"2147483648", true, 2147483647, ""},
    {"-2147483648", true, -2147483647 - 1, ""},
    {"-2147483649", true, -2147483647 - 1, ""},
    {"99999999999999999999999999 1", true, 2147483647, " 1"},
    {"-99999999999999999999999999", true, -2147483647 - 1, ""},
    {"", false, 0, ""},
    {"abc", false, 0, "abc"},
    {"-", false, 0, ""},
    {"+x", false, 0, "x"},
    {"--1", false, 0, "-1"},
    {" 1", false, 0, " 1"},  // white space is the caller's to skip
    {".5", false, 0, ".5"},
};

TEST(Numtext, DecimalFromText) {
  for (const deccase& c : deccases) {
    textin in{c.text};
    int v = -77;
    EXPECT_EQ(readdecimal(in, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -77) << c.text;
    // The stopping place counts on failure too: "--1" leaves "-1", as one sign is taken before the
    // digit test fails.
    EXPECT_STREQ(in.s, c.rest) << c.text;
  }
}

TEST(Numtext, DecimalFromStreamAndScanner) {
  for (const deccase& c : deccases) {
    FILE* fp = textstream(c.text);
    streamin in(fp);
    int v = -77;
    EXPECT_EQ(readdecimal(in, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -77) << c.text;
    std::string rest;
    // The next byte is already held in in.c, so the rest is collected through peek() and adv();
    // reading fp directly would miss it.
    for (; in.peek() != EOF; in.adv()) rest.push_back((char)in.peek());
    EXPECT_EQ(rest, c.rest) << c.text;
    std::fclose(fp);

    fp = textstream(c.text);
    {
      // The inner block ends the scanner's life before fp is closed.
      scanner sc(fp);
      v = -77;
      EXPECT_EQ(readdecimal(sc, &v), c.ok) << c.text;
      EXPECT_EQ(v, c.ok ? c.value : -77) << c.text;
      rest.clear();
      for (; sc.peek() != EOF; sc.adv()) rest.push_back((char)sc.peek());
      EXPECT_EQ(rest, c.rest) << c.text;
    }
    std::fclose(fp);
  }
}

TEST(Numtext, WhiteSpaceIsTheCLocales) {
  // Starts at -1 to cover EOF, which must count as neither class.
  for (int c = -1; c < 256; c++) {
    bool want = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
                c == '\r';
    EXPECT_EQ(isws(c), want) << c;
    EXPECT_EQ(isdig(c), c >= '0' && c <= '9') << c;
  }
}

TEST(Numtext, WholeNumbersAsPrintfWritesThem) {
  const long long values[] = {0,
                              1,
                              -1,
                              9,
                              10,
                              -10,
                              99,
                              100,
                              123456,
                              -98765,
                              2147483647LL,
                              -2147483648LL,
                              9223372036854775807LL,
                              -9223372036854775807LL - 1};
  // Width 25 pads even the longest value, 20 characters with its sign. The smallest long long has
  // no positive counterpart, so putint must negate it as unsigned.
  for (long long v : values)
    for (int width : {0, 1, 2, 6, 12, 25}) {
      char want[64], got[64];
      std::snprintf(want, sizeof want, "%*lld", width, v);
      size_t n = putint(got, v, width);
      EXPECT_EQ(std::string(got, n), want) << v << " " << width;
    }
  char buf[48];
  char* end = buf + sizeof buf;
  // 2^100 has 31 digits, more than any 64-bit type can hold, and still fits buf.
  unsigned __int128 big = (unsigned __int128)1 << 100;
  EXPECT_EQ(std::string(todigits(end, big), end),
            "1267650600228229401496703205376");
  EXPECT_EQ(std::string(todigits(end, 0u), end), "0");
}

/* fixedfmt against snprintf over widths and decimal counts, for ties,
 * signed zeros, the edges of the fast path and random bit patterns. */
TEST(Numtext, FixedPointAsPrintfWritesIt) {
  // Ties go to even: -0.0625 at three decimals scales to -62.5 and prints -0.062. 9.9e13f takes
  // the fast path, 1e14f already goes to snprintf.
  std::vector<float> values = {
      0.0f,   -0.0f,     0.5f,          -0.5f,     1.5f,      2.5f,
      0.125f, -0.0625f,  0.00005f,      -0.00005f, 0.0005f,   -0.0005f,
      1e-30f, 99.99995f, 999.99995f,    1e13f,     9.9e13f,   1e14f,
      -1e14f, 3e38f,     2147483648.0f, INFINITY,  -INFINITY, NAN,
      -NAN,   1e-45f};
  std::mt19937 rng(11);
  for (int k = 0; k < 200000; k++) {
    uint32_t bits = rng();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
    // Multiples of 1/1024 up to about 977 either way are exact in a float, so true ties turn up
    // often, which random bits would seldom give.
    values.push_back((float)((int)(rng() % 2000001) - 1000000) / 1024.0f);
  }
  for (float v : values)
    for (int decimals = 0; decimals <= 4; decimals++)
      for (int width : {0, 6, 7}) {
        char want[64], got[64];
        std::snprintf(want, sizeof want, "%*.*f", width, decimals, (double)v);
        size_t n = fixedfmt(got, sizeof got, v, width, decimals);
        // ASSERT stops at the first mismatch among some six million comparisons.
        ASSERT_EQ(std::string(got, n), want)
            << v << " " << width << "." << decimals;
      }
}

TEST(Numtext, FixedPointCutToItsRoom) {
  volatile float big = 3e38f;  // a value the compiler does not see through
  char want[64], got[8];
  std::snprintf(want, sizeof want, "%6.3f", (double)big);
  size_t n = fixedfmt(got, sizeof got, big, 6, 3);
  // The value is past 1e14, so snprintf writes it and cuts it: 8 bytes of room less the terminator
  // leave 7.
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(std::string(got, n), std::string(want, 7));
}

/* The option arguments' whole numbers: digits only, bounds inclusive,
 * however long the run of digits. */
TEST(Numtext, WholeArguments) {
  // A leading sign or blank fails in readdigits, a trailing character in wholearg, which wants the
  // run to end at the NUL. 18446744073709551616 is 2^64, so from_chars itself reports overflow,
  // while 2147483648 parses and fails against most.
  struct {
    const char* text;
    long long least, most;
    bool ok;
    long long v;
  } cases[] = {
      {"1", 1, 10, true, 1},
      {"10", 1, 10, true, 10},
      {"0010", 1, 10, true, 10},
      {"11", 1, 10, false, 0},
      {"0", 1, 10, false, 0},
      {"0", 0, 10, true, 0},
      {"", 1, 10, false, 0},
      {"+3", 1, 10, false, 0},
      {"-3", 1, 10, false, 0},
      {" 3", 1, 10, false, 0},
      {"3 ", 1, 10, false, 0},
      {"3x", 1, 10, false, 0},
      {"2147483647", 1, 2147483647, true, 2147483647},
      {"2147483648", 1, 2147483647, false, 0},
      {"99999999999999999999999", 1, 2147483647, false, 0},
      {"18446744073709551616", 0, 2147483647, false, 0},
  };
  for (auto& c : cases) {
    long long v = -7;
    EXPECT_EQ(wholearg(c.text, c.least, c.most, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.v : -7) << c.text;
  }
  /* A run of digits inside a longer text, as "-P K/N" has them. */
  unsigned long long x = 0;
  const char* t = "12/345";
  const char* end = readdigits(t, 999, &x);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(x, 12u);
  EXPECT_STREQ(end, "/345");
  EXPECT_EQ(readdigits("/5", 999, &x), nullptr);
  EXPECT_EQ(readdigits("1000", 999, &x), nullptr);
}

}  // namespace
