// The degree report.
#ifndef VALIX_VALIX_H
#define VALIX_VALIX_H

#include <cstdio>

#include "concepts.h"
#include "maprec.h"

/* Writes the in-degree and out-degree blocks of one map; with names, each
 * line of a concept that they name ends with two blanks and its name. */
void degrees(FILE* fp, const maprec* map, const concepts* names = nullptr);

/* The whole command; returns its exit status or ends through leave(). */
int valix(int argc, char** argv);

#endif
