// The pair kernel: the distance ratio of two maps that were packed once
// each, for runs that compare every map with many others.
#ifndef MAPGAP_DRKERNEL_H
#define MAPGAP_DRKERNEL_H

#include <memory>
#include <string>

#include "distratio.h"

/*
 * A map packed for the kernel under one parameter record: its cells as
 * bytes in the order of the node numbers (row and column v belong to node
 * number v; nodes the map does not hold have zero rows and columns), a mask
 * and a bitmap of the nodes it holds, and its count of non-zero cells.  A
 * repeated node is packed from its last place, as the distance ratio reads
 * it.  Only maps whose compared cells are all whole numbers in -64..63 and
 * whose node numbers are at most drkernmax are packed.
 */
struct drpacked;

struct drpackedfree {
  void operator()(drpacked* p) const;
};
typedef std::unique_ptr<drpacked, drpackedfree> drpackptr;

/* The largest node number the kernel packs. */
const int drkernmax = 4096;

/* m packed for par, or null when m cannot take the kernel (see drpacked;
 * also when the processor lacks the vector instructions).  The packing
 * depends on par->alpha only. */
drpackptr drpack(const maprec* m, const drparams* par);

/*
 * p with its columns moved from node numbers to places in a run's pool of
 * node numbers: place[v] (ascending with v, 1 for the smallest, defined for
 * every node p holds) is node v's column, nodeof[c] the node of column c,
 * which the diagnostics print.  A run whose maps use a few numbers spread
 * over many gets rows as short as its pool, not its largest number.  Only
 * pairs of maps remapped with the same tables take the kernel together;
 * the tables must outlive the records.  Null when p is remapped already or
 * memory fails (p serves as it was).  drunpack does not take the result.
 */
drpackptr drremap(const drpacked* p, const int* place, const int* nodeof);

/*
 * The distance ratio of a against b, bit for bit what dist_ratio gives,
 * with the diagnostics appended to *diag (or written on standard error when
 * diag is null).  pa and pb are a and b packed for par, or null; when
 * either is null, or the packed sum could round differently from the
 * defined order, the call takes dist_ratio's own way.  Reads nothing but
 * its arguments and the debug level, so calls may run on several threads
 * at once.
 */
float drpair(const maprec* a, const drpacked* pa, const maprec* b,
             const drpacked* pb, const drparams* par, std::string* diag);

/*
 * Whether drpairs serves the pairs of a run under par: no diagnostics, a
 * gamma and delta that every pair of maps for which drkernelalways holds
 * takes the kernel with, and a denominator that 64 bits hold.
 */
bool drpairsfit(const drparams* par);

/*
 * The distance ratios of pa against pb[0..count-1] into out, bit for bit
 * what drpair gives, for a run where drpairsfit(par) holds and every map
 * was packed for par, with drkernelalways true and the same layout (all
 * remapped with the same tables, or none): none of the checks drpair makes
 * for each pair.  fetch asks for the rows of each pb before they are read
 * (worth it when they are not in the caches yet: a first pass over them);
 * rows too many for the first level of cache are asked for anyway.
 */
void drpairs(const drpacked* pa, const drpacked* const* pb, long count,
             const drparams* par, bool fetch, float* out);

/*
 * The number of distinct nodes of a packed map, and whether every pair of
 * two maps packed under par takes the kernel (none can fall back to
 * dist_ratio, which reads the cells of the map records): when the map has
 * at most 360 nodes (so no pair's total can pass 2^24) and par's delta is
 * one the kernel takes.
 */
int drpackednodes(const drpacked* p);
bool drkernelalways(const drpacked* p, const drparams* par);

/*
 * Gives m, packed as p, back a matrix of cells that dist_ratio reads as it
 * read the map's own: the cells between the nodes at their last places, as
 * packed (the diagonal as 0 when alpha left it out, since nothing reads it
 * then), and 0 elsewhere.  For a map whose matrix was released to save
 * memory while the packed form served.
 */
void drunpack(const drpacked* p, maprec* m);

/* Asks for the parts of p that a pair reads first to be brought into the
 * processor's caches (a loop calls it for the next pair's map). */
void drprefetch(const drpacked* p);

/* The number of pairs the kernel summed itself on this thread (for the
 * tests, which show which way a data set takes). */
long drkernelcalls();

#endif
