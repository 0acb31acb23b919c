// The files of an interview.
#include "pxrec.h"

#include "pxsignal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

readresult readbounded(int fd, size_t limit, std::string* text) {
  text->clear();
  char block[64 * 1024];
  for (;;) {
    if (waitinput(fd) < 0) return read_signal;
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return read_failed;
    if (n == 0) return read_ok;
    // The text never grows past limit, so this subtraction cannot wrap. With a limit of 100 and 90
    // bytes held, a block of 10 is appended and one of 11 is refused whole, leaving the 90 in
    // *text.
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
  // There is no O_TRUNC here: the name may lead to the recovery file, whose contents must survive
  // until the comparison below.
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  // A second stat is needed because the open itself may have just created the recovery file.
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
  // The flush comes before fsync, which syncs only what has already left the stdio buffer.
  bool ok = std::fflush(fp) == 0 && !std::ferror(fp);
  /* A device or a pipe has nothing to sync and says so with EINVAL. */
  if (ok && fsync(fileno(fp)) != 0 && errno != EINVAL && errno != ENOTSUP)
    ok = false;
  if (std::fclose(fp) != 0) ok = false;
  return ok;
}
