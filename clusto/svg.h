// The picture of a clustering: the distance table as a heatmap in leaf
// order, with its dendrogram beside the rows, as a self-contained SVG 1.1
// document.
#ifndef CLUSTO_SVG_H
#define CLUSTO_SVG_H

#include <string>
#include <vector>

#include "cluster.h"
#include "defaults.h"
#include "replace.h"
#include "utf8.h"

struct svgpicture {
  std::vector<const char*> ids;    // map ids by input position
  const std::vector<float>* dist;  // strict upper triangle, row by row
  std::vector<merge> merges;
  const char* title;
  int k = 0;            // clusters marked (-k), 0: none
  bool ranged = false;  // the colour scale runs from lo to hi (-r)
  double lo = 0, hi = 0;
};

/* Most cells drawn along a side: a larger table is drawn as blocks of
 * neighbouring leaves, each the mean of its distances. */
const int svgmaxcells = clu_maxcells;
/* Most maps whose ids are all drawn; past it the ids thin out. */
const int svgallids = clu_allids;
/* The heatmap's side past svgallids maps; the smallest id; the narrowest
 * picture at its own size; the most clusters the legend lists. */
const double svgbigheat = clu_bigheat;
const double svgminfont = clu_minfont;
const double svgminwidth = clu_minwidth;
const int svgmaxlisted = clu_maxlisted;

/* The document. */
std::string svgdoc(const svgpicture& p);

/* A picture written into a temporary file beside its path and not yet
 * put in place (lib/replace.h). */
using svgpending = pendingfile;

/* Writes the document for path into a temporary file beside it, synced,
 * for placesvg; a device, a pipe or the file standard output goes to is
 * written in place at once (leaving pend empty).  False, with errno set,
 * when it cannot be written; path is then as it was. */
bool preparesvg(const char* path, const svgpicture& p, svgpending* pend);

/* Renames the temporary file over its path; false, with errno set, when
 * the rename fails. */
bool placesvg(svgpending* pend);

/* preparesvg, then placesvg: a failure leaves an existing file as it
 * was. */
bool writesvg(const char* path, const svgpicture& p);

/* One of 256 steps of a perceptually uniform, colour-blind-safe ramp from
 * dark violet (0) to yellow (1), as "#rrggbb". */
std::string rampcolour(double t);

#endif
