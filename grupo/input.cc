// grupo's inputs: the distance lines and the respondents' table.
#include "input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <unordered_map>

#include "drread.h"
#include "concepts.h"
#include "csv.h"
#include "frame.h"

namespace {

/*
 * Takes the ids of the first row of pairs (the record loop's names) and
 * every distance in double, and remembers the first one that is not a
 * finite number >= 0.  The distances go straight into the square table
 * once its size is known: the names stop coming with the first record of
 * the second row, and until then the records wait in first.  Records
 * beyond the table's pairs are only counted (the count refuses such an
 * input), and a table there is no memory for is said once the count has
 * been checked, so that what is refused is refused as before.
 */
struct distsink : drsink {
  distinput& in;
  badvalue bad;  // the first distance that cannot be tested
  std::vector<double> first;
  long long named = 0;  // the last record that gave a name
  long long nomem = 0;  // the record at which the table could not be had
  bool placed = false;  // the table exists (or could not be had)
  int i = 0, j = 1;     // the pair of the next distance
  explicit distsink(distinput& d) : in(d) {}
  void name(const char* nm, long long n) override {
    try {
      in.ids.emplace_back(nm);
    } catch (const std::bad_alloc&) {
      drnomem(n);
    }
    named = n;
  }
  void put(double v) {
    int n = in.t.n;
    if (i + 1 >= n) return;
    in.t.top[(ptrdiff_t)i * in.t.step + (j - i - 1)] = v;
    if (++j == n) {
      i++;
      j = i + 1;
    }
  }
  /* The table for the names so far, and the records that waited. */
  void place(long long n) {
    placed = true;
    if (in.ids.size() > (size_t)INT_MAX ||
        !makesquare(&in.t, (int)in.ids.size())) {
      nomem = n;
      return;
    }
    for (double v : first) put(v);
    std::vector<double>().swap(first);
  }
  void dist(const drrec& r, long long n) override {
    double v = r.value;
    bad.check(r, n);
    v = v == 0 ? 0.0 : v;
    if (!placed && n >= 3 && named < n) place(n);
    if (placed) {
      if (!nomem) put(v);
      return;
    }
    try {
      first.push_back(v);
    } catch (const std::bad_alloc&) {
      drnomem(n);
    }
  }
};

}  // namespace

distinput readdists(FILE* fp, const char* name) {
  distinput out;
  distsink c(out);
  long long n = readrecords(fp, c);
  if (n == 0) {
    std::fprintf(stderr, "Error: no distances in %s\n", name);
    leave(st_baddata);
  }
  long long m = countmaps(n);
  if ((long long)out.ids.size() != m) {
    std::fprintf(stderr, "Error: variable names (%lld) not equal maps (%lld)\n",
                 (long long)out.ids.size(), m);
    leave(st_baddata);
  }
  c.bad.refuse();
  if (!c.placed) c.place(n);
  if (c.nomem) drnomem(c.nomem);
  std::unordered_map<std::string, size_t> seen;
  for (size_t i = 0; i < out.ids.size(); i++) {
    auto at = seen.emplace(out.ids[i], i);
    if (!at.second) {
      std::fprintf(stderr, "Error: map id %s stands for maps %zu and %zu\n",
                   out.ids[i].c_str(), at.first->second + 1, i + 1);
      leave(st_baddata);
    }
  }
  return out;
}

namespace {

/* Up to this many ids are named in a refusal; the rest are counted. */
const size_t idsshown = 10;

[[noreturn]] void refuseids(const char* what, const std::vector<std::string>& v,
                            const char* path) {
  std::fprintf(stderr, "Error: %s %s:", what, path);
  for (size_t i = 0; i < v.size() && i < idsshown; i++)
    std::fprintf(stderr, " %s", v[i].c_str());
  if (v.size() > idsshown)
    std::fprintf(stderr, " and %zu more", v.size() - idsshown);
  std::fputc('\n', stderr);
  leave(st_baddata);
}

std::string cellof(const csvrow& r, size_t c) {
  return c < r.cells.size() ? trimblanks(r.cells[c].text) : std::string();
}

}  // namespace

