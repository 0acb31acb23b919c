// Reading map files by name, and the end of a run over several maps.
#ifndef LIB_MAPRUN_H
#define LIB_MAPRUN_H

#include <cstdio>
#include <string>

#include "frame.h"
#include "maprec.h"

/*
 * Reads the map in fp, opened on the file called name, with the selected
 * reader.  Every message of the reader is followed by "in map file %s\n",
 * so that a run over many files says which one it was.  A malformed map
 * still ends the tool (with the reader's status), with one line more when
 * the file (read by form 1 or 2) looks like one of morfo's outside forms
 * (formhint); a file whose reading
 * failed (an I/O error) gives null with *ioerr set; a reader that gives no
 * map (forms 2 to 9) gives null with *ioerr clear (ioerr may be null).
 */
maprec* readnamed(FILE* fp, const char* name, bool* ioerr = nullptr);

/* For the start of a file that a map reader refused: the line saying
 * which morfo -i form reads it when its first line looks like XML
 * (begins with '<') or a CSV header (cells separated by ',', ';' or TAB:
 * an edge list's when they name from/source and to/target columns), else
 * null.  A line that begins as form 1 does ("Map id", in any case) gets
 * none: that is a map file gone wrong. */
const char* formhint(const std::string& head);

/*
 * Entry i of a list, through the map cache (getmap).  An entry that cannot
 * name a file says "Can't open map file %s\n" with what the list shows of
 * it, as the cache says of a file that does not open, and gives null.
 */
maprec* listmap(const namelist& names, size_t i);

/*
 * The end of a run over total list entries of which unread could not be
 * read: with none, st_ok; else "%d of %d maps could not be read\n" on
 * standard error and st_open, so that a smaller result never passes for a
 * whole one.  Called after any statistics.
 */
int endrun(int unread, int total);

#endif
