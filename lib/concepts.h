// The concept file (-N FILE): the names of a study's numbered concepts.
#ifndef LIB_CONCEPTS_H
#define LIB_CONCEPTS_H

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "text.h"
#include "utf8.h"

/*
 * A concept file is plain UTF-8 text, one concept a line: a number, blanks
 * or TABs, then the name to the end of the line.  Blank lines and lines
 * whose first non-blank character is '#' are skipped.
 */
struct concepts {
  std::string file;                // the file the names were read from
  std::vector<std::string> names;  // names[n]: concept n's name, "" if unnamed
  std::map<std::string, int> numbers;  // name -> concept number
};

/* Reads the concept file at path, concept numbers 1..limit.  A file that
 * cannot be opened ends the tool with st_open; a malformed line prints a
 * message naming the file and line and ends with st_baddata. */
concepts readconcepts(const char* path, int limit);

/* The same for the text of the concept file at path, read by the caller. */
concepts parseconcepts(std::string text, const char* path, int limit);

/* The name of concept n, or nullptr when the file does not name it. */
const char* conceptname(const concepts& c, int n);

/* Writes name as a field of a TAB-separated table: each TAB in it (a name
 * runs to the end of its line) as a blank, so the columns stay. */
void putfield(FILE* fp, const char* name);

/* The number of the concept called name, or 0 when the file lacks it. */
int conceptnumber(const concepts& c, const std::string& name);

/* text made into a valid map id: every character that is not an ASCII
 * letter, digit, '.', '_' or '-' becomes '_', a leading '.' becomes '_',
 * and the result is cut to the id length limit.  *changed (when not null)
 * tells whether the text had to change. */
std::string safeid(const std::string& text, bool* changed);

/* base + ext, or when used holds that, the first of base-2 + ext, base-3 +
 * ext, ... that it lacks; base is cut where a suffix would take the name
 * past limit characters (0: no limit).  A second map of one id then gets a
 * name of its own, in an output folder or among the maps of one file. */
std::string freshname(const std::string& base, const std::string& ext,
                      size_t limit, const std::set<std::string>& used);

/* Whether s is a whole number (an optional sign, then decimal digits and
 * nothing else); its value, held at the int range, in *v when v is not
 * null.  A label or name that is a whole number means a concept number. */
bool wholenumber(const std::string& s, int* v);

#endif
