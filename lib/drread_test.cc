#include "drread.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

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
  FILE* c = textstream(text);
  drrec r;
  std::strcpy(r.name1, "before1");
  std::strcpy(r.name2, "before2");
  r.temp_f = 7.5f;
  r.value = 7.5;
  char n1[tokenmax + 1] = "before1", n2[tokenmax + 1] = "before2";
  char m1[tokenmax + 1], m2[tokenmax + 1];
  float f = 7.5f;
  double d = 7.5;
  int got, want;
  {
    scanner sc(a);
    do {
      got = readdr(sc, &r);
      want = std::fscanf(b, "DR(%s %s = %f ", n1, n2, &f);
      std::fscanf(c, "DR(%s %s = %lf ", m1, m2, &d);
      ASSERT_EQ(got, want) << '"' << text << '"';
      EXPECT_STREQ(r.name1, n1) << '"' << text << '"';
      EXPECT_STREQ(r.name2, n2) << '"' << text << '"';
      EXPECT_EQ(std::memcmp(&r.temp_f, &f, sizeof f), 0)
          << '"' << text << "\": " << r.temp_f << " vs " << f;
      EXPECT_EQ(std::memcmp(&r.value, &d, sizeof d), 0)
          << '"' << text << "\": " << r.value << " vs " << d;
    } while (got == 3);
    /* A record that ends well leaves the input at the same place. */
    if (got == EOF) sc.done();
  }
  if (got == EOF) {
    EXPECT_EQ(streamrest(a), streamrest(b)) << '"' << text << '"';
  }
  std::fclose(a);
  std::fclose(b);
  std::fclose(c);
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
      /* Nearest to the text: in double 1 + 2^-24 (a float tie, which
       * rounds to 1), in float 1 + 2^-23; and below, the ten digits the
       * quick path takes, in both. */
      "DR(X, Y) = 1.00000005960464478\n",
      "DR(X, Y) = 0.1234567891 DR(X, Z) = -16777216.0 ",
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

/* The number in double is not the float widened: the text above where
 * the two roundings part. */
TEST(Reader, KeepsTheValueAsStrtodGivesIt) {
  for (const char* num : {"1.00000005960464478", "0.1", "0.4282", "-2.5e-3"}) {
    std::string text = std::string("DR(a, b) = ") + num + "\n";
    FILE* fp = textstream(text);
    drrec r;
    {
      scanner sc(fp);
      ASSERT_EQ(readdr(sc, &r), 3) << num;
    }
    std::fclose(fp);
    EXPECT_EQ(r.value, std::strtod(num, nullptr)) << num;
    EXPECT_EQ(r.temp_f, std::strtof(num, nullptr)) << num;
  }
  EXPECT_NE(std::strtof("1.00000005960464478", nullptr),
            (float)std::strtod("1.00000005960464478", nullptr));
}

/* Numbers of the shape the quick path takes, m <= 2^24 with k <= 10
 * digits after the point, at random: both values as the C library
 * converts the text. */
TEST(Reader, ReadsShortNumbersAsStrtofAndStrtodDo) {
  std::mt19937 rng(1717);
  std::string text;
  std::vector<std::string> nums;
  for (int i = 0; i < 100000; i++) {
    unsigned m = rng() % ((1u << 24) + 1);
    int k = (int)(rng() % 11);
    std::string digits = std::to_string(m);
    if ((int)digits.size() <= k)
      digits.insert(0, (size_t)(k + 1) - digits.size(), '0');
    std::string num = digits.substr(0, digits.size() - (size_t)k);
    if (k) num += "." + digits.substr(digits.size() - (size_t)k);
    if (rng() % 2) num.insert(0, "-");
    nums.push_back(num);
    text += "DR(a b = " + num + "\n";
  }
  FILE* fp = textstream(text);
  {
    scanner sc(fp);
    drrec r;
    for (const std::string& num : nums) {
      ASSERT_EQ(readdr(sc, &r), 3) << num;
      ASSERT_EQ(r.temp_f, std::strtof(num.c_str(), nullptr)) << num;
      ASSERT_EQ(r.value, std::strtod(num.c_str(), nullptr)) << num;
    }
  }
  std::fclose(fp);
}

}  // namespace
