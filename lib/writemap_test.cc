/*
 * Checks the map writers against exact expected text, and form 2 also by reading its output back.
 * Tests that need a full map parse the same small text anew and end with emptymap, so a cell
 * changed in one test does not reach the next. The last test leaves maps aside and compares fixed3
 * with snprintf over some two million floats.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "testutil.h"

namespace {

maprec* demo() {
  int status;
  std::string err;
  return readtext("Map id: demo\n3\n4 7 12\n0 2 -1.5\n0.9 0 3\n-2.7 1 0\n",
                  &status, &err);
}

TEST(WriteMap, FormOneTruncatesTowardZero) {
  maprec* map = demo();
  EXPECT_EQ(written(wmap1, map),
            "Map id: demo\n3\n 4  7 12\n\n 0  2 -1\n 0  0  3\n-2  1  0\n");
  emptymap(map);
}

TEST(WriteMap, FormTwoRoundsToThreeDecimals) {
  maprec* map = demo();
  EXPECT_EQ(
      written(wmap2, map),
      "Map id: demo\n3\n     4      7     12\n\n"
      " 0.000  2.000 -1.500\n 0.900  0.000  3.000\n-2.700  1.000  0.000\n");
  emptymap(map);
}

TEST(WriteMap, FormTwoReadsBackToThreeDecimals) {
  maprec* map = demo();
  // Written as 0.123, which reads back as the float nearest 0.123, so exact equality holds.
  map->cell[1][2] = 0.12345f;
  int status;
  std::string err;
  maprec* back = readtext(written(wmap2, map), &status, &err);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->cell[1][2], 0.123f);
  EXPECT_EQ(back->cell[3][1], -2.7f);
  emptymap(back);
  emptymap(map);
}

TEST(WriteMap, OneNodeAndNoNode) {
  maprec map{};
  map.size = 1;
  map.id = (char*)"one";
  map.nodes = ivector(1, 1);
  map.nodes[1] = 5;
  map.cell = matrix(1, 1, 1, 1);
  map.cell[1][1] = 0;
  // With n = 1, j % n is never 1, so the cell follows a blank: that blank plus " 0" gives two
  // spaces.
  EXPECT_EQ(written(wmap1, &map), "Map id: one\n1\n 5\n  0\n");
  EXPECT_EQ(written(wmap2, &map), "Map id: one\n1\n     5\n  0.000\n");
  // No loop runs now; only the header and the final newline remain. The arrays keep their bounds
  // of 1 for freeing.
  map.size = 0;
  EXPECT_EQ(written(wmap2, &map), "Map id: one\n0\n\n");
  free_ivector(map.nodes, 1, 1);
  free_matrix(map.cell, 1, 1, 1, 1);
}

TEST(WriteMap, ValuesWithoutAnIntAreHeld) {
  maprec* map = demo();
  map->cell[1][1] = 1e30f;
  map->cell[1][2] = -1e30f;
  map->cell[1][3] = NAN;
  EXPECT_EQ(
      written(wmap1, map),
      "Map id: demo\n3\n 4  7 12\n\n2147483647 -2147483648  0\n 0  0  3\n-2  1  0\n");
  emptymap(map);
}

TEST(WriteMap, OtherFormsWriteNothing) {
  maprec* map = demo();
  for (int form = 3; form <= 9; form++) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(written(wmaps[form], map), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "This writing form does not exist\n");
  }
  emptymap(map);
}

}  // namespace

namespace {

/* The form-2 writer's own formatting against the formatted output, over
 * values of every size, ties included. */
TEST(WriteMap, FixedThreeMatchesTheFormattedOutput) {
  // 1.0625 is exact in binary, so it is a true tie between 1.062 and 1.063.
  std::vector<float> values = {
      0.0f,         -0.0f,   0.0005f,       -0.0005f,      1.0625f,
      -1.0625f,     2.0625f, 0.9995f,       9.9995f,       99999.5f,
      -99999.9995f, 1e9f,    2147483520.0f, 2147483648.0f, -3e38f,
      1e-40f,       -1e-40f, 0.00049999f};
  uint32_t bits = 12345;
  for (int i = 0; i < 2000000; i++) {
    bits = bits * 1664525u + 1013904223u;
    float v;
    // Odd turns take the raw bits as a float, NaN and infinities included; even turns give
    // moderate quotients within -6250..6250.
    if (i % 2) {
      std::memcpy(&v, &bits, 4);
    } else {
      v = (float)((int)(bits >> 8) % 200000 - 100000) / 16.0f /
          (float)(1 + bits % 7);
    }
    values.push_back(v);
  }
  for (float v : values) {
    // The longest finite float needs 44 characters: sign, 39 digits, point and three decimals.
    char mine[64], theirs[64];
    size_t n = fixed3(mine, v);
    mine[n] = 0;
    std::snprintf(theirs, sizeof theirs, "%6.3f", (double)v);
    ASSERT_STREQ(mine, theirs) << v;
  }
}

}  // namespace
