// Whole interviews in this process: what survives a signal, and the lock.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "frame.h"
#include "pollix.h"
#include "pxlang.h"
#include "pxlock.h"
#include "testutil.h"

namespace {

struct Interview : testing::Test {
  std::unique_ptr<incwd> cwd;  // the test runs in a fresh directory
  int saved = -1, w = -1;
  void SetUp() override {
    cwd.reset(new incwd("interview"));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    saved = dup(0);
    ASSERT_EQ(dup2(p[0], 0), 0);
    close(p[0]);
    w = p[1];
  }
  void TearDown() override {
    if (w >= 0) close(w);
    dup2(saved, 0);
    close(saved);
    cwd.reset();
  }
  /* Runs the tool; its status, standard output and standard error. */
  int run(std::string* out, std::string* err, const char* r = nullptr) {
    char prog[] = "pollix", opt[] = "-r";
    std::string rec = r ? r : "";
    char* argv[] = {prog, opt, &rec[0], nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      status = pollix(r ? 3 : 1, argv);
    } catch (const leaving& l) {
      status = l.status;
    }
    std::fflush(stdout);
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return status;
  }
  static std::string listing() {
    std::string s;
    FILE* p = popen("ls -A", "r");
    int c;
    while ((c = std::getc(p)) != EOF) s += (char)(c == '\n' ? ' ' : c);
    pclose(p);
    return s;
  }
  /* Sends the answers, and sig once the interview has taken them all. */
  std::thread signalafter(const std::string& answers, int sig) {
    pthread_t self = pthread_self();
    return std::thread([this, answers, sig, self] {
      ASSERT_EQ(write(w, answers.data(), answers.size()),
                (ssize_t)answers.size());
      int left = 1;
      while (ioctl(w, FIONREAD, &left) == 0 && left > 0) usleep(1000);
      pthread_kill(self, sig);
    });
  }
};

/* Two pairs answered, then a signal while the third question waits: the
 * state of both finished pairs stands in the recovery file without any
 * save having been asked for, no temporary file is left, nor the empty
 * map file, one line says where the state is, and the run ends with 128 +
 * the signal's number. */
TEST_F(Interview, ASignalKeepsEveryFinishedPair) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    ASSERT_EQ(std::system("rm -f ./*"), 0);
    pthread_t self = pthread_self();
    const std::string answers = "out.map\n3\nd\n7\n\n3\n\n12\n\n1\n-1\n2\n-2\n";
    std::thread t([&] {
      ASSERT_EQ(write(w, answers.data(), answers.size()),
                (ssize_t)answers.size());
      /* Once the interview has taken every answer, it waits for the next. */
      int left = 1;
      while (ioctl(w, FIONREAD, &left) == 0 && left > 0) usleep(1000);
      pthread_kill(self, sig);
    });
    std::string out, err;
    int status = run(&out, &err);
    t.join();
    EXPECT_EQ(status, 128 + sig);
    EXPECT_EQ(filetext("pollix.tmp"),
              "Map id: d\n3\n 7  3 12\n\n 0  1 -2\n-1  0 -99\n 2 -99  0\n"
              "PX-Recover-from-pair: 2\n");
    EXPECT_EQ(listing(), "pollix.tmp ");
    EXPECT_EQ(out.find("Saving"), std::string::npos);
    EXPECT_EQ(err,
              "Pollix version 1.1b.\nUse -C option for license information\n"
              "Interrupted: state saved in pollix.tmp\n");
  }
}

/* A signal before any pair is finished says that nothing was saved, and
 * saves nothing. */
TEST_F(Interview, ASignalBeforeAnyPairSavesNothing) {
  pthread_t self = pthread_self();
  const std::string answers = "out.map\n2\nd\n1\n\n2\n\n3\n";
  std::thread t([&] {
    ASSERT_EQ(write(w, answers.data(), answers.size()),
              (ssize_t)answers.size());
    int left = 1;
    while (ioctl(w, FIONREAD, &left) == 0 && left > 0) usleep(1000);
    pthread_kill(self, SIGTERM);
  });
  std::string out, err;
  EXPECT_EQ(run(&out, &err), 128 + SIGTERM);
  t.join();
  EXPECT_EQ(listing(), "");
  EXPECT_NE(
      err.find("Interrupted before a pair was finished: nothing was saved\n"),
      std::string::npos);
}

/* The line on standard error says where the state is in every case. */
TEST_F(Interview, TheInterruptLineSaysWhereTheStateIs) {
  struct row {
    const char* what;
    const char* setup;   // shell command run first
    const char* resume;  // file for -r, or null
    const char* answers;
    const char* line;
  } rows[] = {
      {"resumed, before a pair",
       "printf 'Map id: r\\n2\\n1 2\\n0 -99\\n-99 0\\nPX-Recover-from-pair: 0\\n' >other.tmp",
       "other.tmp", "a\n",
       "Interrupted before a pair was finished: the state is still in other.tmp\n"},
      {"no save could be made", "mkdir pollix.tmp", nullptr,
       "out.map\n3\nd\n1\n\n2\n\n3\n\n1\n-1\n",
       "Interrupted: the state could not be saved in pollix.tmp\n"},
      {"resumed from the recovery file, the next save failed",
       "printf 'Map id: r\\n3\\n1 2 3\\n0 -99 -99\\n-99 0 -99\\n-99 -99 0\\nPX-Recover-from-pair: 0\\n' >pollix.tmp && mkdir $(seq -f .pollix.tmp.$PPID-%g.tmp 0 99)",
       "pollix.tmp", "\n\n\nout2.map\n1\n-1\n",
       "Interrupted: the state could not be saved; pollix.tmp holds it from pair 0\n"},
  };
  /* (The third takes every name a save's temporary file could have; the
   * shell's parent is this process.) */
  for (const row& r : rows) {
    ASSERT_EQ(std::system("rm -rf ./*"), 0);
    ASSERT_EQ(std::system(r.setup), 0) << r.what;
    std::thread t = signalafter(r.answers, SIGTERM);
    std::string out, err;
    int status = run(&out, &err, r.resume);
    t.join();
    EXPECT_EQ(status, 128 + SIGTERM) << r.what << "\n" << err;
    std::string tail = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_EQ(tail, r.line) << r.what;
  }
}

/* While another interview holds the folder, nothing is asked. */
TEST_F(Interview, ASecondInterviewInTheFolderIsRefused) {
  folderlock held;
  long holder;
  ASSERT_EQ(lockfolder(".", &held, &holder), lock_taken);
  close(w);
  w = -1;
  std::string out, err;
  EXPECT_EQ(run(&out, &err), st_usage);
  EXPECT_EQ(out, "");
  EXPECT_EQ(
      err,
      "Pollix version 1.1b.\nUse -C option for license information\n"
      "Another interview (process " +
          std::to_string(getpid()) +
          ") is running in this folder and saves to pollix.tmp.  Exiting.\n");
  EXPECT_EQ(listing(), "");
}

}  // namespace
