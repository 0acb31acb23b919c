/*
 * Checks the one-based arrays through their subscripts and through the raw block behind them, so
 * that a wrong lower bound or row length shows, and checks that an impossible size ends with a
 * message and a status.
 */
#include "testutil.h"

namespace {

TEST(OneBased, IndexesFromTheLowerBound) {
  ivec v = ivector(-2, 3);
  for (int i = -2; i <= 3; i++) v[i] = i * 10;
  EXPECT_EQ(v.p[0], -20);
  EXPECT_EQ(v.p[5], 30);
  free_ivector(v, -2, 3);

  fvec f = vector(5, 7);
  f[5] = 1.5f;
  f[7] = 2.5f;
  EXPECT_EQ(f.p[0], 1.5f);
  EXPECT_EQ(f.p[2], 2.5f);
  free_vector(f, 5, 7);

  fmat m = matrix(1, 3, 1, 4);
  for (int i = 1; i <= 3; i++)
    for (int j = 1; j <= 4; j++) m[i][j] = (float)(i * 10 + j);
  EXPECT_EQ(m.p[0], 11.0f);
  // Four columns to a row put m[2][1] at p[4]. row(2) is a plain pointer, so its [3] is column 4,
  // which holds 24.
  EXPECT_EQ(m.p[4], 21.0f);
  EXPECT_EQ(m.p[11], 34.0f);
  EXPECT_EQ(m.row(2)[3], 24.0f);
  free_matrix(m, 1, 3, 1, 4);
}

TEST(OneBased, ImpossibleSizesEndWithStatusOne) {
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    // 4e18 cells fit a 64-bit long, but their bytes exceed PTRDIFF_MAX, so malloc is not even
    // tried.
    matrix(1, 2000000000, 1, 2000000000);
  } catch (const leaving& l) {
    status = l.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Couldn't get memory in matrix()\n");
}

TEST(OneBased, Mystrdup) {
  char* s = mystrdup("abc");
  EXPECT_STREQ(s, "abc");
  free(s);
}

}  // namespace
