// The edges form: one row per influence, many maps in one file.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "csv.h"
#include "defaults.h"
#include "forms.h"
#include "frame.h"
#include "text.h"

[[noreturn]] static void refuse(const char* path, long line, int cell,
                                const std::string& what) {
  if (cell == 0)
    std::fprintf(stderr, "%s, line %ld: %s\n", path, line, what.c_str());
  else
    std::fprintf(stderr, "%s, line %ld, cell %d: %s\n", path, line, cell,
                 what.c_str());
  leave(st_baddata);
}

namespace {
/* A column found by its header name: its primary name, or else its other
 * name (-1: neither). */
struct column {
  const char* name;
  const char* other;
  int at = -1;
  bool primary = false;
};

/* An influence of a map: its row's line and its weight. */
struct influence {
  long line;
  float weight;
};

/* A map while its rows are read. */
struct building {
  std::string key;                   // the map cell's text
  long line;                         // its first row
  std::vector<int> nodes;            // in order of first appearance
  std::unordered_map<int, int> pos;  // concept number -> position
  /* (from << 32 | to) -> the influence, each given once. */
  std::unordered_map<uint64_t, influence> cells;
};
}  // namespace

static void addnode(building* b, int node, const char* path, long line) {
  if (b->pos.count(node)) return;
  if ((int)b->nodes.size() == Maxc)
    refuse(path, line, 0,
           "map " + showtext(b->key) + " has more than " +
               std::to_string(Maxc) + " concepts");
  b->nodes.push_back(node);
  b->pos[node] = (int)b->nodes.size();
}

namespace {
/* An edge list while it is read: its columns, found in the header, and
 * its maps so far. */
struct edgereading {
  const char* path;
  labelling* labels;
  column cols[4] = {
      {"map", "id"}, {"from", "source"}, {"to", "target"}, {"weight", "value"}};
  column& mapcol = cols[0];
  column& fromcol = cols[1];
  column& tocol = cols[2];
  column& wcol = cols[3];
  size_t width = 0;  // the header's cells; 0 until the header is read
  long headline = 0;
  std::vector<std::string> headnames;  // the header's cells, trimmed
  std::vector<building> maps;
  std::unordered_map<std::string, size_t> index;  // map cell -> maps[]
  char sep = ',';
  edgereading(const char* p, labelling* l) : path(p), labels(l) {}
  edgereading(const edgereading&) = delete;  // the column references
  edgereading& operator=(const edgereading&) = delete;
};
}  // namespace

/* The first row: which cell holds which column. */
static void edgeheader(edgereading* er, const csvrow& head) {
  const char* path = er->path;
  er->headline = head.line;
  er->width = head.cells.size();
  for (const csvcell& c : head.cells)
    er->headnames.push_back(trimblanks(c.text));
  for (int k = 0; k < (int)head.cells.size(); k++) {
    std::string name = foldname(head.cells[k].text);
    for (column& c : er->cols) {
      bool primary = name == c.name;
      if (!primary && name != c.other) continue;
      if (c.at >= 0 && c.primary == primary)
        refuse(path, head.line, k + 1,
               "a second " + name + " column (the first is cell " +
                   std::to_string(c.at + 1) + ")");
      /* Both names of the map column leave it unclear which one names
       * the maps (an id column may well be a respondent's id). */
      if (&c == &er->mapcol && c.at >= 0) {
        int mapat = primary ? k : c.at, idat = primary ? c.at : k;
        refuse(path, head.line, 0,
               "both a map column (cell " + std::to_string(mapat + 1) +
                   ") and an id column (cell " + std::to_string(idat + 1) +
                   "): which one names the maps is ambiguous; rename the "
                   "other");
      }
      /* For the other columns, the own name wins over the other name. */
      if (c.at < 0 || primary) {
        c.at = k;
        c.primary = primary;
      }
    }
  }
  for (column* c : {&er->fromcol, &er->tocol, &er->wcol})
    if (c->at < 0)
      refuse(path, head.line, 0,
             std::string("no ") + c->name + " column (a header cell " +
                 c->name + " or " + c->other + ")");
}

/* Without a map column a survey of many respondents reads as one map, and
 * its first repeated influence is where that shows: which columns were
 * taken. */
static std::string onemapnote(const edgereading& er) {
  std::string taken;
  const column* used[] = {&er.fromcol, &er.tocol, &er.wcol};
  for (int u = 0; u < 3; u++) {
    const column* c = used[u];
    taken += (u == 0   ? ""
              : u == 2 ? " and "
                       : ", ") +
             showtext(er.headnames[(size_t)c->at]) + " (cell " +
             std::to_string(c->at + 1) + ")";
  }
  return "; the header has no map column, so the whole file was read as "
         "one map from the columns " +
         taken + ": a map column would split it into maps";
}

