// Reading the respondent's lines.
#include "pxinput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <poll.h>
#include <unistd.h>

#include "pxsignal.h"

static char buf[64 * 1024];
static size_t pos = 0, end = 0;
static bool ended = false;
static bool terminal = false;  // a hung-up terminal no longer says it is one

void inputreset() {
  pos = end = 0;
  ended = false;
  terminal = isatty(fileno(stdin));
}

/* Reads the next block; false at the end of input or a signal. */
static bool fill() {
  int fd = fileno(stdin);
  while (!ended) {
    int events = waitinput(fd);
    if (events < 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      pos = 0;
      end = (size_t)n;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    /* A closed terminal reads as the end (or EIO) just before its SIGHUP
     * arrives; it ends the interview as that signal does. */
    if (caught()) return false;
    if ((events & POLLHUP) && terminal && hangup()) return false;
    ended = true;
  }
  return false;
}

lineresult inputline(std::string* s) {
  std::fflush(stdout);
  s->clear();
  try {
    for (;;) {
      if (pos == end && !fill()) break;
      const char* p = buf + pos;
      const char* nl = (const char*)std::memchr(p, '\n', end - pos);
      if (nl) {
        s->append(p, (size_t)(nl - p));
        pos += (size_t)(nl - p) + 1;
        return line_ok;
      }
      s->append(p, end - pos);
      pos = end;
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(*s);
    if (caught()) return line_signal;
    return line_nomem;
  }
  if (caught()) return line_signal;
  return s->empty() ? line_end : line_ok;
}
