// The averaging command.
#ifndef BLENDO_BLENDO_H
#define BLENDO_BLENDO_H

#include "maprec.h"

/* Divides every cell of avr by the matching count of cnt (taken to the
 * nearest whole number); cells with count 0 are left as they are. */
void makeaver(maprec* avr, maprec* cnt);

/* The whole command; returns its exit status or ends through leave(). */
int blendo(int argc, char** argv);

#endif
