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

double beyondscale(const maprec* map, double limit) {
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
