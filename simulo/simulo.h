// simulo: "what if" scenario runs on a causal map.
#ifndef SIMULO_SIMULO_H
#define SIMULO_SIMULO_H

#include <string>

/* The value of a decimal number argument: true when s is a finite decimal
 * (sign, digits, point, exponent; no blanks, no hexadecimal, no inf or
 * nan) that strtod consumes whole; -0 gives 0. */
bool decimalarg(const char* s, double* v);

/* The whole command; returns its exit status or ends through leave(). */
int simulo(int argc, char** argv);

#endif
