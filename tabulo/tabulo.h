// tabulo: the distance lines that mapgap prints for a list of maps, laid
// out as a table of maps.
#ifndef TABULO_TABULO_H
#define TABULO_TABULO_H

#include <cstddef>
#include <cstdio>

#include "scan.h"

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

/* The longest token a record buffer holds. */
const int tokenmax = 47;

/*
 * The buffers of one distance line.  They start empty and are not cleared
 * between records: a field that a record does not supply keeps what the
 * previous record left in it.
 */
struct drrec {
  char name1[tokenmax + 1];
  char name2[tokenmax + 1];
  float temp_f;
};

/*
 * Reads one record: "DR(" at the current position, then two tokens (each
 * after optional white space), optional white space and "=", then a
 * number as "%f" reads it, then all white space that follows.  Returns the
 * number of fields stored (0 to 3), or EOF when the input ends before the
 * first token was stored.  A token longer than tokenmax characters is
 * refused: its buffer keeps its first tokenmax characters, the token does
 * not count as stored, and the read stops there.
 */
int readdr(scanner& in, drrec* r);

/*
 * Where the record loop hands what it reads: name() the map names of the
 * first row of pairs, in order, and dist() every record, in input order.
 * secondname and thirdname are the copies of the second names of records 1
 * and 2 that end the collecting of names.
 */
struct drsink {
  char* secondname = nullptr;
  char* thirdname = nullptr;
  virtual ~drsink();
  virtual void name(const char* name, long long n) = 0;
  virtual void dist(const drrec& r, long long n) = 0;
};

/* Reads records from in to the end of input, refusing a malformed one
 * (status 6) and a failed read (status 2); returns the number of records. */
long long readrecords(FILE* in, drsink& s);

/* The number of maps m with m(m-1)/2 == n distances; refuses any other
 * count (status 6). */
long long countmaps(long long n);

/* Writes v (widened to double) as "%7.4f" writes it, into out, which has
 * room for cellmax bytes; returns the length, without a terminator. */
const size_t cellmax = 64;
size_t cellfmt(char* out, float v);

/* Allocator for the distance list, the name list and the table (malloc;
 * tests replace it to make an allocation fail). */
extern void* (*tabmalloc)(size_t);

/* Reads the records from in and writes the count line, the names line and
 * the table on out, as the settings ask; returns 0 or ends through
 * leave(). */
int tabulate(FILE* in, FILE* out);

/* The whole command; returns its exit status or ends through leave(). */
int tabulo(int argc, char** argv);

#endif
