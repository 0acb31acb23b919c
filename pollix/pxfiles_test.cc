// The interview's files, lock, input and signals.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "defaults.h"
#include "frame.h"
#include "maprec.h"
#include "pxinput.h"
#include "pxlock.h"
#include "pxrec.h"
#include "pxsignal.h"
#include "testutil.h"

namespace {

/* A fresh directory of its own, removed afterwards. */
struct Tmpdir : testing::Test {
  std::unique_ptr<incwd> cwd;  // the test runs in a fresh directory
  void SetUp() override { cwd.reset(new incwd("pxfiles")); }
  void TearDown() override { cwd.reset(); }
  static void put(const char* name, const std::string& text) {
    FILE* fp = std::fopen(name, "w");
    ASSERT_NE(fp, nullptr);
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
  }
  static bool exists(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0;
  }
};

using Folderlock = Tmpdir;

TEST_F(Folderlock, ASecondLockIsRefusedAndNamesTheHolder) {
  long holder = -1;
  {
    folderlock first;
    ASSERT_EQ(lockfolder(".", &first, &holder), lock_taken);
    folderlock second;
    EXPECT_EQ(lockfolder(".", &second, &holder), lock_busy);
    EXPECT_EQ(holder, (long)getpid());
    EXPECT_EQ(second.fd, -1);
  }
  /* The lock goes with its holder. */
  folderlock again;
  EXPECT_EQ(lockfolder(".", &again, &holder), lock_taken);
}

TEST_F(Folderlock, NeedsNothingCreatedInTheFolder) {
  ASSERT_EQ(chmod(".", 0555), 0);
  folderlock lock;
  long holder;
  EXPECT_EQ(lockfolder(".", &lock, &holder), lock_taken);
  EXPECT_EQ(std::system("test -z \"$(ls -A)\""), 0);
}

TEST_F(Folderlock, AFolderThatCannotBeOpenedIsAFailure) {
  folderlock lock;
  long holder;
  EXPECT_EQ(lockfolder("nosuch", &lock, &holder), lock_failed);
  struct stat st;
  ASSERT_EQ(stat(".", &st), 0);
  EXPECT_EQ(lockholder(st.st_dev, st.st_ino), 0);
}

using Openout = Tmpdir;

/* Every way a map file name can lead to the recovery file is refused, and
 * the recovery file is left as it was (absent stays absent). */
TEST_F(Openout, RefusesTheRecoveryFileUnderEveryName) {
  struct row {
    const char* what;
    bool recexists;
    const char* make;  // shell command that makes map.out
  } rows[] = {
      {"dangling symlink", false, "ln -s pollix.tmp map.out"},
      {"symlink", true, "ln -s pollix.tmp map.out"},
      {"hard link", true, "ln pollix.tmp map.out"},
      {"link through a folder", true,
       "ln -s . sub && ln -s sub/pollix.tmp map.out"},
      {"dangling link through a folder", false,
       "ln -s . sub && ln -s sub/pollix.tmp map.out"},
  };
  for (const row& r : rows) {
    ASSERT_EQ(std::system("rm -rf ./*"), 0);
    if (r.recexists) put("pollix.tmp", "state\n");
    ASSERT_EQ(std::system(r.make), 0) << r.what;
    bool isrec = false;
    FILE* fp = openout("map.out", "pollix.tmp", &isrec);
    EXPECT_EQ(fp, nullptr) << r.what;
    if (fp) std::fclose(fp);
    EXPECT_TRUE(isrec) << r.what;
    if (r.recexists)
      EXPECT_EQ(filetext("pollix.tmp"), "state\n") << r.what;
    else
      EXPECT_FALSE(exists("pollix.tmp")) << r.what;
  }
}

TEST_F(Openout, EmptiesAnOrdinaryFileOnlyAfterTheCheck) {
  put("pollix.tmp", "state\n");
  put("map.out", "old map\n");
  bool isrec = true;
  FILE* fp = openout("map.out", "pollix.tmp", &isrec);
  ASSERT_NE(fp, nullptr);
  EXPECT_FALSE(isrec);
  EXPECT_EQ(filetext("map.out"), "");
  std::fputs("new\n", fp);
  EXPECT_TRUE(closeout(fp));
  EXPECT_EQ(filetext("map.out"), "new\n");
  EXPECT_EQ(filetext("pollix.tmp"), "state\n");
}

TEST_F(Openout, DevicesOpenAndAFullOneFailsAtClose) {
  bool isrec;
  FILE* fp = openout("/dev/null", "pollix.tmp", &isrec);
  ASSERT_NE(fp, nullptr);
  std::fputs("x\n", fp);
  EXPECT_TRUE(closeout(fp));
  fp = openout("/dev/full", "pollix.tmp", &isrec);
  ASSERT_NE(fp, nullptr);
  std::fputs("x\n", fp);
  EXPECT_FALSE(closeout(fp));
  EXPECT_EQ(openout("nodir/map.out", "pollix.tmp", &isrec), nullptr);
  EXPECT_FALSE(isrec);
}

/* Standard input replaced by the read end of a pipe for one test. */
struct Piped : testing::Test {
  int saved = -1, w = -1;
  void SetUp() override {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    saved = dup(0);
    ASSERT_EQ(dup2(p[0], 0), 0);
    close(p[0]);
    w = p[1];
    inputreset();
  }
  void TearDown() override {
    if (w >= 0) close(w);
    dup2(saved, 0);
    close(saved);
    inputreset();
  }
  void send(const std::string& s) {
    ASSERT_EQ(write(w, s.data(), s.size()), (ssize_t)s.size());
  }
  void finish() {
    close(w);
    w = -1;
  }
};

/* Lines hold any bytes; one past the limit (spanning several blocks)
 * gives its beginning and is read to its end, so the next line comes
 * whole; one of exactly the limit is a line like any other. */
TEST_F(Piped, LinesOfAnyBytesUpToTheLimitThenTheEnd) {
  std::string longline(200000, 'x');  // spans several blocks
  longline[1000] = '\0';
  std::string full(pxlinemax, 'y');
  full[70] = '\0';
  std::thread t([&] {
    send("first\n\n");
    send(longline + "\n" + full + "\nlast without newline");
    finish();
  });
  std::string s;
  EXPECT_EQ(inputline(&s), line_ok);
  EXPECT_EQ(s, "first");
  EXPECT_EQ(inputline(&s), line_ok);
  EXPECT_EQ(s, "");
  EXPECT_EQ(inputline(&s), line_long);
  EXPECT_EQ(s, longline.substr(0, pxlinemax));
  EXPECT_EQ(inputline(&s), line_ok);
  EXPECT_EQ(s, full);
  EXPECT_EQ(inputline(&s), line_ok);
  EXPECT_EQ(s, "last without newline");
  EXPECT_EQ(inputline(&s), line_end);
  EXPECT_EQ(inputline(&s), line_end);
  t.join();
}

/* A signal that comes while the input waits ends the wait; one that came
 * before the wait is not missed.  Lines already read still come first. */
TEST_F(Piped, AnEndingSignalEndsTheWait) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    sigcatch catcher;
    EXPECT_EQ(caught(), 0);
    pthread_t self = pthread_self();
    send("one\n");
    std::string s;
    EXPECT_EQ(inputline(&s), line_ok);
    EXPECT_EQ(s, "one");
    std::thread t([&] { pthread_kill(self, sig); });
    EXPECT_EQ(inputline(&s), line_signal);
    t.join();
    EXPECT_EQ(caught(), sig);
    /* Already caught: the next read does not wait at all. */
    EXPECT_EQ(inputline(&s), line_signal);
  }
  /* Caught again, the earlier signal is forgotten. */
  sigcatch catcher;
  EXPECT_EQ(caught(), 0);
}

