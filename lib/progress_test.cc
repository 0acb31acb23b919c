#include "progress.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testknobs.h"
#include "testutil.h"

namespace {

TEST(Progress, TheLineSaysWhatIsDoneAndWhatIsLeft) {
  struct {
    const char* what;
    long long done, total;
    double seconds;
    const char* text;
  } cases[] = {
      {"pairs", 1234567, 4498500, 10,
       "pairs 1,234,567 of 4,498,500 (27 %), about 26 s left"},
      {"maps", 0, 200, 1.5, "maps 0 of 200 (0 %)"},
      {"maps", 200, 200, 3, "maps 200 of 200 (100 %)"},
      {"steps", 1, 1000, 2, "steps 1 of 1,000 (0 %), about 33 min 18 s left"},
      {"merges", 10, 100000, 1,
       "merges 10 of 100,000 (0 %), about 2 h 46 min left"},
      {"pairs", 999, 1000, 1, "pairs 999 of 1,000 (99 %), about 0 s left"},
      {"pairs", 5, 0, 1, "pairs 5 of 0 (100 %)"},
  };
  for (auto& c : cases)
    EXPECT_EQ(progresstext(c.what, c.done, c.total, c.seconds), c.text);
}

/* Standard error on fd, for the length of a test. */
struct errto {
  int saved;
  explicit errto(int fd) : saved(dup(2)) {
    std::fflush(stderr);
    dup2(fd, 2);
  }
  ~errto() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
};

/* TERM as a test needs it, put back after. */
struct termas {
  std::string saved;
  bool had;
  explicit termas(const char* value) {
    const char* t = std::getenv("TERM");
    had = t != nullptr;
    if (t) saved = t;
    if (value)
      setenv("TERM", value, 1);
    else
      unsetenv("TERM");
  }
  ~termas() {
    if (had)
      setenv("TERM", saved.c_str(), 1);
    else
      unsetenv("TERM");
  }
};

/* What a run of the line writes on standard error when it is a terminal
 * (a pseudo-terminal here) and when it is a pipe: the line drawn and
 * erased around the tool's own message, and nothing at all on a pipe. */
TEST(Progress, DrawsOnATerminalOnlyAndErasesBeforeTheToolsLines) {
  termas term("xterm");
  ptypair tty;
  ASSERT_TRUE(tty.ok);
  testonly.progressdelay = 0;
  testonly.progressgap = 0;
  FILE* before = stderr;
  {
    errto e(tty.slave);
    progressguard g;
    progressstart("pairs", 10);
    progressat(5);
    std::fprintf(stderr, "Can't open map file %s\n", "x.map");
    progressat(7);
  }
  EXPECT_EQ(stderr, before);
  testonly.progressdelay = 1.0;
  testonly.progressgap = 0.1;
  std::string got = tty.shown();
  const std::string erase = "\r\x1b[K";
  ASSERT_EQ(got.compare(0, 14, "\rpairs 5 of 10"), 0) << got;
  size_t msg = got.find(erase + "Can't open map file x.map\n");
  EXPECT_NE(msg, std::string::npos) << got;
  size_t second = got.find("\rpairs 7 of 10 (70 %)", msg);
  EXPECT_NE(second, std::string::npos) << got;
  EXPECT_EQ(got.compare(got.size() - erase.size(), erase.size(), erase), 0)
      << got;  // erased at the end

  /* A pipe: the tool's message and nothing else; stderr untouched. */
  int fd[2];
  ASSERT_EQ(pipe(fd), 0);
  testonly.progressdelay = 0;
  {
    errto e(fd[1]);
    progressguard g;
    progressstart("pairs", 10);
    EXPECT_EQ(stderr, before);
    progressat(5);
    std::fprintf(stderr, "Can't open map file %s\n", "x.map");
    progressat(7);
  }
  testonly.progressdelay = 1.0;
  close(fd[1]);
  EXPECT_EQ(drain(fd[0]), "Can't open map file x.map\n");
  close(fd[0]);
}

/* Before its delay the line does not show; and at most one drawing a
 * gap, however often the work reports. */
TEST(Progress, WaitsForItsDelayAndKeepsItsGap) {
  termas term("xterm");
  ptypair tty;
  ASSERT_TRUE(tty.ok);
  {
    errto e(tty.slave);
    progressguard g;
    testonly.progressdelay = 3600;  // never, in this test
    progressstart("maps", 1000000);
    for (long long k = 0; k < 1000000; k++) progressat(k);
  }
  EXPECT_EQ(tty.shown(), "");
  {
    errto e(tty.slave);
    progressguard g;
    testonly.progressdelay = 0;
    testonly.progressgap = 3600;  // one drawing only
    progressstart("maps", 1000000);
    for (long long k = 0; k < 1000000; k++) progressat(k);
  }
  testonly.progressdelay = 1.0;
  testonly.progressgap = 0.1;
  std::string got = tty.shown();
  size_t draws = 0;
  for (size_t at = 0; (at = got.find("\rmaps ", at)) != std::string::npos; at++)
    draws++;
  EXPECT_EQ(draws, 1u) << got;
}

/* A terminal that cannot redraw a line gets nothing, as a pipe does. */
TEST(Progress, NothingOnADumbTerminal) {
  ptypair tty;
  ASSERT_TRUE(tty.ok);
  testonly.progressdelay = 0;
  testonly.progressgap = 0;
  for (const char* t : {"dumb", "", (const char*)nullptr}) {
    termas term(t);
    FILE* before = stderr;
    {
      errto e(tty.slave);
      progressguard g;
      progressstart("pairs", 10);
      EXPECT_EQ(stderr, before);
      progressat(5);
      std::fprintf(stderr, "x\n");
    }
    EXPECT_EQ(tty.shown(), "x\n") << (t ? t : "(unset)");
  }
  testonly.progressdelay = 1.0;
  testonly.progressgap = 0.1;
}

}  // namespace
