// The files of an interview.
#include "pxrec.h"

#include "pxsignal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/types.h>
#include <unistd.h>

/*
 * The reader seeks back by at most its read-ahead (one block), so only the
 * last stretch of what was read needs keeping: an endless stream of blanks
 * then costs no more memory than the reader's own buffer.
 */
static const size_t keepback = 1024 * 1024;

namespace {
struct kept {
  FILE* in;
  std::string data;  // the bytes read from in since offset base
  off64_t base = 0;  // stream offset of data[0]
  size_t pos = 0;    // the stream's position in data
};
}  // namespace

static ssize_t keepread(void* c, char* out, size_t size) {
  kept* k = (kept*)c;
  if (k->pos == k->data.size()) {
    if (k->pos > 2 * keepback) {
      size_t drop = k->pos - keepback;
      k->data.erase(0, drop);
      k->base += (off64_t)drop;
      k->pos -= drop;
    }
    char block[64 * 1024];
    size_t got = std::fread(block, 1, sizeof block, k->in);
    if (got == 0) return std::ferror(k->in) ? -1 : 0;
    try {
      k->data.append(block, got);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return -1;
    }
  }
  size_t n = k->data.size() - k->pos;
  if (n > size) n = size;
  std::memcpy(out, k->data.data() + k->pos, n);
  k->pos += n;
  return (ssize_t)n;
}

/* Seeks within what is kept; there is no seeking ahead or from the end,
 * since the end of a pipe is not known. */
static int keepseek(void* c, off64_t* off, int whence) {
  kept* k = (kept*)c;
  off64_t to;
  if (whence == SEEK_SET)
    to = *off;
  else if (whence == SEEK_CUR)
    to = k->base + (off64_t)k->pos + *off;
  else
    return -1;
  if (to < k->base || to > k->base + (off64_t)k->data.size()) return -1;
  k->pos = (size_t)(to - k->base);
  *off = to;
  return 0;
}

static int keepclose(void* c) {
  kept* k = (kept*)c;
  int r = std::fclose(k->in);
  delete k;
  return r;
}

FILE* keepstream(FILE* in) {
  kept* k = new (std::nothrow) kept{in, std::string(), 0, 0};
  if (!k) return nullptr;
  cookie_io_functions_t io = {keepread, nullptr, keepseek, keepclose};
  FILE* fp = fopencookie(k, "r", io);
  if (!fp) delete k;
  return fp;
}

readresult readbounded(int fd, size_t limit, std::string* text) {
  text->clear();
  char block[64 * 1024];
  for (;;) {
    if (waitinput(fd) < 0) return read_signal;
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return read_failed;
    if (n == 0) return read_ok;
    if ((size_t)n > limit - text->size()) return read_toolarge;
    text->append(block, (size_t)n);
  }
}

bool samefile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FILE* openout(const char* name, const char* recname, bool* isrec) {
  *isrec = false;
  struct stat rec, st;
  bool existed = stat(recname, &rec) == 0;
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  if (stat(recname, &rec) == 0 && samefile(st, rec)) {
    close(fd);
    if (!existed) unlink(recname);
    *isrec = true;
    return nullptr;
  }
  /* Devices and pipes (/dev/null, /dev/full) have nothing to empty. */
  if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* fp = fdopen(fd, "w");
  if (!fp) close(fd);
  return fp;
}

bool closeout(FILE* fp) {
  bool ok = std::fflush(fp) == 0 && !std::ferror(fp);
  /* A device or a pipe has nothing to sync and says so with EINVAL. */
  if (ok && fsync(fileno(fp)) != 0 && errno != EINVAL && errno != ENOTSUP)
    ok = false;
  if (std::fclose(fp) != 0) ok = false;
  return ok;
}
