// The distance lines that mapgap prints, "DR(a, b) = 0.1234", read record by
// record: the reader of one record, the loop over a whole input that hands
// the names of the first row and every distance to a sink, and the map
// count that the number of distances gives.
#ifndef LIB_DRREAD_H
#define LIB_DRREAD_H

#include <cstdio>
#include <string>

#include "scan.h"

/* The longest token a record buffer holds. */
const int tokenmax = 47;

/*
 * The buffers of one distance line.  They start empty and are not cleared
 * between records: a field that a record does not supply keeps what the
 * previous record left in it.  The number is kept twice: temp_f as strtof
 * gives it (what "%f" reads, tabulo's value), value as strtod gives it for
 * the same text (not (double)temp_f, and not always (double) of it either:
 * the nearest float to the nearest double can differ from the nearest float).
 */
struct drrec {
  char name1[tokenmax + 1];
  char name2[tokenmax + 1];
  float temp_f;
  double value;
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
  /* The first record whose name went to name() cut at a NUL byte it holds
   * (the name given is what comes before it), or 0. */
  long long nulname = 0;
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

/* "Memory error at line %lld" for input line n, and the end (status 5):
 * what a sink says when it cannot keep a record. */
[[noreturn]] void drnomem(long long n);

/* The first record of a run whose value cannot be clustered or tested
 * (not a finite number >= 0), kept while the records are read so that the
 * refusal can name it once the whole input has been checked. */
struct badvalue {
  bool found = false;
  std::string name1, name2;
  double value = 0;
  long long line = 0;
  /* Keeps r (input line n) when it is the first such record. */
  void check(const drrec& r, long long n);
  /* When one was found: "Error: distance between %s and %s on input line
   * %lld is %.4f, not a finite number >= 0", and the end (status 6). */
  void refuse() const;
};

#endif
