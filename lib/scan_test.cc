#include "scan.h"

#include <cmath>
#include <cstring>
#include <random>

#include "testutil.h"

namespace {

/* Every number the scanner reads from text, and what "%f" read from the
 * same text, number by number, must agree bit for bit. */
void samefloats(const std::string& text) {
  std::vector<float> mine, theirs;
  FILE* fp = textstream(text);
  {
    scanner in(fp);
    float v;
    while (in.readfloat(&v)) mine.push_back(v);
  }
  std::fclose(fp);
  fp = textstream(text);
  float v;
  while (std::fscanf(fp, "%f", &v) == 1) theirs.push_back(v);
  std::fclose(fp);
  ASSERT_EQ(mine.size(), theirs.size()) << text.substr(0, 200);
  for (size_t i = 0; i < mine.size(); i++) {
    uint32_t a, b;
    std::memcpy(&a, &mine[i], 4);
    std::memcpy(&b, &theirs[i], 4);
    if (std::isnan(mine[i]) && std::isnan(theirs[i])) continue;
    ASSERT_EQ(a, b) << "number " << i << ": " << mine[i] << " vs " << theirs[i];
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
    if (num.empty() || num == "-" || num == "+" || num == "." || num == "-." || num == "+.")
      num += '7';
    text += num;
    text += seps[rng() % 8];
  }
  samefloats(text);
}

TEST(Scan, FloatsAgreeOnRareForms) {
  samefloats("0 -0 +0 0.0 -0.000 1e40 -1e40 1e-50 inf -INF Infinity nan NaN 0x1p3 0x1.8 "
             "0X.8p-2 16777216 16777217 16777215.5 0.1 0.2 0.3 3.4028235e38 1.17549435e-38 "
             "123456789012345678901234567890 0.0000000001 0.00000000001 1. .5 -.5 "
             "5e 7e+ 8E- 9e5e3 1.5.3 12abc");
}

TEST(Scan, ReadsAcrossBlockBoundaries) {
  std::string text;
  for (int i = 0; i < 100000; i++) text += (i % 3 ? " -2.125" : "\n3");
  samefloats(text);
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