/* A terminal that is closed shows its end (with POLLHUP) before its SIGHUP
 * arrives; the end is taken as that SIGHUP, unless SIGHUP is ignored. */
TEST(Terminal, AHangupReadsAsItsSignal) {
  for (bool ignored : {false, true}) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    int saved = dup(0);
    ASSERT_EQ(dup2(slave, 0), 0);
    close(slave);
    struct sigaction ign = {}, was;
    ign.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    sigaction(SIGHUP, &ign, &was);
    {
      sigcatch catcher;
      inputreset();
      ASSERT_EQ(write(master, "one\n", 4), 4);
      std::string s;
      EXPECT_EQ(inputline(&s), line_ok);
      EXPECT_EQ(s, "one");
      close(master);
      EXPECT_EQ(inputline(&s), ignored ? line_end : line_signal);
      EXPECT_EQ(caught(), ignored ? 0 : SIGHUP);
    }
    sigaction(SIGHUP, &was, nullptr);
    dup2(saved, 0);
    close(saved);
    inputreset();
  }
}

TEST(Sigcatch, LeavesAnIgnoredSignalIgnoredAndRestoresActions) {
  struct sigaction ign = {}, was;
  ign.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGHUP, &ign, &was), 0);
  {
    sigcatch catcher;
    struct sigaction now;
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
  }
  struct sigaction now;
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGHUP, &was, nullptr);
}

/* A signal held back during a save comes through at its end. */
TEST(Sigdefer, DeliversAtTheEnd) {
  sigcatch catcher;
  {
    sigdefer hold;
    raise(SIGTERM);
    EXPECT_EQ(caught(), 0);
  }
  EXPECT_EQ(caught(), SIGTERM);
}

}  // namespace
