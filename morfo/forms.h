// The map forms known by name (-i WORD, -o WORD): the file formats that
// other causal-map and fuzzy-cognitive-map tools exchange.
#ifndef MORFO_FORMS_H
#define MORFO_FORMS_H

#include <cstdio>
#include <string>
#include <vector>

#include "concepts.h"
#include "maprec.h"

/*
 * A reader takes a whole file (a word form may hold several maps in one
 * file) and appends its maps to out; names is the -N concept file, or null.
 * A malformed file prints one message naming the file (and line) and ends
 * the tool through leave().
 *
 * A writer writes one map on fp; first is true for the first map written
 * on that stream (a form with a header writes it only then).
 */
typedef void (*formreader)(const char* path, const concepts* names,
                           std::vector<mapptr>* out);
typedef void (*formwriter)(FILE* fp, const maprec* map, const concepts* names,
                           bool first);

struct wordform {
  const char* name;  // the word given to -i / -o
  const char* ext;   // the file extension used with -O
  formreader read;   // null: the form is written only
  formwriter write;
};

/* The word forms, ended by an entry whose name is null. */
extern const wordform wordforms[];

/* The word form called name, or null. */
const wordform* findform(const char* name);

/* The map id made from a file's base name without its last extension, by
 * safeid(); prints one warning line on standard error when the name had to
 * change. */
std::string fileid(const char* path);

/* A new map of the given id and node numbers, every cell 0 (the caller
 * has checked 1 < N <= Maxc and that every node lies in 1..Maxc). */
mapptr newmap(const std::string& id, const std::vector<int>& nodes);

/* A weight as the word forms write it: a whole value as %d, any other as
 * %.3f; 0 as "0". */
std::string weighttext(float v);

/* A concept's label as the word forms write it: its name from names, or
 * its number when names is null or does not name it. */
std::string labeltext(int node, const concepts* names);

/*
 * The concept number of a label read from path at line (cell, when not 0,
 * is the cell's number in its row): a whole number is that number, any
 * other text a name of the -N file.  A number outside 1..Maxc ends the
 * tool with st_badnode; a name without a -N file, or one the file lacks,
 * with st_baddata; each after a message naming the file, line and label.
 */
int labelnumber(const std::string& label, const concepts* names,
                const char* path, long line, int cell);

/* Ends the tool with a message and st_baddata when map has a node number
 * twice (a form that labels concepts cannot hold such a map), or a cell
 * that is not a finite number (the word forms' readers refuse nan and
 * inf). */
void checkwritable(const maprec* map, const char* form);

void readcsv(const char* path, const concepts* names, std::vector<mapptr>* out);
void writecsv(FILE* fp, const maprec* map, const concepts* names, bool first);
void readedges(const char* path, const concepts* names,
               std::vector<mapptr>* out);
void writeedges(FILE* fp, const maprec* map, const concepts* names, bool first);
void readmmp(const char* path, const concepts* names, std::vector<mapptr>* out);
void writemmp(FILE* fp, const maprec* map, const concepts* names, bool first);
/* Ends the tool with a message and st_usage: one mmp document holds one
 * map, and more than one was to be written on one stream. */
[[noreturn]] void mmpmany();
void writedot(FILE* fp, const maprec* map, const concepts* names, bool first);

#endif
