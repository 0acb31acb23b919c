// One file per map (-O DIR): each map written into DIR/<id>.<ext>.
#ifndef MORFO_OUTDIR_H
#define MORFO_OUTDIR_H

#include <cstdio>
#include <functional>
#include <set>
#include <string>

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
 * half-written; the path "DIR/<file>" is printed on standard output.  When
 * write writes nothing (a form that does not exist), no file is made and
 * nothing is printed.  A file that cannot be written prints "Can't write
 * file %s\n" and ends with st_open.
 */
void writeinto(outdir* od, const char* id, const char* ext,
               const std::function<void(FILE*)>& write);

#endif
