// Standard error through a buffer.
#include "errbuf.h"

#include <unistd.h>

#include <cstdio>

void buffererr() {
  static bool done = false;
  if (done) return;
  done = true;
  static char buf[65536];  // lives as long as the stream
  std::setvbuf(stderr, buf, isatty(2) ? _IOLBF : _IOFBF, sizeof buf);
}
