// The map forms known by name, and what their readers and writers share.
#include "forms.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "csv.h"
#include "frame.h"
#include "replace.h"
#include "text.h"
#include "utf8.h"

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

void onemapfile(const char* form) {
  std::fprintf(stderr,
               "One %s file holds one map: use -O DIR to write one file per "
               "map\n",
               form);
  leave(st_usage);
}

// Compares whole names, case included, so "CSV" and "cs" find nothing. The walk stops at the entry
// whose name is null, so a new form must go before that entry in wordforms.
const wordform* findform(const char* name) {
  for (const wordform* f = wordforms; f->name; f++)
    if (std::strcmp(f->name, name) == 0) return f;
  return nullptr;
}

std::string fileid(const char* path) {
  std::string base = path;
  // The directory goes first, so that a dot in it cannot pass for an extension: "/a.b/plain" gives
  // "plain". After that only the last extension is cut, and "x.v2.csv" keeps its ".v2".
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
  // The record's arrays count from 1 to n, while the nodes argument counts from 0; hence nodes[i -
  // 1] in the loop below.
  map->nodes = ivector(1, n);
  map->size = n;
  map->cell = matrix(1, n, 1, n);
  // Both bounds start at the far end of 1..Maxc, so that the nodes themselves settle them: for
  // nodes 3, 1, 7 minnode goes to 3 and then 1, maxnode to 3 and then 7.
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
    // The cast drops the sign of a negative zero, so -0.0f is written as "0" and not "-0".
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

labelling makelabelling(const concepts* names, bool grow) {
  labelling l;
  if (names) l.names = *names;
  l.grow = grow;
  // The index in names is the concept number, so slot 0 is passed over. Names that fold alike
  // share one entry: "Rain" as 8 and "rain" as 9 give {8, 9}, which findlabel() treats as
  // ambiguous.
  for (size_t n = 1; n < l.names.names.size(); n++)
    if (!l.names.names[n].empty())
      l.folded[foldname(l.names.names[n])].push_back((int)n);
  return l;
}

int findlabel(labelling* l, const std::string& label, bool grow,
              std::string* why) {
  // An empty *why beside a result of 0 tells labelnumber() that the name is merely missing, and it
  // then words the message itself.
  why->clear();
  /* The exact name first: a concept file may hold two names that differ
   * only in case, and each reads back as itself. */
  int n = conceptnumber(l->names, label);
  if (n) return n;
  std::string key = foldname(label);
  auto f = l->folded.find(key);
  if (f != l->folded.end()) {
    if (f->second.size() == 1) return f->second[0];
    *why = "the label \"" + showtext(label) + "\" matches both \"" +
           showtext(l->names.names[(size_t)f->second[0]]) + "\" and \"" +
           showtext(l->names.names[(size_t)f->second[1]]) +
           "\" (letter case and blanks aside)";
    return 0;
  }
  // Both flags must be set: the argument lets a single call look without adding, while l->grow
  // holds for the whole labelling.
  if (!grow || !l->grow) return 0;
  for (char ch : label) {
    // Without the cast, a byte of a UTF-8 sequence such as c3 would be negative where char is
    // signed, and would pass for a control character.
    unsigned char u = (unsigned char)ch;
    if ((u < 32 && u != '\t') || u == 127) {
      *why = "the label \"" + showtext(label) +
             "\" holds a control character, which a concept file cannot name";
      return 0;
    }
  }
  if (!validutf8(label)) {
    *why = "the label \"" + showtext(label) +
           "\" is not UTF-8 text, which a concept file cannot name";
    return 0;
  }
  // A number is in use when it has a name or when an input used it as a whole-number label. With 1
  // to 5 and 7 to 10 named and a label "6" met, the search below stops at 11. next only moves up,
  // so the search never starts over.
  auto taken = [&](int k) {
    return conceptname(l->names, k) || l->wholes.count(k);
  };
  while (l->next <= Maxc && taken(l->next)) l->next++;
  if (l->next > Maxc) {
    *why = "no concept number of 1.." + std::to_string(Maxc) +
           " is free for the label \"" + showtext(label) + "\"";
    return 0;
  }
  n = l->next++;
  std::string name = trimblanks(label);
  if ((size_t)n >= l->names.names.size()) l->names.names.resize((size_t)n + 1);
  // These records must change together: names is what writelabels() writes, numbers is its
  // reverse, folded lets the same label in another letter case find n, and given feeds the warning
  // in labelnumber().
  l->names.names[(size_t)n] = name;
  l->names.numbers[name] = n;
  l->folded[key].push_back(n);
  l->given.insert(n);
  return n;
}

void writelabels(const labelling& l, const char* path) {
  bool ok = replacefile(path, [&](FILE* fp) {
    for (size_t n = 1; n < l.names.names.size(); n++)
      if (!l.names.names[n].empty())
        std::fprintf(fp, "%zu\t%s\n", n, l.names.names[n].c_str());
  });
  if (!ok) {
    // When the failure left errno at 0, EIO stands in, so that the message does not report success
    // as the reason.
    std::fprintf(stderr, "Can't write file %s: %s\n", path,
                 std::strerror(errno ? errno : EIO));
    leave(st_open);
  }
}

int labelnumber(const std::string& label, labelling* labels, const char* path,
                long line, int cell) {
  int n;
  // Whole numbers are settled before names, so "-2" or "301" is refused as out of range and not
  // looked up as a name.
  if (wholenumber(label, &n)) {
    if (n < 1 || n > Maxc) {
      std::fprintf(stderr, "%s: concept number %s is not in 1..%d\n",
                   where(path, line, cell).c_str(), showtext(label).c_str(),
                   Maxc);
      leave(st_badnode);
    }
    if (labels) {
      // Noted so that findlabel() does not later give this number to a new label.
      labels->wholes.insert(n);
      /* A number -W gave a new label earlier in this run: the two mean
       * one concept now. */
      if (labels->given.count(n))
        std::fprintf(stderr,
                     "Warning: %s: concept number %d was given to the label "
                     "\"%s\" in this run\n",
                     where(path, line, cell).c_str(), n,
                     showtext(conceptname(labels->names, n)).c_str());
    }
    return n;
  }
  if (!labels) {
    std::fprintf(stderr,
                 "%s: the label \"%s\" is not a concept number, and no concept "
                 "file (-N) names the concepts\n",
                 where(path, line, cell).c_str(), showtext(label).c_str());
    leave(st_baddata);
  }
  std::string why;
  n = findlabel(labels, label, true, &why);
  if (n == 0 && !why.empty()) {
    std::fprintf(stderr, "%s: %s\n", where(path, line, cell).c_str(),
                 why.c_str());
    leave(st_baddata);
  }
  if (n == 0) {
    if (labels->names.file.empty())
      std::fprintf(stderr,
                   "%s: the label \"%s\" is not a concept number, and no "
                   "concept file (-N) names the concepts\n",
                   where(path, line, cell).c_str(), showtext(label).c_str());
    else
      std::fprintf(stderr,
                   "%s: the label \"%s\" is not in the concept file %s\n",
                   where(path, line, cell).c_str(), showtext(label).c_str(),
                   labels->names.file.c_str());
    leave(st_baddata);
  }
  // Numbers that findlabel() gives out end at Maxc, so a larger one here comes from the concept
  // names it was given.
  if (n > Maxc) {
    std::fprintf(stderr, "%s: concept \"%s\" has the number %d, not in 1..%d\n",
                 where(path, line, cell).c_str(), showtext(label).c_str(), n,
                 Maxc);
    leave(st_badnode);
  }
  return n;
}
