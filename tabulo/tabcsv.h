// The distance table as CSV, for a spreadsheet or a statistics package.
#ifndef TABULO_TABCSV_H
#define TABULO_TABCSV_H

#include <cstdio>
#include <string>
#include <vector>

/* The value mapgap writes for a pair with nothing to compare. */
const float nodistance = -1.0f;

/*
 * Writes the full symmetric table of m maps as CSV: a header row of the
 * empty corner "" and the m labels, then one row per map, its label and
 * its m distances as "%.4f", the diagonal 0.0000.  A pair without a
 * distance (nodistance) gets an empty cell, which R and pandas read as
 * missing, where -1 would pass for a distance.  rows holds the strict
 * upper triangle (rows[i - 1][j - i - 1] is the distance of maps i < j).
 * A label missing from labels (fewer names than maps) is written empty.
 * Returns the number of pairs without a distance.
 */
long long csvtable(FILE* out, const std::vector<const char*>& labels,
                   float* const* rows, long long m);

#endif
