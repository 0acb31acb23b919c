// The scale of the influences: decimal option values such as the scale's
// largest influence, and the maps whose influences lie beyond it.
#ifndef LIB_SCALE_H
#define LIB_SCALE_H

#include "maprec.h"

/* The value of a decimal number argument: true when s is a finite decimal
 * (sign, digits, point, exponent; no blanks, no hexadecimal, no inf or
 * nan) that strtod consumes whole; -0 gives 0. */
bool decimalarg(const char* s, double* v);

/* The value of option -opt's argument, a finite decimal number; anything
 * else says so, naming the option and the text, and ends the tool with
 * st_usage. */
double numberopt(const char* prog, char opt, const char* arg);

/* The same for a value that must be greater than 0. */
double positiveopt(const char* prog, char opt, const char* arg);

/* The influence of map with the largest absolute value above limit (with
 * its sign), or 0 when every finite cell lies within -limit..limit.  The
 * tools that take a scale warn with it, so that a typo of 33 for 3 is
 * seen before its numbers are read. */
double beyondscale(const maprec* map, double limit);

#endif
