/*
 * Checks tickstep on spans and counts that reach each of its four factors, with a tolerance of
 * 1e-12 relative to the expected step.
 */
#include "axis.h"

#include <gtest/gtest.h>

TEST(Axis, TicksOfOneTwoOrFiveTimesAPowerOfTen) {
  struct {
    double span;
    int n;
    double step;
  } cases[] = {
      {1, 5, 0.2},     {1, 4, 0.2},       {1, 3, 0.2},   {0.7096, 5, 0.1},
      {0.0324, 3, 0.01}, {137, 6, 20},    {9.99, 10, 1}, {1e-7, 2, 5e-8},
      {10, 1, 10},     {0.75, 1, 1},      {2.9, 1, 2},   {3.6, 1, 5},
  };
  for (auto& c : cases)
    EXPECT_NEAR(tickstep(c.span, c.n), c.step, c.step * 1e-12)
        << c.span << " in " << c.n;
}
