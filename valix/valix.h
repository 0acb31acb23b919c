// The degree report.
#ifndef VALIX_VALIX_H
#define VALIX_VALIX_H

#include <cstdio>

#include "maprec.h"

/* Writes the in-degree and out-degree blocks of one map. */
void degrees(FILE* fp, maprec* map);

/* The whole command; returns its exit status or ends through leave(). */
int valix(int argc, char** argv);

#endif
