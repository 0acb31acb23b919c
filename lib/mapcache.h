// The map cache, and the settings that the tools share.
#ifndef LIB_MAPCACHE_H
#define LIB_MAPCACHE_H

#include <cstdio>
#include <vector>

#include "maprec.h"

/* Settings (process-wide, set from the options before any work starts). */
extern int debug;
extern int Maxf;
extern int Maxcache;
extern const char* const version;
void License(FILE* fp);

/* Slot states; the numbers are part of freemap's interface. */
enum { KEEP = 1, RELEASE = 2, EMPTY = 3, INUSE = 4 };

struct cacheslot {
  maprec* map;
  const char* fname;  // the caller's string; compared by identity
  int state;
};

/* One-based: cache[1..cachesize], the slots in their order (a hit moves
 * to the front); entry 0 is unused. */
extern std::vector<cacheslot*>& cache;
extern int cachesize;
extern int opencount;

/* The map in the file named file, read with the current reader; null when
 * the reader gives none.  A file that cannot be opened ends the tool with
 * "<prog>: Error reading file <file>. Exiting" and status st_open, and so
 * does a file whose reading fails; the reader's messages about a malformed
 * map are followed by the file's name (readnamed). */
maprec* uncachedmap(const char* prog, const char* file);

void makecache(int n);
maprec* getmap(const char* fname);
void freemap(maprec* map, int how);

#endif
