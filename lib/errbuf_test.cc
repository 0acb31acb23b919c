#include "errbuf.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testutil.h"

namespace {

/* Runs body in a child whose standard error goes to a file through the
 * buffer; gives what the file holds, and the signal that ended the child
 * (0 when it exited).  With ignorehup the child starts with SIGHUP
 * ignored. */
std::string inchild(void (*body)(), int* sig, bool ignorehup = false) {
  char tmpl[] = "/tmp/errbuf.XXXXXX";
  int fd = mkstemp(tmpl);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 2);
    // As nohup leaves it, or else as a terminal's shell does: a test run
    // under nohup must not pass its ignored SIGHUP to the child.
    signal(SIGHUP, ignorehup ? SIG_IGN : SIG_DFL);
    buffererr();
    body();
    std::_Exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  *sig = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  std::string text;
  char buf[256];
  ssize_t got;
  lseek(fd, 0, SEEK_SET);
  while ((got = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)got);
  close(fd);
  unlink(tmpl);
  return text;
}

TEST(ErrBuf, SignalWritesWhatWaits) {
  // Two lines wait in the buffer (standard error is a file) when the signal
  // comes; the process still ends by that signal.
  static int which;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    which = sig;
    int got = -1;
    std::string text = inchild(
        []() {
          std::fputs("Vorel Distance Ratio\n", stderr);
          std::fprintf(stderr, "Maps %s and %s: p_c = %d\n", "a", "b", 3);
          raise(which);
        },
        &got);
    EXPECT_EQ(got, sig);
    EXPECT_EQ(text, "Vorel Distance Ratio\nMaps a and b: p_c = 3\n")
        << "signal " << sig;
  }
}

TEST(ErrBuf, PipeClosedBehindStandardOutput) {
  // Standard output on a pipe nobody reads: the write that meets it raises
  // SIGPIPE, and the diagnostics written before stand in the file.
  int got = -1;
  std::string text = inchild(
      []() {
        int p[2];
        if (pipe(p) != 0) std::_Exit(3);
        close(p[0]);
        dup2(p[1], 1);
        std::fputs("before\n", stderr);
        std::fputs("DR(a, b) = 0.5000\n", stdout);
        std::fflush(stdout);
        std::fputs("never\n", stderr);
      },
      &got);
  EXPECT_EQ(got, SIGPIPE);
  EXPECT_EQ(text, "before\n");
}

TEST(ErrBuf, IgnoredSignalStaysIgnored) {
  int got = -1;
  std::string text = inchild(
      []() {
        std::fputs("kept\n", stderr);
        raise(SIGHUP);
        std::fputs("on\n", stderr);
        std::fflush(stderr);
      },
      &got, true);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(text, "kept\non\n");
}

}  // namespace
