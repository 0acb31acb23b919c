// The csv form: a labelled adjacency matrix, one map per file.  The row is
// the influencing concept, the column the influenced one.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "csv.h"
#include "forms.h"
#include "frame.h"

// Turns one square csv table into one map and a map back into such a table. Reading resolves the
// first row's labels to concept numbers, holds every later row against them and gathers the
// weights in a local table. Only then is the map built and added to the caller's list, so
// malformed input ends in refuse, which does not return, with that list untouched. Writing runs
// checkwritable first and then prints labels and weights in the map's own node order.
[[noreturn]] static void refuse(const char* path, long line, int cell,
                                const std::string& what) {
  if (line == 0)
    std::fprintf(stderr, "%s: %s\n", path, what.c_str());
  else if (cell == 0)
    std::fprintf(stderr, "%s, line %ld: %s\n", path, line, what.c_str());
  else
    std::fprintf(stderr, "%s, line %ld, cell %d: %s\n", path, line, cell,
                 what.c_str());
  leave(st_baddata);
}

void readcsv(const char* path, labelling* lab, std::vector<mapptr>* out) {
  csvtable t = readcsvtable(path);
  if (t.rows.empty())
    refuse(path, 0, 0, "no rows; the first row must hold the concept labels");
  const csvrow& head = t.rows[0];
  /* An empty first cell is the corner of a layout with row labels. */
  bool rowlabels = trimblanks(head.cells[0].text).empty();
  // The offset of the first concept column. A header of an empty cell, a and b gives first = 1 and
  // n = 2; a header of just a and b gives first = 0 and the same n.
  int first = rowlabels ? 1 : 0;
  int n = (int)head.cells.size() - first;
  if (n == 0) refuse(path, head.line, 0, "no concept labels in the first row");
  if (n == 1)
    refuse(path, head.line, 0,
           "one concept label; a map needs 2 to " + std::to_string(Maxc));
  if (n > Maxc)
    refuse(path, head.line, 0,
           std::to_string(n) + " concept labels, more than " +
               std::to_string(Maxc));

  std::vector<int> nodes;
  std::vector<std::string> labels;
  std::map<int, int> cellof;  // concept number -> its label's cell
  for (int c = 0; c < n; c++) {
    int cellno = first + c + 1;
    std::string label = trimblanks(head.cells[first + c].text);
    if (label.empty())
      refuse(path, head.line, cellno, "an empty concept label");
    // Different texts can stand for one concept, so duplicates are looked up by number, not by
    // text.
    int node = labelnumber(label, lab, path, head.line, cellno);
    auto seen = cellof.find(node);
    if (seen != cellof.end())
      refuse(path, head.line, cellno,
             "concept " + std::to_string(node) + " (\"" + showtext(label) +
                 "\") is labelled twice (cells " +
                 std::to_string(seen->second) + " and " +
                 std::to_string(cellno) + ")");
    cellof[node] = cellno;
    nodes.push_back(node);
    labels.push_back(label);
  }

  int rows = (int)t.rows.size() - 1;
  // Row 0 is the header, so t.rows[n + 1] is the first surplus row: with n = 3 and four rows of
  // influences it is t.rows[4].
  if (rows > n)
    refuse(path, t.rows[n + 1].line, 0,
           "more than " + std::to_string(n) +
               " rows of influences (one per concept)");
  if (rows < n)
    refuse(path, 0, 0,
           std::to_string(rows) + " rows of influences, " + std::to_string(n) +
               " expected (one per concept)");

  std::vector<std::vector<float>> cells(n, std::vector<float>(n, 0));
  for (int r = 0; r < n; r++) {
    const csvrow& row = t.rows[r + 1];
    /* Spreadsheets leave a row's trailing empty cells out: those read as
     * empty.  A longer row has no column for its extra cells. */
    if ((int)row.cells.size() > first + n)
      refuse(path, row.line, 0,
             std::to_string(row.cells.size()) + " cells, " +
                 std::to_string(first + n) + " expected");
    if (rowlabels) {
      std::string label = trimblanks(row.cells[0].text);
      /* The same text, or another label of the same concept. */
      bool same = label == labels[r];
      // An empty row label leaves same false and is refused, since no column label is empty.
      if (!same && !label.empty()) {
        int node;
        // A whole number is compared as a concept number; other text can match a differing column
        // label only through lab.
        if (wholenumber(label, &node))
          same = node == nodes[r];
        else if (lab) {
          std::string why;  // a row label gets no number of its own
          same = findlabel(lab, label, false, &why) == nodes[r];
        }
      }
      if (!same)
        refuse(path, row.line, 1,
               "the row label \"" + showtext(label) +
                   "\" differs from the column label \"" + showtext(labels[r]) +
                   "\" (the rows must follow the columns' order)");
    }
    for (int c = 0; c < n; c++) {
      static const std::string empty;
      // A short row ends before this column, so the index is checked first; the static empty
      // string gives the reference something lasting to bind to.
      size_t at = (size_t)(first + c);
      const std::string& text =
          at < row.cells.size() ? row.cells[at].text : empty;
      double v = 0;
      csvvalue kind = csvnumber(text, t.sep, &v);
      if (kind == csv_notnumber)
        refuse(path, row.line, first + c + 1,
               "\"" + showtext(text) + "\" is not a number");
      if (kind == csv_range)
        refuse(path, row.line, first + c + 1,
               "\"" + showtext(text) + "\" is out of range");
      cells[r][c] = (float)v;
    }
  }

  // The map counts from 1, the local table from 0: cells[0][1] becomes cell[1][2], the first
  // concept's influence on the second.
  mapptr map = newmap(fileid(path), nodes);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) map->cell[i][j] = cells[i - 1][j - 1];
  out->push_back(std::move(map));
}

// Writers call this before their first output, so a refused map leaves no half-written table
// behind.
void checkwritable(const maprec* map, const char* form) {
  std::map<int, int> seen;
  for (int i = 1; i <= map->size; i++) {
    if (seen.count(map->nodes[i])) {
      std::fprintf(stderr,
                   "Map %s has concept %d twice; the %s form cannot hold it\n",
                   map->id, map->nodes[i], form);
      leave(st_baddata);
    }
    seen[map->nodes[i]] = i;
  }
  /* The form-1 reader takes nan and inf; the word forms' readers refuse
   * them, so a file holding them could not be read back. */
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++)
      if (!std::isfinite(map->cell[i][j])) {
        std::fprintf(stderr,
                     "Map %s: the influence of node %d on node %d is not a "
                     "finite number; the %s form cannot hold it\n",
                     map->id, map->nodes[i], map->nodes[j], form);
        leave(st_baddata);
      }
}

void writecsv(FILE* fp, const maprec* map, const concepts* names, bool first) {
  checkwritable(map, "csv");
  if (!first) std::fputc('\n', fp);
  // The empty corner cell tells readcsv that row labels follow.
  std::fputs("\"\"", fp);
  for (int j = 1; j <= map->size; j++)
    std::fprintf(fp, ",%s", csvquote(labeltext(map->nodes[j], names)).c_str());
  std::fputc('\n', fp);
  // Row labels come from the same call and order as the column labels, which the row label check
  // in readcsv relies on.
  for (int i = 1; i <= map->size; i++) {
    std::fputs(csvquote(labeltext(map->nodes[i], names)).c_str(), fp);
    for (int j = 1; j <= map->size; j++)
      std::fprintf(fp, ",%s", weighttext(map->cell[i][j]).c_str());
    std::fputc('\n', fp);
  }
}
