#include "outdir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
            "Can't write file " + dir + "/p.csv: Is a directory\n");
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

/* An input reached by another name in the folder -O writes into (a hard
 * link) is known by its device and inode, and the run is refused before
 * anything is written. */
TEST(Outdir, NoRunReplacesAFileItReads) {
  scratch s;
  const std::string text = "Map id: x\n2\n1 2\n0 1.5\n0 0\n";
  std::string in = s.file("in.map", text);
  std::string first = s.file("first.map", "Map id: first\n2\n1 2\n0 1\n0 0\n");
  mkdir((s.dir + "/out").c_str(), 0777);
  ASSERT_EQ(link(in.c_str(), (s.dir + "/out/x.map").c_str()), 0);
  run r = morforun({"-o", "2", "-O", s.dir + "/out", first, in});
  EXPECT_EQ(r.status, st_usage);
  std::string said = "morfo: writing " + s.dir + "/out/x.map would replace " +
                     in + ", which this run reads; nothing is written\n";
  ASSERT_GE(r.err.size(), said.size());
  EXPECT_EQ(r.err.substr(r.err.size() - said.size()), said);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(in), text);
  EXPECT_EQ(entries(s.dir + "/out"), std::set<std::string>{"x.map"});

  /* The concept file is read too. */
  std::string names = s.file("study.names", "1\train\n2\tsoil\n");
  std::string csvdir = s.dir + "/csv";
  mkdir(csvdir.c_str(), 0777);
  ASSERT_EQ(link(names.c_str(), (csvdir + "/first.csv").c_str()), 0);
  r = morforun({"-o", "csv", "-N", names, "-O", csvdir, first});
  EXPECT_EQ(r.status, st_usage) << r.err;
  EXPECT_EQ(slurp(names), "1\train\n2\tsoil\n");
}

/* A run killed at any moment has listed exactly the files in place; the
 * temporary file it leaves goes at the start of the next run.  Killed at
 * the second rename (b.map's: its temporary file is left), and at the
 * second fsync (the folder's, right after a.map was renamed into place). */
TEST(Outdir, AKilledRunListsWhatIsInPlaceAndTheNextSweeps) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  struct {
    const char* calls;
    size_t temps;
  } kills[] = {{"rename,renameat,renameat2", 1}, {"fsync", 0}};
  for (const auto& k : kills) {
    scratch s;
    for (const char* id : {"a", "b", "c"})
      s.file(std::string(id) + ".map",
             std::string("Map id: ") + id + "\n2\n1 2\n0 1\n1 0\n");
    std::string cmd =
        "cd '" + s.dir +
        "' && timeout 60 strace -f -qq -o /dev/null -e trace=" + k.calls +
        " -e inject=" + k.calls +
        ":signal=SIGKILL:when=2 '" BINDIR
        "/morfo' -O out a.map b.map c.map >list 2>/dev/null";
    int rc = std::system(cmd.c_str());
    ASSERT_NE(rc, 0) << k.calls << ": the run was not killed";
    std::set<std::string> listed, placed, temps;
    for (const std::string& e : entries(s.dir + "/out"))
      (e[0] == '.' ? temps : placed).insert(e);
    std::string list = slurp(s.dir + "/list");
    for (size_t at = 0, end; at < list.size(); at = end + 1) {
      end = list.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "a cut line in the list";
      listed.insert(list.substr(at, end - at).substr(4));  // after "out/"
    }
    EXPECT_EQ(listed, std::set<std::string>{"a.map"}) << k.calls;
    EXPECT_EQ(placed, listed) << k.calls;
    ASSERT_EQ(temps.size(), k.temps) << k.calls;
    if (k.temps) {
      EXPECT_EQ(temps.begin()->compare(0, 7, ".b.map."), 0) << *temps.begin();
    }

    run again = morforun({"-O", s.dir + "/out", s.dir + "/c.map"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(entries(s.dir + "/out"),
              (std::set<std::string>{"a.map", "c.map"}))
        << k.calls;
  }
}

}  // namespace
