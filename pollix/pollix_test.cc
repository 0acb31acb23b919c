/*
 * Checks the interview's helpers for labels, numbers, ids and map allocation by direct calls, then
 * the saving of recovery state against real files. The file tests share a fixture that gives each
 * one a fresh directory, so the fixed name pollix.tmp meets no leftovers. Each saves a small
 * two-node map with its output captured, then compares messages and directory listing exactly.
 * getlang(nullptr) comes before the calls whose messages are compared.
 */
#include "pollix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "frame.h"
#include "pxlang.h"
#include "testutil.h"

namespace {

std::string label(int i, int n) {
  char buf[16];
  return nodelabel(buf, i, n);
}

TEST(Nodelabel, LettersThenGroups) {
  EXPECT_EQ(label(1, 2), "A");
  EXPECT_EQ(label(26, 26), "Z");
  // The total decides the form, not the position: node 1 is A of 2 but A1 of 27.
  EXPECT_EQ(label(1, 27), "A1");
  EXPECT_EQ(label(26, 27), "Z1");
  EXPECT_EQ(label(27, 27), "A2");
  EXPECT_EQ(label(30, 30), "D2");
  // 300 = 11 * 26 + 14, so the 14th letter, N, in group 12.
  EXPECT_EQ(label(300, 300), "N12");
}

TEST(Itostr, Decimal) {
  char buf[16];
  EXPECT_STREQ(itostr(buf, 1), "1");
  EXPECT_STREQ(itostr(buf, 12), "12");
  EXPECT_STREQ(itostr(buf, 2147483647), "2147483647");
}

TEST(Goodid, OneWordOfAtMost32) {
  EXPECT_TRUE(goodid("farmer1"));
  EXPECT_TRUE(goodid(std::string(32, 'a')));
  EXPECT_FALSE(goodid(std::string(33, 'a')));
  EXPECT_FALSE(goodid(""));
  EXPECT_FALSE(goodid("two words"));
  EXPECT_FALSE(goodid(" lead"));
  EXPECT_FALSE(goodid("tab\there"));
  // The length 8 keeps the zero byte and what follows it; without it the string would end at
  // "nul".
  EXPECT_FALSE(goodid(std::string("nul\0byte", 8)));
}

TEST(Allocmap, DiagonalZeroRestUnanswered) {
  getlang(nullptr);
  maprec* map = allocmap(3);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->size, 3);
  for (int i = 1; i <= 3; i++)
    for (int j = 1; j <= 3; j++)
      EXPECT_EQ(map->cell[i][j], i == j ? 0.0f : unanswered);
  emptymap(map);
  // 0 and 301 lie just outside the accepted 1..300.
  for (int n : {0, 301, -5}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(allocmap(n), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Bad number of constructs (" + std::to_string(n) + ")\n");
  }
}

/* Runs in a fresh directory of its own. */
struct InDir : testing::Test {
  std::unique_ptr<incwd> cwd;  // the test runs in a fresh directory
  void SetUp() override {
    cwd.reset(new incwd("pollix"));
    getlang(nullptr);
  }
  void TearDown() override { cwd.reset(); }
  /* The names in the directory, sorted. */
  static std::string listing() {
    std::string s;
    DIR* d = opendir(".");
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    // readdir promises no order, so sorting keeps the comparison stable.
    std::sort(names.begin(), names.end());
    for (auto& n : names) s += n + " ";
    return s;
  }
  // cell[2][1] stays unanswered, which the saved text shows as -99. The caller releases the map
  // with emptymap.
  static maprec* demo() {
    maprec* map = allocmap(2);
    map->id = mystrdup("demo");
    map->nodes[1] = 4;
    map->nodes[2] = 7;
    map->cell[1][2] = 3;
    return map;
  }
};

TEST_F(InDir, SavestateReplacesTheRecoveryFile) {
  FILE* fp = std::fopen("pollix.tmp", "w");
  std::fputs("old state\n", fp);
  std::fclose(fp);
  maprec* map = demo();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(savestate(map, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Saving map in file pollix.tmp\n");
  EXPECT_EQ(
      filetext("pollix.tmp"),
      "Map id: demo\n2\n 4  7\n\n 0  3\n-99  0\nPX-Recover-from-pair: 1\n");
  // A temporary file left behind would appear here as a second name.
  EXPECT_EQ(listing(), "pollix.tmp ");
  emptymap(map);
}

TEST_F(InDir, FailedSaveLeavesNoTemporaryFile) {
  // Renaming a file over a directory fails even for root, whom file permissions would not stop.
  ASSERT_EQ(mkdir("pollix.tmp", 0755), 0);  // cannot be replaced by a file
  maprec* map = demo();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(savestate(map, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: couldn't open write to save file.  Tough!\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Saving map in file pollix.tmp\n");
  EXPECT_EQ(listing(), "pollix.tmp ");
  emptymap(map);
}

}  // namespace
