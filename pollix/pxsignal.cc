// Catching the signals that end an interview.
#include "pxsignal.h"

#include <cerrno>
#include <poll.h>

static const int sigs[3] = {SIGHUP, SIGTERM, SIGINT};

namespace {
/* The signals of this run. */
struct sigstate {
  volatile sig_atomic_t got = 0;  // the signal that came, set by the handler
  bool catchinghup = false;       // SIGHUP is caught (not ignored)
  int endedby = 0;                // the signal that ended the run
};
}  // namespace

static sigstate sg;

/* Only records the signal: nothing that is unsafe in a handler. */
static void onsignal(int sig) { sg.got = sig; }

int caught() { return sg.got; }

static void fillset(sigset_t* s) {
  sigemptyset(s);
  for (int sig : sigs) sigaddset(s, sig);
}

sigcatch::sigcatch() {
  sg.got = 0;
  sg.endedby = 0;
  sg.catchinghup = false;
  for (int i = 0; i < 3; i++) {
    set[i] = false;
    if (sigaction(sigs[i], nullptr, &old[i]) != 0) continue;
    if (old[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked call ends with EINTR
    set[i] = sigaction(sigs[i], &sa, nullptr) == 0;
    if (sigs[i] == SIGHUP) sg.catchinghup = set[i];
  }
}

sigcatch::~sigcatch() {
  sg.catchinghup = false;
  for (int i = 0; i < 3; i++)
    if (set[i]) sigaction(sigs[i], &old[i], nullptr);
}

sigdefer::sigdefer() {
  sigset_t s;
  fillset(&s);
  sigprocmask(SIG_BLOCK, &s, &old);
}

sigdefer::~sigdefer() { sigprocmask(SIG_SETMASK, &old, nullptr); }

int waitinput(int fd) {
  sigset_t s, old;
  fillset(&s);
  sigprocmask(SIG_BLOCK, &s, &old);
  sigset_t during = old;
  for (int sig : sigs) sigdelset(&during, sig);
  int events = 0;
  for (;;) {
    if (sg.got) break;
    struct pollfd p = {fd, POLLIN, 0};
    int r = ppoll(&p, 1, nullptr, &during);
    if (r >= 0 || errno != EINTR) {
      events = r > 0 ? p.revents : 0;
      break;
    }
  }
  /* A signal still pending (it came as the wait ended) is delivered here. */
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return sg.got ? -1 : events;
}

bool hangup() {
  if (!sg.catchinghup) return false;
  sg.got = SIGHUP;
  return true;
}

int endbysignal() {
  sg.endedby = sg.got;
  return 128 + sg.endedby;
}

void reraise() {
  int sig = sg.endedby;
  if (!sig) return;
  signal(sig, SIG_DFL);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
  raise(sig);
}
