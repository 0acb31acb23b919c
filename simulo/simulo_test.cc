// The decimal arguments of simulo.
#include "simulo.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Simulo, DecimalArguments) {
  struct {
    const char* text;
    bool ok;
    double v;
  } table[] = {
      {"3", true, 3},      {"-0.5", true, -0.5}, {"+2.", true, 2},
      {".25", true, 0.25}, {"1e-5", true, 1e-5}, {"1E3", true, 1000},
      {"", false, 0},      {" 3", false, 0},     {"3 ", false, 0},
      {"3x", false, 0},    {"0x10", false, 0},   {"inf", false, 0},
      {"nan", false, 0},   {"1e400", false, 0},  {"-1e400", false, 0},
      {"e5", false, 0},    {"1e", false, 0},     {"--1", false, 0},
      {"1,5", false, 0},   {".", false, 0},
  };
  for (auto& t : table) {
    double v = -99;
    SCOPED_TRACE(t.text);
    EXPECT_EQ(decimalarg(t.text, &v), t.ok) << "'" << t.text << "'";
    if (t.ok) {
      EXPECT_EQ(v, t.v) << t.text;
    }
  }
}

/* A zero written with a sign is zero: a clamp or start of -0 shows in the
 * table and the trace as 0.000000, not -0.000000. */
TEST(Simulo, SignedZeroIsZero) {
  for (const char* text : {"-0", "-0.0", "-0e5", "+0"}) {
    double v = -99;
    ASSERT_TRUE(decimalarg(text, &v)) << text;
    EXPECT_EQ(v, 0.0) << text;
    EXPECT_FALSE(std::signbit(v)) << text;
  }
}
