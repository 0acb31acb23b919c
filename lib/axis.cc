/*
 * Splits span / n into a power of ten and a factor, then rounds the factor.
 */
#include "axis.h"

#include <cmath>

double tickstep(double span, int n) {
  double raw = span / n;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / mag;
  return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * mag;
}
