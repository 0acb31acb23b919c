#include "blendo.h"

#include <string>

#include "mapsum.h"
#include "testutil.h"

namespace {

maprec* parse(const std::string& text) {
  int status;
  std::string err;
  maprec* map = readtext(text, &status, &err);
  EXPECT_EQ(status, -1) << err;
  return map;
}

TEST(Makeaver, DividesByTheNearestWholeCountAndSkipsZeroCounts) {
  maprec* avr = parse("Map id: a\n3\n1 2 3\n3 1 -5\n7 0 2\n1 1 1\n");
  maprec* cnt = parse("Map id: c\n3\n1 2 3\n2 1 3\n0 0 0.4\n0.5 1.6 2.4\n");
  makeaver(avr, cnt);
  const float want[3][3] = {
      {1.5f, 1, -5.0f / 3},
      {7, 0, 2},  // counts 0 (0.4 is taken as 0): not divided
      {1, 0.5f, 0.5f},  // 0.5 is taken as 0; 1.6 as 2; 2.4 as 2
  };
  for (int i = 1; i <= 3; i++)
    for (int j = 1; j <= 3; j++)
      EXPECT_EQ(avr->cell[i][j], want[i - 1][j - 1]) << i << "," << j;
  emptymap(avr);
  emptymap(cnt);
}

}  // namespace
