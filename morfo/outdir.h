// One file per map (-O DIR): each map written into DIR/<id>.<ext>.
#ifndef MORFO_OUTDIR_H
#define MORFO_OUTDIR_H

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

struct outdir {
  std::string dir;             // as given, without trailing slashes
  std::set<std::string> used;  // the file names written in this run
};

/* Makes the directory dir and its parents where missing.  A directory that
 * cannot be made prints "Can't create directory %s\n" and ends with
 * st_open. */
outdir makeoutdir(const std::string& dir);

/* The file name for a map of this id in od: the id made safe, then -2,
 * -3, ... when the run has already written that name, then "." ext. */
std::string outname(outdir* od, const char* id, const char* ext);

/*
 * Writes one map into od: write fills a temporary file in the directory,
 * which then replaces DIR/<file> by rename, so that no file is ever left
 * half-written; the path "DIR/<file>" is then printed on standard output
 * and flushed, so that a run killed at any moment has listed only files
 * that are in place.  When write writes nothing (a form that does not
 * exist), no file is made and nothing is printed.  A file that cannot be
 * written prints "Can't write file %s: <the system's reason>\n" and ends
 * with st_open.
 */
void writeinto(outdir* od, const char* id, const char* ext,
               const std::function<void(FILE*)>& write);
/* The same for a file name that outname() has given already. */
void writenamed(outdir* od, const std::string& name,
                const std::function<void(FILE*)>& write);

/* Removes the temporary files that a process no longer running (a run
 * killed with SIGKILL) left in od, as the lib's sweeptemps() knows them. */
void sweepdir(const outdir& od);

/* A file as the system knows it, whatever name it is reached by. */
typedef std::pair<dev_t, ino_t> fileident;

/* The files a run reads, by identity, each with the name it was given. */
struct readset {
  std::map<fileident, std::string> files;
  /* Adds the file path names, when it can be found (a file that is not
   * there is not read either). */
  void add(const char* path);
  /* The name given for the file at path when it is one of the set, else
   * null. */
  const std::string* find(const std::string& path) const;
};

/* Whether od holds a file named *.ext that the run reads (only then can
 * a file written there replace an input). */
bool holdsinput(const outdir& od, const char* ext, const readset& reads);

#endif
