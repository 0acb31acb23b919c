#include "replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

/* The names in the current folder, sorted, without "." and "..". */
std::vector<std::string> names() {
  std::vector<std::string> v;
  DIR* d = opendir(".");
  while (struct dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
      v.push_back(e->d_name);
  closedir(d);
  std::sort(v.begin(), v.end());
  return v;
}

void put(const char* name, const char* text) {
  FILE* fp = std::fopen(name, "w");
  std::fputs(text, fp);
  std::fclose(fp);
}

mode_t modeof(const char* name) {
  struct stat st;
  EXPECT_EQ(stat(name, &st), 0) << name;
  return st.st_mode & 07777;
}

/* A pid that ran and no longer runs: a child that has ended. */
long deadpid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  int status;
  waitpid(p, &status, 0);
  return (long)p;
}

TEST(Replace, WritesNewAndExistingFilesWhole) {
  incwd here("replace");
  mode_t mask = umask(027);
  ASSERT_TRUE(replacefile("new.txt", "one\n"));
  EXPECT_EQ(filetext("new.txt"), "one\n");
  EXPECT_EQ(modeof("new.txt"), 0640u);
  umask(mask);
  /* An existing file keeps its mode and nothing is left beside it. */
  put("old.txt", "old");
  chmod("old.txt", 0604);
  ASSERT_TRUE(replacefile("old.txt", [](FILE* fp) {
    std::fputs("new ", fp);
    std::fprintf(fp, "%d\n", 2);
  }));
  EXPECT_EQ(filetext("old.txt"), "new 2\n");
  EXPECT_EQ(modeof("old.txt"), 0604u);
  EXPECT_EQ(names(), (std::vector<std::string>{"new.txt", "old.txt"}));
  /* A path with folders: the temporary file is made in the file's own. */
  mkdir("sub", 0755);
  ASSERT_TRUE(replacefile("sub/in.txt", "x"));
  EXPECT_EQ(filetext("sub/in.txt"), "x");
  ASSERT_TRUE(replacefile((here.dir + "/sub/in.txt").c_str(), "y"));
  EXPECT_EQ(filetext("sub/in.txt"), "y");
}

TEST(Replace, FailureLeavesTheOldFileAndNoTemporary) {
  incwd here("replace");
  errno = 0;
  EXPECT_FALSE(replacefile("no/such/t.txt", "x"));
  EXPECT_EQ(errno, ENOENT);
  mkdir("d.txt", 0755);
  EXPECT_FALSE(replacefile("d.txt", "x"));
  EXPECT_EQ(errno, EISDIR);
  rmdir("d.txt");
  if (geteuid() != 0) {
    put("ro.txt", "old");
    chmod("ro.txt", 0444);
    EXPECT_FALSE(replacefile("ro.txt", "x"));
    EXPECT_EQ(filetext("ro.txt"), "old");
    unlink("ro.txt");
    /* A folder the user may not write: no temporary file can be made. */
    put("w.txt", "old");
    chmod(".", 0555);
    errno = 0;
    EXPECT_FALSE(replacefile("w.txt", "x"));
    EXPECT_EQ(errno, EACCES);
    chmod(".", 0755);
    EXPECT_EQ(filetext("w.txt"), "old");
    unlink("w.txt");
  }
  /* A writer that fails part-way (out of memory). */
  put("t.txt", "old");
  errno = 0;
  EXPECT_FALSE(replacefile("t.txt", [](FILE* fp) {
    std::fputs("part", fp);
    throw std::bad_alloc();
  }));
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(filetext("t.txt"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"t.txt"});
  /* A device that is full: written in place, and the failure reported. */
  errno = 0;
  EXPECT_FALSE(replacefile("/dev/full", "x"));
  EXPECT_EQ(errno, ENOSPC);
}

/* A prepared file that is never put in place (the run failed after it)
 * leaves the old file; until then its temporary file carries the pid. */
