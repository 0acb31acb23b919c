// The map forms known by name (-i WORD, -o WORD): the file formats that
// other causal-map and fuzzy-cognitive-map tools exchange.
#ifndef MORFO_FORMS_H
#define MORFO_FORMS_H

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "concepts.h"
#include "maprec.h"

/*
 * How the labels of the word forms become concept numbers: a whole number
 * is that number; any other label is a name of the -N file, matched as
 * foldname() matches names (letter case and blanks aside); with -W a label
 * that is no name takes the next free number, the same label the same
 * number in every input of the run.
 */
struct labelling {
  concepts names;     // the -N file's names, and with grow those given here
  bool grow = false;  // -W
  std::map<std::string, std::vector<int>> folded;  // foldname -> numbers
  std::set<int> wholes;  // numbers met as whole-number labels
  std::set<int> given;   // numbers given to new labels in this run
  int next = 1;          // the search for a free number goes on from here
};

/* The labelling of a concept file (the -N names, or none when names is
 * null), growing with -W when grow is set. */
labelling makelabelling(const concepts* names, bool grow);

/*
 * The number of the concept a label that is no whole number names: an
 * exact name first, else the one name it matches by foldname(), else with
 * grow (when l->grow) a new number.  0 when there is none; *why then says
 * what went wrong when it is no plain missing name (a label that matches
 * two names, no number free, a label a concept file cannot hold).
 */
int findlabel(labelling* l, const std::string& label, bool grow,
              std::string* why);

/* Writes the names of l to path as a concept file, replacing it whole; a
 * file that cannot be written says so with the system's reason and ends
 * the tool with st_open. */
void writelabels(const labelling& l, const char* path);

/*
 * A reader takes a whole file (a word form may hold several maps in one
 * file) and appends its maps to out; labels turns its labels into concept
 * numbers, or is null when there is neither -N nor -W.
 * A malformed file prints one message naming the file (and line) and ends
 * the tool through leave().
 *
 * A writer writes one map on fp; first is true for the first map written
 * on that stream (a form with a header writes it only then).
 */
typedef void (*formreader)(const char* path, labelling* labels,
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
 * other text as findlabel() finds it.  A number outside 1..Maxc ends the
 * tool with st_badnode; a name without -N or -W, or one the file lacks,
 * with st_baddata; each after a message naming the file, line and label.
 */
int labelnumber(const std::string& label, labelling* labels, const char* path,
                long line, int cell);

/* Ends the tool with a message and st_baddata when map has a node number
 * twice (a form that labels concepts cannot hold such a map), or a cell
 * that is not a finite number (the word forms' readers refuse nan and
 * inf). */
void checkwritable(const maprec* map, const char* form);

void readcsv(const char* path, labelling* labels, std::vector<mapptr>* out);
void writecsv(FILE* fp, const maprec* map, const concepts* names, bool first);
void readedges(const char* path, labelling* labels, std::vector<mapptr>* out);
void writeedges(FILE* fp, const maprec* map, const concepts* names, bool first);
void readmmp(const char* path, labelling* labels, std::vector<mapptr>* out);
void writemmp(FILE* fp, const maprec* map, const concepts* names, bool first);
/* Ends the tool with a message and st_usage: one file of the form (mmp,
 * dot) holds one map, and more than one was to be written on one stream. */
[[noreturn]] void onemapfile(const char* form);
/* Null when the mmp form is built in; else the message that says it is
 * not (the build found no pugixml), for a run that asks for it. */
extern const char* const mmpmissing;
void writedot(FILE* fp, const maprec* map, const concepts* names, bool first);
/* A weight with the fewest decimals that give the same float back ("1",
 * "0.62", "-0.25"), as the pictures label it. */
std::string shortweight(float v);

#endif
