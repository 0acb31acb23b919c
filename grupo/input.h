// grupo's inputs: the distance lines and the respondents' table.
#ifndef GRUPO_INPUT_H
#define GRUPO_INPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "stats.h"

/* The maps of the distance lines and their table. */
struct distinput {
  std::vector<std::string> ids;
  trimat t;
};

/* Reads the distance lines from fp (name: the file or standard input, for
 * the messages) by the table reader's rules; refuses
 * what cannot be tested (no lines, ids not given for every map, an id
 * given twice, a distance that is not a finite number >= 0), status 6. */
distinput readdists(FILE* fp, const char* name);

/* The respondents: the group of every map (names sorted) and the numeric
 * columns asked for, one value a map. */
struct respondents {
  grouping g;
  std::vector<std::string> groupname;
  std::vector<std::string> colname;      // the -M columns
  std::vector<std::vector<double>> col;  // col[c][map]
};

/*
 * Reads the table of the file path (its text in text) for the maps ids:
 * the group from the column named groupcol (null: the second column), the
 * columns of numcols.  Refuses, with status 6, a map without a row, an id
 * with two rows, an empty group cell, a missing column, fewer than 2
 * groups, no group of 2 maps, and a -M cell that is not a finite number;
 * warns once about rows of ids that are not maps of the distances.
 */
respondents readgroups(const char* path, const std::string& text,
                       const std::vector<std::string>& ids,
                       const char* groupcol,
                       const std::vector<std::string>& numcols);

#endif