TEST(Replace, PreparedButNotPlacedLeavesTheOldFile) {
  incwd here("replace");
  put("t.map", "old");
  std::string temp = ".t.map." + std::to_string((long)getpid()) + "-0.tmp";
  {
    pendingfile pend;
    ASSERT_TRUE(preparefile(
        "t.map", [](FILE* fp) { std::fputs("new", fp); }, &pend));
    EXPECT_EQ(filetext("t.map"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{temp, "t.map"}));
    EXPECT_EQ(filetext(temp.c_str()), "new");
  }
  EXPECT_EQ(filetext("t.map"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"t.map"});
  pendingfile pend;
  ASSERT_TRUE(preparefile(
      "t.map", [](FILE* fp) { std::fputs("new", fp); }, &pend));
  ASSERT_TRUE(placefile(&pend));
  EXPECT_EQ(filetext("t.map"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"t.map"});
}

TEST(Replace, WritesPipesAndLinksInPlace) {
  incwd here("replace");
  /* A FIFO gets the text and stays a FIFO. */
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  int rd = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  EXPECT_TRUE(replacefile("pipe", "through\n")) << std::strerror(errno);
  char buf[64];
  ssize_t got = read(rd, buf, sizeof buf);
  close(rd);
  EXPECT_EQ(std::string(buf, got > 0 ? (size_t)got : 0), "through\n");
  struct stat st;
  ASSERT_EQ(lstat("pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  /* A link to a file: the file is replaced, the link stays. */
  mkdir("real", 0755);
  put("real/f.txt", "old");
  ASSERT_EQ(symlink("real/f.txt", "link.txt"), 0);
  ASSERT_TRUE(replacefile("link.txt", "new"));
  ASSERT_EQ(lstat("link.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(filetext("real/f.txt"), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"link.txt", "pipe", "real"}));
  /* A dangling link: written through, making the file it names. */
  ASSERT_EQ(symlink("real/g.txt", "dangling.txt"), 0);
  ASSERT_TRUE(replacefile("dangling.txt", "made"));
  EXPECT_EQ(filetext("real/g.txt"), "made");
  ASSERT_EQ(lstat("dangling.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Replace, SweepRemovesOnlyADeadProcesssTemporaries) {
  incwd here("replace");
  std::string dead = std::to_string(deadpid());
  std::string live = std::to_string((long)getpid());
  const std::string mine = ".a.map." + live + "-0.tmp";
  const std::vector<std::string> kept = {
      mine,                          // this process runs
      "." + dead + ".tmp",           // no name before the pid
      ".a.map." + dead + ".tmp",     // no -n
      ".a.map." + dead + "-1x.tmp",  // not a number
      ".a.map.-" + dead + "-1.tmp",
      "a.map." + dead + "-0.tmp",  // not hidden
      ".a.map." + dead + "-0.temp",
      "a.map",
  };
  for (const std::string& n : kept) put(n.c_str(), "x");
  const std::string a = ".a.map." + dead + "-0.tmp",
                    b = ".b.dot.v1." + dead + "-12.tmp",
                    pollix = ".pollix.tmp." + dead + "-0.tmp";
  put(a.c_str(), "x");
  put(b.c_str(), "x");
  put(pollix.c_str(), "x");
  /* Not a plain file: left alone. */
  const std::string folder = ".c.map." + dead + "-0.tmp";
  mkdir(folder.c_str(), 0755);
  /* Only one name's temporaries... */
  EXPECT_EQ(sweeptemps(".", "pollix.tmp"), 1);
  std::vector<std::string> want = kept;
  want.push_back(a);
  want.push_back(b);
  want.push_back(folder);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(), want);
  /* ...or every one. */
  EXPECT_EQ(sweeptemps("."), 2);
  want = kept;
  want.push_back(folder);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(), want);
  EXPECT_EQ(sweeptemps("no-such-folder"), 0);
  /* One file's, through its path. */
  mkdir("sub", 0755);
  const std::string sub = "sub/.m.svg." + dead + "-0.tmp";
  put(sub.c_str(), "x");
  put(("sub/.n.svg." + dead + "-0.tmp").c_str(), "x");
  EXPECT_EQ(sweeptempsof("sub/m.svg"), 1);
  EXPECT_EQ(filetext(sub.c_str()), "(missing)");
  EXPECT_EQ(sweeptempsof("sub/m.svg"), 0);
}

}  // namespace
