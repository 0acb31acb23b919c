// The map forms known by name, and what their readers and writers share.
#include "forms.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "csv.h"

/*
 * Each word form: its name for -i/-o, the extension of the files that -O
 * writes, its reader (null when it is written only) and its writer.
 */
const wordform wordforms[] = {
    {"csv", "csv", readcsv, writecsv},
    {"edges", "edges", readedges, writeedges},
    {"mmp", "mmp", readmmp, writemmp},
    {"dot", "dot", nullptr, writedot},
    {nullptr, nullptr, nullptr, nullptr},
};

const wordform* findform(const char* name) {
  for (const wordform* f = wordforms; f->name; f++)
    if (std::strcmp(f->name, name) == 0) return f;
  return nullptr;
}

std::string fileid(const char* path) {
  std::string base = path;
  size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.find_last_of('.');
  /* A leading dot starts a hidden file's name, not an extension. */
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  bool changed = false;
  std::string id = safeid(base, &changed);
  if (changed)
    std::fprintf(stderr, "Warning: the file name %s gives the map id %s\n",
                 path, id.c_str());
  return id;
}

mapptr newmap(const std::string& id, const std::vector<int>& nodes) {
  int n = (int)nodes.size();
  maprec* map = blankmap();
  if (!map) {
    std::fputs("Couldn't get mem for map. Exiting.\n", stderr);
    leave(st_nomem);
  }
  mapptr owned(map);
  map->id = mystrdup(id.c_str());
  if (!map->id) {
    std::fputs("Can't get memory for map name\n", stderr);
    leave(st_nomem);
  }
  map->nodes = ivector(1, n);
  map->size = n;
  map->cell = matrix(1, n, 1, n);
  map->minnode = Maxc;
  map->maxnode = 1;
  for (int i = 1; i <= n; i++) {
    map->nodes[i] = nodes[i - 1];
    if (nodes[i - 1] < map->minnode) map->minnode = nodes[i - 1];
    if (nodes[i - 1] > map->maxnode) map->maxnode = nodes[i - 1];
    for (int j = 1; j <= n; j++) map->cell[i][j] = 0;
  }
  return owned;
}

std::string weighttext(float v) {
  char buf[400];
  /* Whole values that an int holds are written as whole numbers; the rest
   * (and whole values past the int range) with three decimals. */
  if (v == std::floor(v) && std::fabs(v) < 2e9f) {
    std::snprintf(buf, sizeof buf, "%d", (int)v);
  } else {
    std::snprintf(buf, sizeof buf, "%.3f", (double)v);
  }
  return buf;
}

std::string labeltext(int node, const concepts* names) {
  const char* name = names ? conceptname(*names, node) : nullptr;
  return name ? std::string(name) : std::to_string(node);
}

/* "<path>, line <n>" and ", cell <k>" when cell is not 0. */
static std::string where(const char* path, long line, int cell) {
  std::string s = std::string(path) + ", line " + std::to_string(line);
  if (cell) s += ", cell " + std::to_string(cell);
  return s;
}

int labelnumber(const std::string& label, const concepts* names,
                const char* path, long line, int cell) {
  int n;
  if (wholenumber(label, &n)) {
    if (n < 1 || n > Maxc) {
      std::fprintf(stderr, "%s: concept number %s is not in 1..%d\n",
                   where(path, line, cell).c_str(), showtext(label).c_str(),
                   Maxc);
      leave(st_badnode);
    }
    return n;
  }
  if (!names) {
    std::fprintf(stderr,
                 "%s: the label \"%s\" is not a concept number, and no concept "
                 "file (-N) names the concepts\n",
                 where(path, line, cell).c_str(), showtext(label).c_str());
    leave(st_baddata);
  }
  n = conceptnumber(*names, label);
  if (n == 0) {
    std::fprintf(stderr, "%s: the label \"%s\" is not in the concept file %s\n",
                 where(path, line, cell).c_str(), showtext(label).c_str(),
                 names->file.c_str());
    leave(st_baddata);
  }
  if (n > Maxc) {
    std::fprintf(stderr, "%s: concept \"%s\" has the number %d, not in 1..%d\n",
                 where(path, line, cell).c_str(), showtext(label).c_str(), n,
                 Maxc);
    leave(st_badnode);
  }
  return n;
}
