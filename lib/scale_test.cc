// Decimal option values and influences beyond a scale.
#include "scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testutil.h"

TEST(Scale, DecimalArguments) {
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
TEST(Scale, SignedZeroIsZero) {
  for (const char* text : {"-0", "-0.0", "-0e5", "+0"}) {
    double v = -99;
    ASSERT_TRUE(decimalarg(text, &v)) << text;
    EXPECT_EQ(v, 0.0) << text;
    EXPECT_FALSE(std::signbit(v)) << text;
  }
}

TEST(Scale, OptionValuesThatAreRefused) {
  struct {
    double (*get)(const char*, char, const char*);
    const char* arg;
    const char* err;
  } table[] = {
      {numberopt, "x", "t: -W: 'x' is not a finite decimal number\n"},
      {positiveopt, "0", "t: -W must be greater than 0, not 0\n"},
      {positiveopt, "-2", "t: -W must be greater than 0, not -2\n"},
      {positiveopt, "1e999", "t: -W: '1e999' is not a finite decimal number\n"},
  };
  for (auto& t : table) {
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      t.get("t", 'W', t.arg);
    } catch (const leaving& l) {
      status = l.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), t.err);
    EXPECT_EQ(status, st_usage) << t.arg;
  }
  EXPECT_EQ(positiveopt("t", 'W', "0.5"), 0.5);
  EXPECT_EQ(numberopt("t", 'a', "-0.5"), -0.5);
}

TEST(Scale, TheLargestInfluenceBeyondTheLimit) {
  struct {
    const char* cells;
    double limit, want;
  } table[] = {
      {"0 3\n-3 0\n", 3, 0},       // on the bounds: within
      {"0 33\n-3 0\n", 3, 33},     // the typo of 33 for 3
      {"0 4\n-5 0\n", 3, -5},      // the largest size keeps its sign
      {"0 1.5\n0.5 0\n", 1, 1.5},  // a decimal map on -1..1
      {"0 1.5\n0.5 0\n", 3, 0},
      {"0.25 0\n0 0\n", 0.1, 0.25},  // the diagonal counts
  };
  for (auto& t : table) {
    mapptr map(maptext(std::string("Map id: m\n2\n1 2\n") + t.cells));
    ASSERT_TRUE(map);
    EXPECT_EQ(beyondscale(map.get(), t.limit), t.want) << t.cells;
  }
  mapptr map(maptext("Map id: m\n2\n1 2\n0 9\n0 0\n"));
  map->cell[2][1] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(beyondscale(map.get(), 3), 9);
}

/* A map wide enough for the side-by-side scan and its remainder: one
 * value beyond the scale at each place in turn is found, with NaNs and
 * infinities elsewhere passed over. */
TEST(Scale, EveryPlaceOfAWideMapIsLookedAt) {
  const int n = 19;
  std::string text = "Map id: w\n19\n";
  for (int i = 1; i <= n; i++) text += std::to_string(i) + " ";
  text += "\n";
  for (int i = 0; i < n * n; i++) text += "0 ";
  mapptr map(maptext(text));
  ASSERT_TRUE(map);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      map->cell[i][j] = (i + j) % 2 ? -4.5f : 4.5f;
      map->cell[(i % n) + 1][j] = nan;
      map->cell[i][(j % n) + 1] = -inf;
      EXPECT_EQ(beyondscale(map.get(), 3), map->cell[i][j]) << i << " " << j;
      EXPECT_EQ(beyondscale(map.get(), 5), 0) << i << " " << j;
      map->cell[i][j] = 0;
      map->cell[(i % n) + 1][j] = 0;
      map->cell[i][(j % n) + 1] = 0;
    }
}
