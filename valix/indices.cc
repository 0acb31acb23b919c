// Structure indices of a map and the tables of valix -s.
#include "indices.h"

#include <cmath>

#include "frame.h"

// Turns a map's cell matrix into densities, weighted degrees, concept types, complexity and
// hierarchy, and prints them as tab-separated tables. indexreport runs finitecells first, then
// mapindices, and hands the finished indices to the row and table writers. Those writers read the
// map only for its id and node numbers, so the indices they get must have been computed from that
// same map.
indices mapindices(const maprec* map, double scale) {
  indices ix;
  int n = map->size;
  ix.n = n;
  ix.in.assign((size_t)n + 1, 0.0);
  ix.out.assign((size_t)n + 1, 0.0);
  ix.type.assign((size_t)n + 1, 'I');
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= n; j++) {
      /* Zero or not is the cell's own: a tiny cell over a large scale may
       * round to 0 and must still count. */
      double raw = map->cell[i][j];
      if (raw == 0) continue;
      double v = raw / scale;
      if (i == j) {
        ix.loops++;
        continue;
      }
      ix.c++;
      // A cell counts as outgoing for its row and incoming for its column. Absolute values keep
      // opposite signs from cancelling: a row holding -2 and 0.5 has an out-degree of 2.5 at scale
      // 1.
      ix.out[i] += std::fabs(v);
      ix.in[j] += std::fabs(v);
    }
  }
  double dn = n;
  /* 0.0 / 0.0 is NaN and k / 0.0 infinite under IEEE arithmetic; the
   * divisions below rely on it for N = 1 and for maps without
   * transmitters. */
  ix.density = ix.c / (dn * (dn - 1));
  ix.dloops = (ix.c + ix.loops) / (dn * dn);
  ix.cn = ix.c / dn;

  double total = 0;
  for (int a = 1; a <= n; a++) {
    bool out = ix.out[a] > 0, in = ix.in[a] > 0;
    char t = out ? (in ? 'O' : 'T') : (in ? 'R' : 'I');
    ix.type[a] = t;
    if (t == 'T')
      ix.transmitters++;
    else if (t == 'R')
      ix.receivers++;
    else if (t == 'O')
      ix.ordinary++;
    else
      ix.isolated++;
    total += ix.out[a];
  }
  // The counts are cast first because an integer division by zero would be undefined; as doubles,
  // 1 receiver over 0 transmitters gives infinity.
  ix.complexity = (double)ix.receivers / (double)ix.transmitters;

  if (n < 2) {
    ix.hierarchy = NAN;
  } else {
    double mean = total / dn, sq = 0;
    for (int a = 1; a <= n; a++) sq += (ix.out[a] - mean) * (ix.out[a] - mean);
    // Worked example: N = 2 with out-degrees 1 and 0 has mean 0.5 and squares summing to 0.5; the
    // factor 12 / (1 * 2 * 3) = 2 makes the hierarchy 1.
    ix.hierarchy = 12.0 / ((dn - 1) * dn * (dn + 1)) * sq;
  }
  return ix;
}

bool finitecells(const maprec* map, int* row, int* col) {
  // The diagonal is checked too, and row and col stay unset when every cell is finite.
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++)
      if (!std::isfinite(map->cell[i][j])) {
        *row = i;
        *col = j;
        return false;
      }
  return true;
}

void putnum(FILE* fp, double v) {
  if (std::isnan(v))
    std::fputs("nan", fp);
  else if (std::isinf(v))
    std::fputs(v > 0 ? "inf" : "-inf", fp);
  else
    std::fprintf(fp, "%.4f", v);
}

void indexheader(FILE* fp) {
  std::fputs(
      "map\tN\tC\tdensity\tdensity_loops\tC/N\ttransmitters\t"
      "receivers\tordinary\tisolated\tcomplexity\thierarchy\n",
      fp);
}

void indexrow(FILE* fp, const maprec* map, const indices& ix) {
  std::fprintf(fp, "%s\t%d\t%d\t", map->id, ix.n, ix.c);
  putnum(fp, ix.density);
  std::fputc('\t', fp);
  putnum(fp, ix.dloops);
  std::fputc('\t', fp);
  putnum(fp, ix.cn);
  std::fprintf(fp, "\t%d\t%d\t%d\t%d\t", ix.transmitters, ix.receivers,
               ix.ordinary, ix.isolated);
  putnum(fp, ix.complexity);
  std::fputc('\t', fp);
  putnum(fp, ix.hierarchy);
  std::fputc('\n', fp);
}

void concepttable(FILE* fp, const maprec* map, const indices& ix,
                  const concepts* names) {
  std::fputs("concept\tname\tin\tout\tcentrality\ttype\n", fp);
  for (int a = 1; a <= ix.n; a++) {
    int node = map->nodes[a];
    const char* name = names ? conceptname(*names, node) : nullptr;
    // An unnamed concept keeps an empty cell, so the later columns do not shift.
    if (!name) name = "";
    std::fprintf(fp, "%d\t", node);
    putfield(fp, name);
    std::fprintf(fp, "\t%.4f\t%.4f\t%.4f\t%c\n", ix.in[a], ix.out[a],
                 ix.in[a] + ix.out[a], ix.type[a]);
  }
}

void indexreport(FILE* fp, const char* file, const maprec* map, bool header,
                 bool verbose, const concepts* names, double scale) {
  int row, col;
  // This comes before any output to fp, so a refused map adds neither header nor partial row.
  if (!finitecells(map, &row, &col)) {
    std::fprintf(stderr,
                 "%s: map %s, cell in row %d, column %d (node %d on node %d) "
                 "is not a finite number.  Exiting.\n",
                 file, map->id, row, col, map->nodes[row], map->nodes[col]);
    leave(st_baddata);
  }
  indices ix = mapindices(map, scale);
  if (header) indexheader(fp);
  indexrow(fp, map, ix);
  if (verbose) concepttable(fp, map, ix, names);
}
