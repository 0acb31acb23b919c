// Agglomerative clustering of maps from their distance table, and the
// forms in which the tree is written.
#ifndef CLUSTO_CLUSTER_H
#define CLUSTO_CLUSTER_H

#include <string>
#include <vector>

/* How the distance from a merged cluster to the others is found. */
enum linkage { lk_average, lk_complete, lk_single };

/* The linkage named name ("average", "complete", "single"); false when the
 * name is none of them. */
bool linkagename(const char* name, linkage* lk);
const char* linkagetext(linkage lk);

/*
 * The strict upper triangle of a symmetric m x m table, row by row, as the
 * distance lines come: (0,1), (0,2), ..., (0,m-1), (1,2), ...
 */
struct tritable {
  long long m = 0;
  std::vector<double> d;
  /* Position of (i, j), i < j, in d. */
  size_t at(long long i, long long j) const {
    return (size_t)(i * m - i * (i + 1) / 2 + (j - i - 1));
  }
  double get(long long i, long long j) const {
    if (i == j) return 0.0;
    return i < j ? d[at(i, j)] : d[at(j, i)];
  }
};

/* Asks the system for large pages for the storage v has reserved (a
 * hint; nothing happens where there are none): the clustering reads a
 * table's columns across its rows, one page each.  Call it before the
 * storage is filled. */
void askhugepages(std::vector<double>& v);

/* One merge: clusters a < b, each known by the position (from 0) of its
 * first map, joined at distance h into a cluster of size maps that keeps
 * the position a. */
struct merge {
  int a;
  int b;
  double h;
  int size;
};

/*
 * The m - 1 merges, in order.  At each step the pair (a, b), a < b, of the
 * smallest linkage distance is merged; among equal distances the smallest
 * a, then the smallest b.  t is used as working space and is left holding
 * no meaningful values.
 */
std::vector<merge> cluster(tritable& t, linkage lk);

/* The positions of the maps with a's leaves before b's at every merge. */
std::vector<int> leaforder(int m, const std::vector<merge>& merges);

/* The cluster (1..k) of every map after the first m - k merges, clusters
 * numbered in the order of their first map's position.  1 <= k <= m. */
std::vector<int> members(int m, const std::vector<merge>& merges, int k);

/* v as "%.4f" prints it. */
std::string fixed4(double v);

/* x - y for two numbers written with four decimals (as fixed4 writes
 * them), exactly, with four decimals: no rounding of its own. */
std::string fixed4diff(const std::string& x, const std::string& y);

/* The tree in Newick form, ending with ";" and a newline.  Each branch is
 * the difference of its ends' heights as fixed4 writes them, so every
 * leaf lies at the root's written height. */
std::string newick(const std::vector<const char*>& ids,
                   const std::vector<merge>& merges);

/* A leaf name as Newick writes it: quoted when it holds a blank or one of
 * ( ) , : ; ' [ ] (or is empty), inner quotes doubled. */
std::string newickname(const char* id);

#endif
