// Reading the respondent's lines.
#include "pxinput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <poll.h>
#include <unistd.h>

#include "defaults.h"
#include "pxsignal.h"

namespace {
/* What has been read of standard input and not yet taken as lines. */
struct inputstate {
  char buf[64 * 1024];
  size_t pos = 0, end = 0;  // the unread bytes are buf[pos..end)
  bool ended = false;       // the end of input has been seen
  bool terminal = false;    // a hung-up terminal no longer says it is one
};
}  // namespace

static inputstate in;

void inputreset() {
  in.pos = in.end = 0;
  in.ended = false;
  in.terminal = isatty(fileno(stdin));
}

/* Reads the next block; false at the end of input or a signal. */
static bool fill() {
  int fd = fileno(stdin);
  while (!in.ended) {
    int events = waitinput(fd);
    if (events < 0) return false;
    ssize_t n = read(fd, in.buf, sizeof in.buf);
    if (n > 0) {
      in.pos = 0;
      in.end = (size_t)n;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    /* A closed terminal reads as the end (or EIO) just before its SIGHUP
     * arrives; it ends the interview as that signal does. */
    if (caught()) return false;
    if ((events & POLLHUP) && in.terminal && hangup()) return false;
    in.ended = true;
  }
  return false;
}

/* Appends p[0..n) to *s, as much as the line limit leaves room for; true
 * when some of it had no room. */
static bool keep(std::string* s, const char* p, size_t n) {
  size_t room = pxlinemax - s->size();
  s->append(p, n < room ? n : room);
  return n > room;
}

lineresult inputline(std::string* s) {
  std::fflush(stdout);
  s->clear();
  bool cut = false;
  try {
    for (;;) {
      if (in.pos == in.end && !fill()) break;
      const char* p = in.buf + in.pos;
      const char* nl = (const char*)std::memchr(p, '\n', in.end - in.pos);
      if (nl) {
        cut |= keep(s, p, (size_t)(nl - p));
        in.pos += (size_t)(nl - p) + 1;
        return cut ? line_long : line_ok;
      }
      cut |= keep(s, p, in.end - in.pos);
      in.pos = in.end;
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(*s);
    if (caught()) return line_signal;
    return line_nomem;
  }
  if (caught()) return line_signal;
  if (cut) return line_long;
  return s->empty() ? line_end : line_ok;
}
