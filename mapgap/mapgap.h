// The distance-ratio command.
#ifndef MAPGAP_MAPGAP_H
#define MAPGAP_MAPGAP_H

#include "distratio.h"

/* -R r1:r2 as the format "%d:%d" reads it: a number that is not read keeps
 * the value it had. */
void readratio(const char* arg, int* r1, int* r2);

/* The whole command; returns its exit status or ends through leave(). */
int mapgap(int argc, char** argv);

#endif
