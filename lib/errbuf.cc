// Standard error through a buffer.
#include "errbuf.h"

#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

static char errbuf[65536];  // lives as long as the stream

/*
 * A signal that ends the process would lose what waits in the buffer (with
 * standard output on a pipe to `head`, SIGPIPE ends the run before any of
 * it is written).  The handler writes the waiting bytes with write(2),
 * which a handler may call: after each flush the stream fills the buffer
 * from its start again, so they are the first __fpending bytes of it.
 * Then the signal ends the process as it would have.
 */
static void flushonsignal(int sig) {
  size_t n = __fpending(stderr);
  const char* p = errbuf;
  while (n > 0) {
    ssize_t w = write(2, p, n);
    if (w <= 0) break;
    p += w;
    n -= (size_t)w;
  }
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns
}

void buffererr() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::setvbuf(stderr, errbuf, isatty(2) ? _IOLBF : _IOFBF,
                   sizeof errbuf) != 0)
    return;  // the stream keeps its own way, and the handler has no buffer
  // Only the signals whose default ends the process, and only where they
  // are not ignored (nohup, a shell's background job).
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
      continue;
    struct sigaction sa = {};
    sa.sa_handler = flushonsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}
