// The pair loop of list mode: every pair of the list in the defined order,
// on one thread or several, the whole of it or one part.
#ifndef MAPGAP_PAIRS_H
#define MAPGAP_PAIRS_H

#include <string>

#include "distratio.h"
#include "frame.h"
#include "onthreads.h"
#include "testknobs.h"

/* How the pair loop runs (-j and -P). */
struct pairopts {
  int threads = 1;  // threads that compute pairs; 1: all on the calling one
  int part = 1;     // this run computes part `part` of `parts`
  int parts = 1;
};

/* -P's argument "K/N" (decimal numbers, 1 <= K <= N): true with *part and
 * *parts set; false, leaving them, for anything else. */
bool readpart(const char* arg, int* part, int* parts);

/*
 * The rows of part `part` of `parts` for a list of n maps: row i (0-based)
 * holds the pairs (i, i+1) .. (i, n-1).  Part k takes the rows from *from
 * up to but not including *to; the parts follow each other, cover rows 0 ..
 * n-2 and hold about as many pairs each (a part may be empty).
 */
void partrows(long n, int part, int parts, long* from, long* to);

/* The map openings the rows of that part would make without a cache: one
 * for the first map of each row and one for each pair; for the whole list
 * (n + 2)(n - 1) / 2. */
long long possibleopens(long n, int part, int parts);

/*
 * The warning of a map that holds an influence beyond the scale of -B
 * (par->beta) in a cell the distance ratio reads (every cell, the diagonal
 * only when par->alpha compares it): its distances to other maps may then
 * exceed 1.  One line, naming the map's id and its largest such value, is
 * appended to out; nothing when the map keeps to the scale.
 */
void scaletext(std::string* out, const maprec* m, const drparams* par);

/* The DR line of a pair, "DR(%s, %s) = %.4f\n", appended to out. */
void drtext(std::string* out, const char* id1, const char* id2, float r);

/* "%.4f" of r written at p (room for 64 bytes); gives the end. */
char* drnumber(char* p, float r);

/*
 * The pair loop over the list nm for the rows of o's part, printing the DR
 * lines on standard output and the diagnostics of the distance ratio on
 * standard error, as one thread in list order would.  Maps come from the
 * cache, which must have been made.  When the cache holds every map that
 * the rows need, the pairs after the first row are computed in blocks, on
 * o.threads threads, with the same output byte for byte.  The result is
 * the number of entries of the part's rows that could not be read, each
 * counted once however often a pair asked for it; every such entry is
 * asked for at least once.
 */
int pairloop(const namelist& nm, const drparams* par, const pairopts& o);

/* The test knobs of the pair loop (testonly.pairsinorder, .pairgeom,
 * .pairblockruns) are in testknobs.h. */

#endif
