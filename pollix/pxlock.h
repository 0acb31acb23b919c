// One interview per folder: both would save to the same recovery file.
#ifndef POLLIX_PXLOCK_H
#define POLLIX_PXLOCK_H

#include <sys/types.h>

/*
 * The lock is an advisory lock (flock) on the folder itself, not a lock
 * file: it needs nothing to be created, so it works in a folder where
 * nothing can be written, and it dies with the process, so a crashed
 * interview never blocks the next one.  Who holds it is read from the
 * kernel's table of locks, /proc/locks, which lists the process id of every
 * flock with the device and inode of its file.
 */

/* Holds the lock of a folder for its lifetime. */
struct folderlock {
  int fd = -1;
  folderlock() = default;
  ~folderlock();
  folderlock(const folderlock&) = delete;
  folderlock& operator=(const folderlock&) = delete;
};

enum lockresult {
  lock_taken,   // this process holds the lock now
  lock_busy,    // another open of the folder holds it (*holder: its pid, or 0)
  lock_failed,  // the folder cannot be locked at all (errno says why)
};

/* Takes the lock of folder dir without waiting. */
lockresult lockfolder(const char* dir, folderlock* lock, long* holder);

/* The process id that /proc/locks lists for an flock on the file of device
 * dev and inode ino; 0 when it lists none (or cannot be read). */
long lockholder(dev_t dev, ino_t ino);

#endif