/* A row after the header: an influence, or a concept it declares. */
static void edgerow(edgereading* er, const csvrow& row) {
  const char* path = er->path;
  /* Trailing empty cells left out, as spreadsheets save them, read as
   * empty; more cells than the header names are refused. */
  if (row.cells.size() > er->width)
    refuse(path, row.line, 0,
           std::to_string(row.cells.size()) + " cells, the header has " +
               std::to_string(er->width));
  auto cell = [&](int at) -> std::string {
    return (size_t)at < row.cells.size() ? trimblanks(row.cells[at].text)
                                         : std::string();
  };
  std::string key;
  if (er->mapcol.at >= 0) {
    key = cell(er->mapcol.at);
    if (key.empty()) refuse(path, row.line, er->mapcol.at + 1, "no map id");
  }
  auto found = er->index.find(key);
  if (found == er->index.end()) {
    found = er->index.emplace(key, er->maps.size()).first;
    er->maps.emplace_back();
    er->maps.back().key = key;
    er->maps.back().line = row.line;
  }
  building& b = er->maps[found->second];

  int fromat = er->fromcol.at, toat = er->tocol.at, wat = er->wcol.at;
  std::string from = cell(fromat), to = cell(toat), weight = cell(wat);
  if (from.empty()) refuse(path, row.line, fromat + 1, "no from concept");
  int f = labelnumber(from, er->labels, path, row.line, fromat + 1);
  if (to.empty() && weight.empty()) {  // a row that declares a concept
    addnode(&b, f, path, row.line);
    return;
  }
  if (to.empty())
    refuse(path, row.line, toat + 1, "a weight but no to concept");
  if (weight.empty())
    refuse(path, row.line, wat + 1, "a to concept but no weight");
  int g = labelnumber(to, er->labels, path, row.line, toat + 1);
  double v = 0;
  csvvalue kind = csvnumber(weight, er->sep, &v);
  if (kind == csv_notnumber)
    refuse(path, row.line, wat + 1,
           "\"" + showtext(weight) + "\" is not a number");
  if (kind == csv_range)
    refuse(path, row.line, wat + 1,
           "\"" + showtext(weight) + "\" is out of range");
  uint64_t pair = (uint64_t)(uint32_t)f << 32 | (uint32_t)g;
  auto given = b.cells.emplace(pair, influence{row.line, (float)v});
  if (!given.second)
    refuse(path, row.line, 0,
           "the influence of " + showtext(from) + " on " + showtext(to) +
               " is given twice in one map (first on line " +
               std::to_string(given.first->second.line) + ")" +
               (er->mapcol.at < 0 ? onemapnote(*er) : std::string()));
  addnode(&b, f, path, row.line);
  addnode(&b, g, path, row.line);
}

/* The maps read, checked, with their ids, given out in file order. */
static void edgemaps(const edgereading& er, std::vector<mapptr>* out) {
  const char* path = er.path;
  bool keyed = er.mapcol.at >= 0;
  for (const building& b : er.maps)
    if (b.nodes.size() < 2)
      refuse(path, b.line, 0,
             (keyed ? "map " + showtext(b.key) : std::string("the map")) +
                 " has " + std::to_string(b.nodes.size()) +
                 (b.nodes.size() == 1 ? " concept" : " concepts") +
                 "; a map needs 2 to " + std::to_string(Maxc));

  /* Every map is checked before any is given out: a malformed file gives
   * no maps at all.  Two map cells that differ but make the same safe id
   * ("farmer 1", "farmer_1") are two maps: the later one gets -2, -3, ...
   * (cut to keep within the id limit), so that writing them and reading
   * them back cannot merge two respondents into one map. */
  std::set<std::string> taken;  // the ids given so far
  for (const building& b : er.maps) {
    std::string id;
    if (!keyed) {
      id = fileid(path);
    } else {
      bool changed = false;
      std::string base = safeid(b.key, &changed);
      id = freshname(base, "", idmax, taken);
      taken.insert(id);
      changed = changed || id != base;
      if (changed)
        std::fprintf(stderr,
                     "Warning: the map %s of %s, line %ld, has the id %s\n",
                     showtext(b.key).c_str(), path, b.line, id.c_str());
    }
    mapptr map = newmap(id, b.nodes);
    for (const auto& c : b.cells)
      map->cell[b.pos.at((int)(c.first >> 32))]
               [b.pos.at((int)(uint32_t)c.first)] = c.second.weight;
    out->push_back(std::move(map));
  }
}

void readedges(const char* path, labelling* labels, std::vector<mapptr>* out) {
  edgereading er(path, labels);
  readcsvrows(path, &er.sep, [&](const csvrow& row) {
    if (er.width == 0)
      edgeheader(&er, row);
    else
      edgerow(&er, row);
  });
  if (er.width == 0) {
    std::fprintf(stderr, "%s: no header row (map, from, to, weight)\n", path);
    leave(st_baddata);
  }
  if (er.maps.empty()) refuse(path, er.headline, 0, "a header but no rows");
  edgemaps(er, out);
}

void writeedges(FILE* fp, const maprec* map, const concepts* names,
                bool first) {
  checkwritable(map, "edges");
  if (first) std::fputs("map,from,to,weight\n", fp);
  std::string id = csvquote(map->id);
  std::vector<std::string> labels(map->size + 1);
  for (int i = 1; i <= map->size; i++) {
    labels[i] = csvquote(labeltext(map->nodes[i], names));
    std::fprintf(fp, "%s,%s,,\n", id.c_str(), labels[i].c_str());
  }
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++)
      if (map->cell[i][j] != 0)
        std::fprintf(fp, "%s,%s,%s,%s\n", id.c_str(), labels[i].c_str(),
                     labels[j].c_str(), weighttext(map->cell[i][j]).c_str());
}
