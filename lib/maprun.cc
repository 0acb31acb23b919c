// Reading map files by name, and the end of a run over several maps.
#include "maprun.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "csv.h"
#include "frame.h"
#include "mapcache.h"
#include "text.h"

const char* formhint(const std::string& head) {
  std::string line = head.substr(0, head.find_first_of("\r\n"));
  if (line.compare(0, 3, "\xef\xbb\xbf") == 0) line.erase(0, 3);
  line = trimblanks(line);
  if (foldname(line).compare(0, 6, "map id") == 0) return nullptr;  // form 1
  if (!line.empty() && line[0] == '<')
    return "The file looks like XML, not a map file: morfo -i mmp reads Mental "
           "Modeler files";
  if (line.find_first_of(",;\t") == std::string::npos) return nullptr;
  /* A header naming the concepts an influence goes from and to is an edge
   * list's (the names morfo -i edges takes); other cells, a table's. */
  csvtable t;
  std::string err;
  long errline;
  bool from = false, to = false;
  if (csvsplit(line, &t, &err, &errline) && !t.rows.empty()) {
    if (t.rows[0].cells.size() < 2) return nullptr;
    for (const csvcell& c : t.rows[0].cells) {
      std::string n = foldname(c.text);
      from = from || n == "from" || n == "source";
      to = to || n == "to" || n == "target";
    }
  }
  if (from && to)
    return "The file looks like an edge list, not a map file: morfo -i edges "
           "reads it";
  return "The file looks like a CSV table, not a map file: morfo -i csv reads "
         "it";
}

/* formhint() for the file open on fp, when the reader is one of the map
 * forms that such files are mistaken for; its first bytes are read where
 * they lie, leaving the stream where it is. */
static void sayform(FILE* fp) {
  if (readmap != rmaps[1] && readmap != rmaps[2]) return;
  char buf[4096];
  ssize_t got = pread(fileno(fp), buf, sizeof buf, 0);
  if (got <= 0) return;
  const char* hint = formhint(std::string(buf, (size_t)got));
  if (hint) std::fprintf(stderr, "%s\n", hint);
}

maprec* readnamed(FILE* fp, const char* name, bool* ioerr) {
  if (ioerr) *ioerr = false;
  try {
    return readmap(fp);
  } catch (const leaving& l) {
    if (l.status != st_baddata && l.status != st_badnode && l.status != st_open)
      throw;
    std::fprintf(stderr, "in map file %s\n", name);
    if (l.status != st_open) {
      sayform(fp);
      throw;
    }
    if (ioerr) *ioerr = true;
    return nullptr;
  }
}

maprec* listmap(const namelist& names, size_t i) {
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
