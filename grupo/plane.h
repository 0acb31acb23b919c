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
  double p = 0;       // PERMANOVA's p (NaN: no permutations)
};

/* The document. */
std::string planedoc(const planepicture& p);

/* A picture written into a temporary file beside its path and not yet put
 * in place; the destructor removes a temporary file left there. */
struct planepending {
  std::string temp;  // empty: nothing left to put in place
  std::string path;
  planepending() = default;
  planepending(const planepending&) = delete;
  planepending& operator=(const planepending&) = delete;
  ~planepending();
};

/* Writes the document into a temporary file beside path, synced; false,
 * with errno set, when it cannot be written (path is then as it was). */
bool prepareplane(const char* path, const planepicture& p, planepending* pend);

/* Renames the temporary file over its path; false, with errno set, when the
 * rename fails. */
bool placeplane(planepending* pend);

#endif
