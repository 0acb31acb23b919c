// The folder lock of the interview.
#include "pxlock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

folderlock::~folderlock() {
  if (fd >= 0) close(fd);
}

lockresult lockfolder(const char* dir, folderlock* lock, long* holder) {
  *holder = 0;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lock_failed;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (lock->fd >= 0) close(lock->fd);
    lock->fd = fd;
    return lock_taken;
  }
  int err = errno;
  if (err == EWOULDBLOCK) {
    struct stat st;
    if (fstat(fd, &st) == 0) *holder = lockholder(st.st_dev, st.st_ino);
  }
  close(fd);
  errno = err;
  return err == EWOULDBLOCK ? lock_busy : lock_failed;
}

/*
 * A line of /proc/locks reads
 *     1: FLOCK  ADVISORY  WRITE 11673 fe:00:10956792 0 EOF
 * (number, kind, mode, access, pid, major:minor:inode with the device in
 * hex, range); a request still waiting for a lock has "->" after the
 * number and is skipped.
 */
long lockholder(dev_t dev, ino_t ino) {
  FILE* fp = std::fopen("/proc/locks", "re");
  if (!fp) return 0;
  char line[512];
  long found = 0;
  while (!found && std::fgets(line, sizeof line, fp)) {
    char kind[32], mode[32], access[32];
    long pid;
    unsigned maj, min;
    unsigned long long inode;
    int n = std::sscanf(line, "%*d: %31s %31s %31s %ld %x:%x:%llu", kind, mode,
                        access, &pid, &maj, &min, &inode);
    if (n != 7 || std::strcmp(kind, "FLOCK") != 0) continue;
    if (maj == major(dev) && min == minor(dev) &&
        inode == (unsigned long long)ino)
      found = pid;
  }
  std::fclose(fp);
  return found;
}
