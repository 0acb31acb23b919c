// Structure indices of a map: densities, concept types, complexity and
// hierarchy, and the tables valix -s prints.
#ifndef VALIX_INDICES_H
#define VALIX_INDICES_H

#include <cstdio>
#include <vector>

#include "concepts.h"
#include "maprec.h"

/*
 * The weighted degrees leave the diagonal out: od[a] is the sum of |cell|
 * over the row of position a without cell[a][a], id[a] the same over its
 * column.  Positions run 1..N; index 0 of each vector is unused.
 */
struct indices {
  int n = 0;              // N
  int c = 0;              // non-zero cells off the diagonal
  int loops = 0;          // non-zero cells on the diagonal
  double density = 0;     // C / (N(N-1))
  double dloops = 0;      // (C + loops) / N^2
  double cn = 0;          // C / N
  int transmitters = 0;   // od > 0, id = 0
  int receivers = 0;      // id > 0, od = 0
  int ordinary = 0;       // both > 0
  int isolated = 0;       // both 0
  double complexity = 0;  // receivers / transmitters
  double hierarchy = 0;   // 12/((N-1)N(N+1)) * sum (od - mean od)^2
  std::vector<double> in, out;
  std::vector<char> type;  // 'T', 'R', 'O' or 'I'
};

/* The indices of a map of any size >= 1 (a ratio whose divisor is 0 is
 * NaN, a positive count over 0 is infinite), with every cell divided by
 * scale (the scale's largest influence, so that maps coded on -3..3 and on
 * -1..1 give the same weighted degrees and hierarchy).  The cells must be
 * finite. */
indices mapindices(const maprec* map, double scale = 1);

/* True when every cell is finite; otherwise *row and *col (one-based
 * positions) name the first cell that is not, row by row. */
bool finitecells(const maprec* map, int* row, int* col);

/* v with "%.4f", NaN as "nan" and an infinity as "inf" or "-inf", so that
 * no sign of a NaN ever shows. */
void putnum(FILE* fp, double v);

/* The header line of the index table. */
void indexheader(FILE* fp);

/* One row of the index table, for map. */
void indexrow(FILE* fp, const maprec* map, const indices& ix);

/* The per-concept table of map: its header, then one line per position.
 * names (null: no names) gives the names of the concept numbers. */
void concepttable(FILE* fp, const maprec* map, const indices& ix,
                  const concepts* names);

/* valix -s for one map read from file: refuses a map with a cell that is
 * not finite (the file and cell named, st_baddata); otherwise writes the
 * header when asked, the map's row and, when verbose, its concept table,
 * all from the cells divided by scale. */
void indexreport(FILE* fp, const char* file, const maprec* map, bool header,
                 bool verbose, const concepts* names, double scale = 1);

#endif
