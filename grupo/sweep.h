// The inner loop of the permutation tests: for one row of the table and
// four permutations at once, the sums of d^2 and of the ranks over the
// pairs whose two maps share a label.
#ifndef GRUPO_SWEEP_H
#define GRUPO_SWEEP_H

#include <cstdint>

/*
 * For q = 0..3: sq[q] = sum of dr[j]^2 and (rr not null) rs[q] = sum of
 * rr[j] over j < len with lab[q][j] == a[q].  Each sum is taken in four
 * lanes (lane j mod 4, the last len mod 4 terms added to lane 0 in order)
 * joined as (l0 + l1) + (l2 + l3): the vector and the scalar loop give the
 * same bits, so a run prints the same numbers on every processor.
 */
void rowsums(const double* dr, const double* rr, const uint8_t* const lab[4],
             const uint8_t a[4], int len, double sq[4], double rs[4]);
void rowsums_scalar(const double* dr, const double* rr,
                    const uint8_t* const lab[4], const uint8_t a[4], int len,
                    double sq[4], double rs[4]);
/* The AVX2 loop; call only where useavx2() says so. */
void rowsums_avx2(const double* dr, const double* rr,
                  const uint8_t* const lab[4], const uint8_t a[4], int len,
                  double sq[4], double rs[4]);

#endif
