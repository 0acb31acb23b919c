// The files of an interview: reading the recovery file back, opening and
// closing the map file.
#ifndef POLLIX_PXREC_H
#define POLLIX_PXREC_H

#include <cstdio>
#include <string>
#include <sys/stat.h>

enum readresult {
  read_ok,
  read_failed,    // a read failed (errno says why)
  read_toolarge,  // more than the limit
  read_signal,    // an ending signal came (caught() says which)
};

/* Reads all of fd (at most limit bytes) into *text, waiting for its input
 * as the answers are waited for, so that an ending signal is noticed
 * however slowly (or endlessly) the input comes. */
readresult readbounded(int fd, size_t limit, std::string* text);

/* True when a and b are the same file. */
bool samefile(const struct stat& a, const struct stat& b);

/*
 * Opens the map file name for writing.  The file is compared with the
 * recovery file recname (fstat after opening, before anything is written or
 * emptied): a map written there would be replaced by the next save, so a
 * match is refused (null, *isrec true), and a recovery file that the open
 * created (through a dangling link) is removed again.  Otherwise the file
 * is emptied.  Null with *isrec false when it cannot be opened.
 */
FILE* openout(const char* name, const char* recname, bool* isrec);

/* Flushes, syncs to disk and closes fp, checking each: false when any
 * failed (the stream is closed either way). */
bool closeout(FILE* fp);

#endif