respondents readgroups(const char* path, const std::string& text,
                       const std::vector<std::string>& ids,
                       const char* groupcol,
                       const std::vector<std::string>& numcols) {
  csvtable tab;
  std::string err;
  long line = 0;
  if (!csvsplit(text, &tab, &err, &line)) {
    std::fprintf(stderr, "%s, line %ld: %s\n", path, line, err.c_str());
    leave(st_baddata);
  }
  if (tab.rows.empty()) {
    std::fprintf(stderr, "Error: %s has no header row\n", path);
    leave(st_baddata);
  }
  const csvrow& head = tab.rows[0];
  auto column = [&](const char* name) {
    for (size_t c = 0; c < head.cells.size(); c++)
      if (trimblanks(head.cells[c].text) == name) return c;
    std::fprintf(stderr, "Error: %s has no column %s\n", path, name);
    leave(st_baddata);
  };
  size_t gc = 1;
  if (groupcol) {
    gc = column(groupcol);
  } else if (head.cells.size() < 2) {
    std::fprintf(stderr, "Error: %s has no second column for the groups\n",
                 path);
    leave(st_baddata);
  }
  std::string gname = trimblanks(head.cells[gc].text);
  std::vector<size_t> nc;
  for (const std::string& s : numcols) nc.push_back(column(s.c_str()));

  std::unordered_map<std::string, size_t> mapof;
  for (size_t i = 0; i < ids.size(); i++) mapof.emplace(ids[i], i);
  std::vector<long> rowof(ids.size(), -1);
  long unknown = 0;
  for (size_t r = 1; r < tab.rows.size(); r++) {
    const csvrow& row = tab.rows[r];
    std::string id = cellof(row, 0);
    auto at = mapof.find(id);
    if (at == mapof.end()) {
      unknown++;
      continue;
    }
    if (rowof[at->second] >= 0) {
      std::fprintf(
          stderr, "Error: %s, line %ld: map %s has a row on line %ld\n", path,
          row.line, id.c_str(), tab.rows[(size_t)rowof[at->second]].line);
      leave(st_baddata);
    }
    rowof[at->second] = (long)r;
  }
  std::vector<std::string> missing;
  for (size_t i = 0; i < ids.size(); i++)
    if (rowof[i] < 0) missing.push_back(ids[i]);
  if (!missing.empty()) refuseids("no row for the maps in", missing, path);
  if (unknown)
    std::fprintf(stderr,
                 "Warning: %ld rows of %s name no map of the distances; "
                 "ignored\n",
                 unknown, path);

  respondents out;
  std::map<std::string, int> names;
  std::vector<std::string> cells(ids.size());
  for (size_t i = 0; i < ids.size(); i++) {
    const csvrow& row = tab.rows[(size_t)rowof[i]];
    cells[i] = cellof(row, gc);
    if (cells[i].empty()) {
      std::fprintf(stderr, "Error: %s, line %ld: map %s has no %s\n", path,
                   row.line, ids[i].c_str(), gname.c_str());
      leave(st_baddata);
    }
    names.emplace(cells[i], 0);
  }
  if (names.size() < 2) {
    std::fprintf(stderr,
                 "Error: %s: the maps fall in fewer than 2 groups of %s\n",
                 path, gname.c_str());
    leave(st_baddata);
  }
  if (names.size() > (size_t)groupmost) {
    std::fprintf(stderr, "Error: %s: %zu groups of %s, more than %d\n", path,
                 names.size(), gname.c_str(), groupmost);
    leave(st_baddata);
  }
  for (auto& e : names) {
    e.second = (int)out.groupname.size();
    out.groupname.push_back(e.first);
  }
  out.g.k = (int)names.size();
  out.g.of.resize(ids.size());
  for (size_t i = 0; i < ids.size(); i++)
    out.g.of[i] = (uint8_t)names[cells[i]];
  countgroups(&out.g);
  if (*std::max_element(out.g.size.begin(), out.g.size.end()) < 2) {
    std::fprintf(stderr, "Error: %s: no group of %s has 2 or more maps\n", path,
                 gname.c_str());
    leave(st_baddata);
  }

  for (size_t c = 0; c < nc.size(); c++) {
    out.colname.push_back(numcols[c]);
    std::vector<double> v(ids.size());
    for (size_t i = 0; i < ids.size(); i++) {
      const csvrow& row = tab.rows[(size_t)rowof[i]];
      std::string cell = cellof(row, nc[c]);
      double x = 0;
      if (cell.empty()) {
        std::fprintf(stderr, "Error: %s, line %ld: %s of map %s is empty\n",
                     path, row.line, numcols[c].c_str(), ids[i].c_str());
        leave(st_baddata);
      }
      if (csvnumber(cell, tab.sep, &x) != csv_number || !std::isfinite(x)) {
        std::fprintf(
            stderr, "Error: %s, line %ld: %s of map %s is not a number: %s\n",
            path, row.line, numcols[c].c_str(), ids[i].c_str(), cell.c_str());
        leave(st_baddata);
      }
      v[i] = x;
    }
    out.col.push_back(std::move(v));
  }
  return out;
}
