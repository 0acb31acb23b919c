// clusto: groups the maps by the distance lines that mapgap prints for a
// list, and draws the table ordered by the grouping.
#ifndef CLUSTO_CLUSTO_H
#define CLUSTO_CLUSTO_H

#include <cstdio>
#include <string>
#include <vector>

#include "cluster.h"

/* What the distance lines give: the map ids of the first row of pairs and
 * the table, each distance in double as strtod reads its text. */
struct drinput {
  std::vector<std::string> ids;
  std::vector<double> dist;
  long long m = 0;
};

/* Reads the distance lines from in by the table reader's rules and refuses
 * what cannot be clustered (no lines, ids not given for every map, a
 * distance that is not a finite number >= 0), status 6. */
drinput readinput(FILE* in);

/* The whole command; returns its exit status or ends through leave(). */
int clusto(int argc, char** argv);

#endif
