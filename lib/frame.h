// The command frame: banner, option fall-backs, list files, and the one way
// a tool ends early.
#ifndef LIB_FRAME_H
#define LIB_FRAME_H

#include <cstdio>
#include <string>
#include <vector>

#include "defaults.h"
#include "maprec.h"

/*
 * Ending a tool.  A failure prints its message and then calls leave() with
 * the exit status; leave() throws, and the tool's main (through runtool)
 * catches it and returns the status.  Nothing in the library calls exit(),
 * so a test or a fuzzer can call a tool's body and observe the status.
 */
/* The exit statuses, the same in every tool. */
enum status {
  st_ok = 0,        // normal end
  st_usage = 1,     // wrong command line (or no memory for a one-based array)
  st_open = 2,      // a file named by the user cannot be opened or used
  st_internal = 3,  // internal inconsistency
  st_badnode = 4,   // a node number out of range in a map file
  st_nomem = 5,     // memory exhausted
  st_baddata = 6,   // bad or missing input data
};

struct leaving {
  int status;
};
[[noreturn]] void leave(int status);

/* The whole of the file at path.  A file that cannot be opened says
 * "Can't open <what> <path>", one that cannot be read "Can't read <what>
 * <path>"; both end the tool with st_open. */
std::string readwhole(const char* path, const char* what);

/* Runs body(argc, argv), turning leave() into a return value, and flushes
 * standard output; a run that could not write all of its standard output,
 * or whose list file was cut (listcut), ends with status 2 instead of 0. */
int runtool(int (*body)(int, char**), int argc, char** argv);

/* Closes a stream when it goes out of scope, also when a failure unwinds
 * through the code that opened it. */
struct closer {
  FILE* fp;
  ~closer() {
    if (fp) std::fclose(fp);
  }
};

/* Banner: "<title> <version><punct>\n" then the licence hint naming opt
 * ("-L", or "-C" in the interview tool), both on standard error. */
void banner(const char* title, const char* punct, const char* opt = "-L");

/* The leading decimal integer of s as atoi reads it (blanks, sign, digits;
 * 0 when there are none), held at the int range instead of wrapping. */
int atoisat(const char* s);

/* The value of a numeric option argument in *v; false when it does not
 * read as a number (a 0 counts only when the argument begins with the
 * digit 0). */
bool numarg(const char* arg, int* v);

/* A fall-back warning: what, then "Proceeding with %d\n" with value. */
void proceeding(const char* what, int value);

/* The map form (1..9) named by the first character of arg; anything else
 * prints warning, then "Proceeding with type 1\n", and gives form 1. */
int formarg(const char* arg, const char* warning);

/* The shared settings options, each with its fall-back warning. */
void setdebug(const char* arg);
void setverbose();
void setmaxc(const char* arg);
void setmaxf(const char* arg);
void setmaxcache(const char* arg);
/* -t: the reader of the form named by the first character of arg. */
void settype(const char* arg);

/*
 * Every setting back to its default (debug, Maxc, Maxf, Maxcache, the
 * reader and the writer) and getopt to a fresh scan, for a new run of a
 * tool in the same process (the tests and fuzzers run many).
 */
void resetrun();

/*
 * A list of names that owns its strings.  A name keeps its address for the
 * life of the list, whatever is added behind it (the strings live apart
 * from the table that points at them): the map cache knows a map by the
 * address of its name, so a tool keeps its list until its last getmap.
 */
struct namelist {
  std::vector<ownedstr> names;
  /* notfile[i] set: entry i is a word of a list file that cannot name a
   * file (longer than namelong bytes, or with a NUL byte in it); names[i]
   * then shows it (its first nameshow bytes and its length), and the
   * tools report it like a map file that cannot be opened.  Entries past
   * the end of notfile are file names. */
  std::vector<char> notfile;

  bool usable(size_t i) const { return i >= notfile.size() || !notfile[i]; }

  size_t size() const { return names.size(); }
  const char* operator[](size_t i) const { return names[i].get(); }

  struct iter {
    std::vector<ownedstr>::const_iterator at;
    const char* operator*() const { return at->get(); }
    iter& operator++() {
      ++at;
      return *this;
    }
    bool operator!=(const iter& o) const { return at != o.at; }
  };
  iter begin() const { return {names.begin()}; }
  iter end() const { return {names.end()}; }
};

/* Copies argv[first..argc-1], the map files named on the command line.
 * nomem is the message for a table that cannot be obtained; a copy that
 * fails says "Couldn't get mem for file name. Exiting.\n"; both end with
 * status 5. */
namelist copyargs(int argc, char** argv, int first, const char* nomem);

/*
 * Reads a list file of map file names separated by white space, keeping at
 * most capacity names, each whole.  A list that names more prints one
 * warning with both numbers and, where the tool has one, the option that
 * raises the limit (raiser, e.g. "-m"; null for none), and sets listcut.  prog is the program
 * name, nomem the message for a name table that cannot be obtained,
 * minimum the fewest names accepted.  A list that cannot be read to its end
 * (an I/O error) ends the tool with "%s: Error reading file %s. Exiting\n"
 * and status 2.  A word too long to name a file keeps no more than
 * namelong bytes in memory however long it is (see namelist.notfile).
 * Ends the tool with the frame's statuses on failure.
 */
namelist readlist(const char* prog, const char* listname, long capacity,
                  const char* nomem, int minimum, const char* raiser = nullptr);

/* Set by readlist when its list file named more maps than it kept (the
 * warning said so), cleared by resetrun: runtool then ends a run that would
 * have ended with st_ok with st_open instead, so that a pipeline notices
 * the maps left out, as it notices maps that could not be read. */
extern bool listcut;

/*
 * The map files of a run: the names of the list file listname when one is
 * given (-f), else the operands argv[optind..argc-1].  Operands beside a
 * list file, or neither, are a wrong command line: usage(prog), then
 * st_usage.  capacity, minimum, listnomem and raiser go to readlist,
 * argsnomem to copyargs.
 */
namelist mapfiles(const char* prog, const char* listname, int argc, char** argv,
                  long capacity, int minimum, const char* listnomem,
                  const char* argsnomem, void (*usage)(const char*),
                  const char* raiser = nullptr);

#endif
