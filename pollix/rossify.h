// Ross ordering of the pairs of n elements for a paired-comparison interview.
#ifndef POLLIX_ROSSIFY_H
#define POLLIX_ROSSIFY_H

#include <vector>

/* One pair of element numbers (1..n); the interview asks first for the
 * influence of first on second, then for the reverse. */
struct rosspair {
  unsigned char first;
  unsigned char second;
};

/* The largest number of elements rossify orders. */
const int rossmax = 181;

/*
 * The n(n-1)/2 pairs of 1..n in Ross order, indexed from 0.  For 2 <= n <=
 * 181; otherwise, or when memory fails, prints a message on standard error
 * and returns no pairs.
 */
std::vector<rosspair> rossify(int n);

#endif
