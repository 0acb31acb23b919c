/*
 * Checks tick spacing on cases that reach all four factors, and the SVG head's opening, sizes and
 * escaped title.
 */
#include "picture.h"

#include <gtest/gtest.h>

TEST(Picture, TicksOfOneTwoOrFiveTimesAPowerOfTen) {
  struct {
    double span;
    int n;
    double step;
  } cases[] = {
      {1, 5, 0.2},     {1, 4, 0.2},       {1, 3, 0.2},   {0.7096, 5, 0.1},
      {0.0324, 3, 0.01}, {137, 6, 20},    {9.99, 10, 1}, {1e-7, 2, 5e-8},
      {10, 1, 10},     {0.75, 1, 1},      {2.9, 1, 2},   {3.6, 1, 5},
  };
  // The tolerance is relative because the steps run from 5e-8 to 20.
  for (auto& c : cases)
    EXPECT_NEAR(tickstep(c.span, c.n), c.step, c.step * 1e-12)
        << c.span << " in " << c.n;
}

TEST(Picture, TheHeadEscapesTheTitleAndSizesTheDocument) {
  std::string h = svghead(1200, 547.5, "a & <b>");
  // Searching backwards from position 0 can match only at the very start.
  EXPECT_EQ(h.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_NE(h.find("width=\"1200.00\" height=\"547.50\" "
                   "viewBox=\"0 0 1200.00 547.50\""),
            std::string::npos);
  EXPECT_NE(h.find("<title>a &amp; &lt;b&gt;</title>\n"), std::string::npos);
  EXPECT_NE(h.find("fill=\"white\"/>\n"), std::string::npos);
}
