// The interview: asks a respondent for the nodes of a causal map and the
// influence of every node on every other, and writes the map.
#ifndef POLLIX_POLLIX_H
#define POLLIX_POLLIX_H

#include <string>
#include <vector>

#include "defaults.h"
#include "maprec.h"

/* The cell value of a question not yet answered. */
const float unanswered = -99;

/* The node texts of an interview, [1..n] (entry 0 unused), each owned. */
typedef std::vector<cstr> nodetexts;

/* The fixed name of the recovery file. */
extern const char* const recname;

/* A new map of n nodes: 0 on the diagonal, unanswered elsewhere, no id.
 * Null (after entry 28) when n is outside 1..300. */
maprec* allocmap(int n);

/* Asks the pairs from index k0 on; texts[1..size] are the node texts.
 * Returns when every pair is answered; a quit or the end of standard input
 * ends the tool. */
void querymap(maprec* map, int k0, const nodetexts& texts);

/* Writes the map and the resume line for pair index k to the recovery
 * file, through a temporary file renamed over it.  False (after entry 30)
 * when the state could not be saved. */
bool savestate(maprec* map, int k);

/* The same save without a word: the one after every finished pair.  False
 * when the state could not be saved. */
bool writestate(maprec* map, int k);

/* The decimal form of a positive v in buf (room for 12 bytes). */
char* itostr(char* buf, int v);

/* The label of node position i of n (A..Z, or A1..Z1, A2, ... beyond 26)
 * in buf (room for 16 bytes). */
char* nodelabel(char* buf, int i, int n);

/* True when id can be written in a map file and read back: one word of 1
 * to 32 characters without white space. */
bool goodid(const std::string& id);

/* The whole command; returns its exit status or ends through leave(). */
int pollix(int argc, char** argv);

#endif
