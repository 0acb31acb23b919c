// The interview: asks a respondent for the nodes of a causal map and the
// influence of every node on every other, and writes the map.
#ifndef POLLIX_POLLIX_H
#define POLLIX_POLLIX_H

#include <string>
#include <vector>

#include "defaults.h"
#include "engine.h"
#include "maprec.h"

/* A new map of n nodes: 0 on the diagonal, unanswered elsewhere, no id.
 * Null (after entry 28) when n is outside 1..300. */
maprec* allocmap(int n);

/* Asks the pairs of iv from its next pair on, with its node texts.
 * Returns when every pair is answered; a quit or the end of standard input
 * ends the tool. */
void querymap(interview* iv);

/* Writes the map and the resume line for pair index k to the recovery
 * file, through a temporary file renamed over it.  False (after entry 30)
 * when the state could not be saved. */
bool savestate(maprec* map, int k);

/* The same save without a word, which every other save goes through.
 * False (with the system's reason in *err, when err is given) when the
 * state could not be saved. */
bool quietsave(maprec* map, int k, int* err = nullptr);

/* The decimal form of a positive v in buf (room for 12 bytes). */
char* itostr(char* buf, int v);

/* The label of node position i of n (A..Z, or A1..Z1, A2, ... beyond 26)
 * in buf (room for 16 bytes). */
char* nodelabel(char* buf, int i, int n);

/* The usage text, on standard error: the terminal's options and the web
 * mode's. */
void pollixusage();

/* The whole command; returns its exit status or ends through leave(). */
int pollix(int argc, char** argv);

#endif
