/*
 * Checks makeaver on small maps written as text, then the whole command, run in this process on
 * files in a temporary directory. The command tests compare exit status and exact standard output,
 * and repeated runs show that options and failures of one run don't carry over into the next.
 */
#include "blendo.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "mapsum.h"
#include "testutil.h"

namespace {

TEST(Makeaver, DividesByTheNearestWholeCountAndSkipsZeroCounts) {
  maprec* avr = maptext("Map id: a\n3\n1 2 3\n3 1 -5\n7 0 2\n1 1 1\n");
  maprec* cnt = maptext("Map id: c\n3\n1 2 3\n2 1 3\n0 0 0.4\n0.5 1.6 2.4\n");
  makeaver(avr, cnt);
  const float want[3][3] = {
      {1.5f, 1, -5.0f / 3},
      {7, 0, 2},        // counts 0 (0.4 is taken as 0): not divided
      {1, 0.5f, 0.5f},  // 0.5 is taken as 0; 1.6 as 2; 2.4 as 2
  };
  for (int i = 1; i <= 3; i++)
    for (int j = 1; j <= 3; j++)
      EXPECT_EQ(avr->cell[i][j], want[i - 1][j - 1]) << i << "," << j;
  emptymap(avr);
  emptymap(cnt);
}

/* Runs the command in this process; gives its status, *out its standard
 * output. */
int run(std::vector<std::string> args, std::string* out) {
  // The pointers lead into args, which is a copy and outlives the call. The closing null is not
  // part of the count passed on.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = runtool(blendo, (int)args.size(), argv.data());
  *out = testing::internal::GetCapturedStdout();
  // The text is dropped, but the capture must be ended before the next run can start one.
  testing::internal::GetCapturedStderr();
  return status;
}

// Node 1 is in two of the three maps, node 2 in all, nodes 3 and 4 in one each, so only 1 and 2
// remain. Cell (1,2) is (2 + 1) / 2 = 1.5, cell (2,1) is (-1 + 3) / 2 = 1, and cell (2,2) is (0 +
// 0 + 3) / 3 = 1.
TEST(Blendo, RunsAgainInTheSameProcess) {
  char tmpl[] = "/tmp/blendotest.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  const char* texts[] = {
      "Map id: m1\n3\n1 2 3\n0 2 0\n-1 0 0\n0 0 0\n",
      "Map id: m2\n2\n1 2\n0 1\n3 0\n",
      "Map id: m3\n2\n2 4\n3 1\n-2 0\n",
  };
  std::vector<std::string> files;
  for (int i = 0; i < 3; i++) {
    files.push_back(dir + "/m" + std::to_string(i + 1));
    FILE* fp = std::fopen(files.back().c_str(), "w");
    std::fputs(texts[i], fp);
    std::fclose(fp);
  }
  std::string out;
  EXPECT_EQ(run({"blendo", files[0], files[1], files[2]}, &out), 0);
  EXPECT_EQ(
      out,
      "Map id: Average-map\n2\n     1      2\n\n 0.000  1.500\n 1.000  1.000\n");
  // An unknown option ends this run early; the next one must still parse its arguments from the
  // start.
  EXPECT_EQ(run({"blendo", "-q"}, &out), 1);
  EXPECT_EQ(run({"blendo", "-n", "second", files[1], files[0]}, &out), 0);
  EXPECT_EQ(
      out,
      "Map id: second\n2\n     1      2\n\n 0.000  1.500\n 1.000  0.000\n");
  EXPECT_EQ(run({"blendo", files[0], "none"}, &out), 6);
  // The default id is back after the earlier -n, and a single map comes out unchanged.
  EXPECT_EQ(run({"blendo", "-p", "0", files[1]}, &out), 0);
  EXPECT_EQ(
      out,
      "Map id: Average-map\n2\n     1      2\n\n 0.000  1.000\n 3.000  0.000\n");
  for (const std::string& f : files) unlink(f.c_str());
  rmdir(dir.c_str());
}

}  // namespace
