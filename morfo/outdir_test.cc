/*
 * Checks how output files are named and replaced, using real directories and the text printed on
 * both standard streams. The naming test calls outname alone with one shared set of used names, so
 * its cases depend on their order. The other tests write through makeoutdir and writeinto into a
 * scratch directory and then list it, which would show a leftover temporary file. A fatal end
 * arrives as a leaving exception, whose status is compared.
 */
#include "outdir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formtest.h"

namespace {

/* The names in a directory, sorted. */
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // Other names with a leading dot stay in, since writeinto's temporary files have one.
    if (n != "." && n != "..") names.insert(n);
  }
  closedir(d);
  return names;
}

TEST(Outdir, NamesOfMapsMetAgain) {
  outdir od;
  od.dir = "d";
  // The second a takes a-2.map, so the id a-2 becomes a-2-2 and the third a moves on to a-3.
  // Another extension or letter case is another name.
  struct {
    const char* id;
    const char* ext;
    const char* name;
  } cases[] = {
      {"a", "map", "a.map"},       {"a", "map", "a-2.map"},
      {"a-2", "map", "a-2-2.map"}, {"a", "map", "a-3.map"},
      {"a", "csv", "a.csv"},       {"A", "map", "A.map"},
      {"x/y", "map", "x_y.map"},   {"x_y", "map", "x_y-2.map"},
      {".z", "map", "_z.map"},
  };
  testing::internal::CaptureStderr();
  for (auto& k : cases) EXPECT_EQ(outname(&od, k.id, k.ext), k.name) << k.id;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Warning: the map x/y is written to the file x_y.map\n"
            "Warning: the map .z is written to the file _z.map\n");
}

TEST(Outdir, ReplacesWholeAndLeavesNoTemporaryFile) {
  scratch s;
  std::string dir = s.dir + "/a/b";
  testing::internal::CaptureStdout();
  outdir od = makeoutdir(dir + "//");
  EXPECT_EQ(od.dir, dir);
  // The old text is longer than the new one, so a file overwritten in place without being cut
  // would show its tail.
  s.file("a/b/m.csv", "older and longer text\n");
  writeinto(&od, "m", "csv", [](FILE* fp) { std::fputs("new\n", fp); });
  /* Nothing written makes no file. */
  writeinto(&od, "n", "csv", [](FILE*) {});
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), dir + "/m.csv\n");
  EXPECT_EQ(slurp(dir + "/m.csv"), "new\n");
  EXPECT_EQ(entries(dir), std::set<std::string>{"m.csv"});

  /* A directory in the place of the file: the rename fails, and the
   * temporary file goes. */
  mkdir((dir + "/p.csv").c_str(), 0777);
  s.file("a/b/p.csv/inside", "x");
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    writeinto(&od, "p", "csv", [](FILE* fp) { std::fputs("text\n", fp); });
  } catch (const leaving& l) {
    status = l.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can't write file " + dir + "/p.csv\n");
  EXPECT_EQ(status, st_open);
  EXPECT_EQ(entries(dir), (std::set<std::string>{"m.csv", "p.csv"}));
}

TEST(Outdir, AFailingWriterLeavesNoTemporaryFile) {
  scratch s;
  outdir od = makeoutdir(s.dir);
  int status = -1;
  try {
    writeinto(&od, "m", "csv", [](FILE* fp) {
      std::fputs("half", fp);
      leave(st_baddata);
    });
  } catch (const leaving& l) {
    status = l.status;
  }
  // The writer's own status comes through, not the st_open of a failed write.
  EXPECT_EQ(status, st_baddata);
  EXPECT_TRUE(entries(s.dir).empty());
}

}  // namespace
