// The inner loop of the permutation tests, in plain C++ and in AVX2.
#include "sweep.h"

#include <cstring>
#include <immintrin.h>

#include "cpu.h"

// Each of the four passes over the row handles one permutation, and lane k of s and r stands for
// element k of a vector register. With rr null, rs[q] is still written, as 0.
void rowsums_scalar(const double* dr, const double* rr,
                    const uint8_t* const lab[4], const uint8_t a[4], int len,
                    double sq[4], double rs[4]) {
  // Rounds len down to a multiple of 4: len 11 gives body 8, and elements 8, 9 and 10 go to the
  // tail loop.
  int body = len & ~3;
  for (int q = 0; q < 4; q++) {
    const uint8_t* l = lab[q];
    double s[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
    for (int j = 0; j < body; j += 4)
      for (int k = 0; k < 4; k++)
        if (l[j + k] == a[q]) {
          s[k] += dr[j + k] * dr[j + k];
          if (rr) r[k] += rr[j + k];
        }
    for (int j = body; j < len; j++)
      if (l[j] == a[q]) {
        s[0] += dr[j] * dr[j];
        if (rr) r[0] += rr[j];
      }
    // Floating-point addition is not associative, so this grouping has to stay the same as in
    // rowsums_avx2.
    sq[q] = (s[0] + s[1]) + (s[2] + s[3]);
    rs[q] = (r[0] + r[1]) + (r[2] + r[3]);
  }
}

namespace {

// Widens four label bytes to 64 bits each, so that the comparison yields one all-ones or all-zeros
// mask per double.
__attribute__((target("avx2"))) inline __m256d maskof(const uint8_t* l,
                                                      __m256i a) {
  int32_t four;
  // Reads exactly four bytes at any alignment; the callers' j < body keeps them inside the row.
  std::memcpy(&four, l, 4);
  __m256i v = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(v, a));
}

}  // namespace

__attribute__((target("avx2"))) void rowsums_avx2(const double* dr,
                                                  const double* rr,
                                                  const uint8_t* const lab[4],
                                                  const uint8_t a[4], int len,
                                                  double sq[4], double rs[4]) {
  int body = len & ~3;
  __m256i a0 = _mm256_set1_epi64x(a[0]), a1 = _mm256_set1_epi64x(a[1]),
          a2 = _mm256_set1_epi64x(a[2]), a3 = _mm256_set1_epi64x(a[3]);
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  __m256d r0 = s0, r1 = s0, r2 = s0, r3 = s0;
  if (rr) {
    for (int j = 0; j < body; j += 4) {
      __m256d d = _mm256_loadu_pd(dr + j);
      // Multiplication and addition stay separate steps, each rounded as in the scalar loop; a
      // fused multiply-add would round once and could change the last bits.
      __m256d d2 = _mm256_mul_pd(d, d);
      __m256d rk = _mm256_loadu_pd(rr + j);
      __m256d m0 = maskof(lab[0] + j, a0), m1 = maskof(lab[1] + j, a1),
              m2 = maskof(lab[2] + j, a2), m3 = maskof(lab[3] + j, a3);
      // The mask keeps d2 where the label matches and gives +0.0 elsewhere, which leaves that
      // lane's sum as it was.
      s0 = _mm256_add_pd(s0, _mm256_and_pd(m0, d2));
      r0 = _mm256_add_pd(r0, _mm256_and_pd(m0, rk));
      s1 = _mm256_add_pd(s1, _mm256_and_pd(m1, d2));
      r1 = _mm256_add_pd(r1, _mm256_and_pd(m1, rk));
      s2 = _mm256_add_pd(s2, _mm256_and_pd(m2, d2));
      r2 = _mm256_add_pd(r2, _mm256_and_pd(m2, rk));
      s3 = _mm256_add_pd(s3, _mm256_and_pd(m3, d2));
      r3 = _mm256_add_pd(r3, _mm256_and_pd(m3, rk));
    }
  } else {
    // Without ranks r0 to r3 stay zero, so the common ending below writes 0 to rs.
    for (int j = 0; j < body; j += 4) {
      __m256d d = _mm256_loadu_pd(dr + j);
      __m256d d2 = _mm256_mul_pd(d, d);
      s0 = _mm256_add_pd(s0, _mm256_and_pd(maskof(lab[0] + j, a0), d2));
      s1 = _mm256_add_pd(s1, _mm256_and_pd(maskof(lab[1] + j, a1), d2));
      s2 = _mm256_add_pd(s2, _mm256_and_pd(maskof(lab[2] + j, a2), d2));
      s3 = _mm256_add_pd(s3, _mm256_and_pd(maskof(lab[3] + j, a3), d2));
    }
  }
  __m256d sv[4] = {s0, s1, s2, s3}, rv[4] = {r0, r1, r2, r3};
  for (int q = 0; q < 4; q++) {
    alignas(32) double s[4], r[4];
    // The aligned store needs the 32-byte alignment of s and r.
    _mm256_store_pd(s, sv[q]);
    _mm256_store_pd(r, rv[q]);
    for (int j = body; j < len; j++)
      if (lab[q][j] == a[q]) {
        s[0] += dr[j] * dr[j];
        if (rr) r[0] += rr[j];
      }
    sq[q] = (s[0] + s[1]) + (s[2] + s[3]);
    rs[q] = (r[0] + r[1]) + (r[2] + r[3]);
  }
}

void rowsums(const double* dr, const double* rr, const uint8_t* const lab[4],
             const uint8_t a[4], int len, double sq[4], double rs[4]) {
  if (useavx2())
    rowsums_avx2(dr, rr, lab, a, len, sq, rs);
  else
    rowsums_scalar(dr, rr, lab, a, len, sq, rs);
}
