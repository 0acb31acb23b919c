/*
 * Runs readratio over a table of -R arguments, starting each from 7 and 9, so that a number left
 * unread shows as its starting value.
 */
#include "mapgap.h"

#include <gtest/gtest.h>

namespace {

struct ratiocase {
  const char* arg;
  int r1, r2;  // from 7:9
};

TEST(Mapgap, RatioReadsLikeTheFormatWithTwoNumbers) {
  const ratiocase cases[] = {
      {"2:1", 2, 1},   {"3", 3, 9},
      {"3:", 3, 9},    {":4", 7, 9},
      {"x", 7, 9},     {" 2: 5", 2, 5},
      {"2 :5", 2, 9},  {"-1:2", -1, 2},
      {"+4:+0", 4, 0}, {"1:x", 1, 9},
      {"5:6:7", 5, 6}, {"", 7, 9},
      {"-", 7, 9},     {"99999999999:1", 2147483647, 1},
      {"1.5:2", 1, 9},
  };
  for (const ratiocase& c : cases) {
    int r1 = 7, r2 = 9;
    readratio(c.arg, &r1, &r2);
    // The streamed argument tells which table row failed.
    EXPECT_EQ(r1, c.r1) << c.arg;
    EXPECT_EQ(r2, c.r2) << c.arg;
  }
}

}  // namespace
