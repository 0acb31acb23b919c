// Decimal option values and the influences beyond a scale.
#include "scale.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame.h"

bool decimalarg(const char* s, double* v) {
  if (!*s) return false;
  for (const char* c = s; *c; c++)
    if (!std::strchr("0123456789+-.eE", *c)) return false;
  errno = 0;
  char* end;
  double d = std::strtod(s, &end);
  if (end == s || *end || !std::isfinite(d)) return false;
  *v = d == 0 ? 0.0 : d;  // -0 is 0, printed without a sign
  return true;
}

double numberopt(const char* prog, char opt, const char* arg) {
  double v;
  if (!decimalarg(arg, &v)) {
    std::fprintf(stderr, "%s: -%c: '%s' is not a finite decimal number\n", prog,
                 opt, arg);
    leave(st_usage);
  }
  return v;
}

double positiveopt(const char* prog, char opt, const char* arg) {
  double v = numberopt(prog, opt, arg);
  if (!(v > 0)) {
    std::fprintf(stderr, "%s: -%c must be greater than 0, not %s\n", prog, opt,
                 arg);
    leave(st_usage);
  }
  return v;
}

/* Four floats side by side (GCC's and Clang's vector extension), and the
 * same bits seen as integers, to clear their signs. */
typedef float four __attribute__((vector_size(16)));
typedef int fourbits __attribute__((vector_size(16)));

/* The largest |cell| of a row of n, without branches: eight maxima side by
 * side (a NaN never wins a comparison, so it is passed over). */
static float rowmost(const float* row, int n) {
  four m0 = {0, 0, 0, 0}, m1 = m0;
  const fourbits sign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    fourbits x, y;
    std::memcpy(&x, row + j, sizeof x);
    std::memcpy(&y, row + j + 4, sizeof y);
    x &= sign;
    y &= sign;
    four a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    m0 = a > m0 ? a : m0;
    m1 = b > m1 ? b : m1;
  }
  float most = 0;
  for (int k = 0; k < 4; k++) {
    most = m0[k] > most ? m0[k] : most;
    most = m1[k] > most ? m1[k] : most;
  }
  for (; j < n; j++) {
    float a = std::fabs(row[j]);
    most = a > most ? a : most;
  }
  return most;
}

double beyondscale(const maprec* map, double limit) {
  /* First the largest size of all; the cells are looked at one by one
   * only when some lies beyond. */
  float most = 0;
  for (int i = 1; i <= map->size; i++) {
    float m = rowmost(map->cell.row(i), map->size);
    most = m > most ? m : most;
  }
  if (!((double)most > limit)) return 0;
  double worst = 0;
  for (int i = 1; i <= map->size; i++) {
    const float* row = map->cell.row(i);
    for (int j = 0; j < map->size; j++) {
      double v = row[j];
      /* A cell that is not finite is the business of the tool's own check
       * (valix -s and simulo refuse it). */
      if (std::isfinite(v) && std::fabs(v) > limit &&
          std::fabs(v) > std::fabs(worst))
        worst = v;
    }
  }
  return worst;
}
