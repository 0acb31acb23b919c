// tabulo: the distance lines that mapgap prints for a list of maps, laid
// out as a table of maps.
#ifndef TABULO_TABULO_H
#define TABULO_TABULO_H

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "drread.h"
#include "testknobs.h"

/* Settings, set by the options.  Exactly one of lowleft, upright and full
 * is on. */
extern bool lowleft;
extern bool upright;
extern bool full;
extern bool diagzero;
extern bool nameflg;
extern bool countflg;
/* The full table as CSV, and nothing else on standard output. */
extern bool csvflg;

/* Writes v (widened to double) as "%7.4f" writes it, into out, which has
 * room for cellmax bytes; returns the length, without a terminator. */
const size_t cellmax = 64;
size_t cellfmt(char* out, float v);

/* Output of the table rows through a block buffer of 64 KiB: each cell is
 * formatted in place, with no call into stdio per cell. */
struct rowout {
  FILE* fp;
  char buf[1 << 16];
  size_t len = 0;
  explicit rowout(FILE* f) : fp(f) {}
  rowout(const rowout&) = delete;
  rowout& operator=(const rowout&) = delete;
  /* Room for n more bytes. */
  void room(size_t n = cellmax) {
    if (len > sizeof buf - n) flush();
  }
  void flush() {
    std::fwrite(buf, 1, len, fp);
    len = 0;
  }
  void cell(float v) {
    room();
    len += cellfmt(buf + len, v);
  }
  void blank() {
    room();
    std::memcpy(buf + len, "       ", 7);
    len += 7;
  }
  void endrow() {
    room();
    buf[len++] = '\n';
  }
};

/* Reads the records from in and writes the count line, the names line and
 * the table on out, as the settings ask; returns 0 or ends through
 * leave(). */
int tabulate(FILE* in, FILE* out);

/* The whole command; returns its exit status or ends through leave(). */
int tabulo(int argc, char** argv);

#endif
