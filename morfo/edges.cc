// The edges form: one row per influence, many maps in one file.
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "csv.h"
#include "defaults.h"
#include "forms.h"
#include "frame.h"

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

/* A map while its rows are read. */
/* An influence of a map: its row's line and its weight. */
struct influence {
  long line;
  float weight;
};

struct building {
  std::string key;                   // the map cell's text
  long line;                         // its first row
  std::vector<int> nodes;            // in order of first appearance
  std::unordered_map<int, int> pos;  // concept number -> position
  /* (from << 32 | to) -> the influence, each given once. */
  std::unordered_map<uint64_t, influence> cells;
};
}  // namespace

static std::string lower(const std::string& s) {
  std::string l = s;
  for (char& c : l) c = (char)std::tolower((unsigned char)c);
  return l;
}

static void addnode(building* b, int node, const char* path, long line) {
  if (b->pos.count(node)) return;
  if ((int)b->nodes.size() == Maxc)
    refuse(path, line, 0,
           "map " + showtext(b->key) + " has more than " +
               std::to_string(Maxc) + " concepts");
  b->nodes.push_back(node);
  b->pos[node] = (int)b->nodes.size();
}

void readedges(const char* path, labelling* labels,
               std::vector<mapptr>* out) {
  column cols[4] = {
      {"map", "id"}, {"from", "source"}, {"to", "target"}, {"weight", "value"}};
  column &mapcol = cols[0], &fromcol = cols[1], &tocol = cols[2],
         &wcol = cols[3];
  size_t width = 0;  // the header's cells; 0 until the header is read
  long headline = 0;
  std::vector<building> maps;
  std::vector<std::string> headnames;  // the header's cells, trimmed
  std::unordered_map<std::string, size_t> index;
  std::string key, from, to, weight;
  char sep = ',';

  /* The first row is the header. */
  auto header = [&](const csvrow& head) {
    headline = head.line;
    width = head.cells.size();
    for (const csvcell& c : head.cells) headnames.push_back(trimblanks(c.text));
    for (int k = 0; k < (int)head.cells.size(); k++) {
      std::string name = lower(trimblanks(head.cells[k].text));
      for (column& c : cols) {
        bool primary = name == c.name;
        if (!primary && name != c.other) continue;
        if (c.at >= 0 && c.primary == primary)
          refuse(path, head.line, k + 1,
                 "a second " + name + " column (the first is cell " +
                     std::to_string(c.at + 1) + ")");
        /* Both names of the map column leave it unclear which one names
         * the maps (an id column may well be a respondent's id). */
        if (&c == &mapcol && c.at >= 0) {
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
    for (column* c : {&fromcol, &tocol, &wcol})
      if (c->at < 0)
        refuse(path, head.line, 0,
               std::string("no ") + c->name + " column (a header cell " +
                   c->name + " or " + c->other + ")");
  };

  /* Without a map column a survey of many respondents reads as one map,
   * and its first repeated influence is where that shows. */
  auto onemapnote = [&]() {
    std::string taken;
    const column* used[] = {&fromcol, &tocol, &wcol};
    for (int u = 0; u < 3; u++) {
      const column* c = used[u];
      taken += (u == 0 ? "" : u == 2 ? " and " : ", ") +
               showtext(headnames[(size_t)c->at]) + " (cell " +
               std::to_string(c->at + 1) + ")";
    }
    return "; the header has no map column, so the whole file was read as "
           "one map from the columns " +
           taken + ": a map column would split it into maps";
  };

  auto onrow = [&](const csvrow& row) {
    if (width == 0) {
      header(row);
      return;
    }
    /* Trailing empty cells left out, as spreadsheets save them, read as
     * empty; more cells than the header names are refused. */
    if (row.cells.size() > width)
      refuse(path, row.line, 0,
             std::to_string(row.cells.size()) + " cells, the header has " +
                 std::to_string(width));
    auto cell = [&](int at) -> std::string {
      return (size_t)at < row.cells.size() ? trimblanks(row.cells[at].text)
                                           : std::string();
    };
    key.clear();
    if (mapcol.at >= 0) {
      key = cell(mapcol.at);
      if (key.empty()) refuse(path, row.line, mapcol.at + 1, "no map id");
    }
    auto found = index.find(key);
    if (found == index.end()) {
      found = index.emplace(key, maps.size()).first;
      maps.emplace_back();
      maps.back().key = key;
      maps.back().line = row.line;
    }
    building& b = maps[found->second];

    from = cell(fromcol.at);
    to = cell(tocol.at);
    weight = cell(wcol.at);
    if (from.empty()) refuse(path, row.line, fromcol.at + 1, "no from concept");
    int f = labelnumber(from, labels, path, row.line, fromcol.at + 1);
    if (to.empty() && weight.empty()) {  // a row that declares a concept
      addnode(&b, f, path, row.line);
      return;
    }
    if (to.empty())
      refuse(path, row.line, tocol.at + 1, "a weight but no to concept");
    if (weight.empty())
      refuse(path, row.line, wcol.at + 1, "a to concept but no weight");
    int g = labelnumber(to, labels, path, row.line, tocol.at + 1);
    double v = 0;
    csvvalue kind = csvnumber(weight, sep, &v);
    if (kind == csv_notnumber)
      refuse(path, row.line, wcol.at + 1,
             "\"" + showtext(weight) + "\" is not a number");
    if (kind == csv_range)
      refuse(path, row.line, wcol.at + 1,
             "\"" + showtext(weight) + "\" is out of range");
    uint64_t pair = (uint64_t)(uint32_t)f << 32 | (uint32_t)g;
    auto given = b.cells.emplace(pair, influence{row.line, (float)v});
    if (!given.second)
      refuse(path, row.line, 0,
             "the influence of " + showtext(from) + " on " + showtext(to) +
                 " is given twice in one map (first on line " +
                 std::to_string(given.first->second.line) + ")" +
                 (mapcol.at < 0 ? onemapnote() : std::string()));
    addnode(&b, f, path, row.line);
    addnode(&b, g, path, row.line);
  };

  readcsvrows(path, &sep, onrow);
  if (width == 0) {
    std::fprintf(stderr, "%s: no header row (map, from, to, weight)\n", path);
    leave(st_baddata);
  }
  if (maps.empty()) refuse(path, headline, 0, "a header but no rows");

  for (const building& b : maps)
    if (b.nodes.size() < 2)
      refuse(
          path, b.line, 0,
          (mapcol.at >= 0 ? "map " + showtext(b.key) : std::string("the map")) +
              " has " + std::to_string(b.nodes.size()) +
              (b.nodes.size() == 1 ? " concept" : " concepts") +
              "; a map needs 2 to " + std::to_string(Maxc));

  /* Every map is checked before any is given out: a malformed file gives
   * no maps at all.  Two map cells that differ but make the same safe id
   * ("farmer 1", "farmer_1") are two maps: the later one gets -2, -3, ...
   * (cut to keep within the id limit), so that writing them and reading
   * them back cannot merge two respondents into one map. */
  std::set<std::string> taken;  // the ids given so far
  for (const building& b : maps) {
    std::string id;
    if (mapcol.at < 0) {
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
