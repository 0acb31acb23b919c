// Reading map files by name, and the end of a run over several maps.
#include "maprun.h"

#include "frame.h"
#include "mapcache.h"

maprec* readnamed(FILE* fp, const char* name, bool* ioerr) {
  if (ioerr) *ioerr = false;
  try {
    return readmap(fp);
  } catch (const leaving& l) {
    // A reader can also leave for lack of memory (st_nomem, or st_usage from the array functions).
    // That says nothing about the file, so it passes through without the file's name.
    if (l.status != st_baddata && l.status != st_badnode && l.status != st_open)
      throw;
    std::fprintf(stderr, "in map file %s\n", name);
    // The name is printed before this rethrow, so it stands right below the reader's own message.
    if (l.status != st_open) throw;
    if (ioerr) *ioerr = true;
    return nullptr;
  }
}

maprec* fetchmap(const namelist& names, size_t i) {
  if (!names.usable(i)) {
    std::fprintf(stderr, "Can't open map file %s\n", names[i]);
    return nullptr;
  }
  return getmap(names[i]);
}

int endrun(int unread, int total) {
  if (unread == 0) return st_ok;
  std::fprintf(stderr, "%d of %d maps could not be read\n", unread, total);
  return st_open;
}
