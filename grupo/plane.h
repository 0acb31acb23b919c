// The picture of the principal-coordinate plane: one point a map, coloured
// and shaped by its group, the group centroids, a legend and the PERMANOVA
// line, as a self-contained SVG 1.1 document.
#ifndef GRUPO_PLANE_H
#define GRUPO_PLANE_H

#include <string>
#include <vector>

#include "stats.h"

struct planepicture {
  const std::vector<std::string>* ids = nullptr;
  const grouping* g = nullptr;
  const std::vector<std::string>* groupname = nullptr;
  const pcoares* pc = nullptr;
  double possum = 0;  // the sum of the positive eigenvalues
  anova an;
  double p = 0;  // PERMANOVA's p (NaN: no permutations)
};

/* The document. */
std::string planedoc(const planepicture& p);

#endif
