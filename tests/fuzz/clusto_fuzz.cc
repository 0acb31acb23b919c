// Any bytes as clusto's standard input, under a linkage chosen by the
// first byte.  A run ends with a tree or with one of the refusals (status 5
// or 6).  A tree has m - 1 merges of active clusters a < b whose sizes add
// up, its leaf order is a permutation, membership at every K has exactly K
// clusters numbered by first map, and the picture is written whole, with
// and without clusters marked and a colour range.
#include <algorithm>
#include <cstring>
#include <vector>

#include "clusto.h"
#include "fuzzutil.h"
#include "svg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  linkage lk = (linkage)(data[0] % 3);
  FILE* in = bytestream(data + 1, size - 1);
  drinput got;
  int status = outcome([&] { got = readinput(in); });
  std::fclose(in);
  if (status != -1) {
    if (status != 5 && status != 6) std::abort();
    return 0;
  }
  int m = (int)got.m;
  if (m < 2 || (long long)got.dist.size() != (long long)m * (m - 1) / 2)
    std::abort();
  tritable t;
  t.m = m;
  t.d.assign(got.dist.begin(), got.dist.end());
  std::vector<merge> merges = cluster(t, lk);
  if ((int)merges.size() != m - 1) std::abort();
  std::vector<int> sizes((size_t)m, 1);
  std::vector<char> on((size_t)m, 1);
  double last = 0;
  for (const merge& mg : merges) {
    if (mg.a < 0 || mg.a >= mg.b || mg.b >= m || !on[(size_t)mg.a] ||
        !on[(size_t)mg.b])
      std::abort();
    if (mg.size != sizes[(size_t)mg.a] + sizes[(size_t)mg.b]) std::abort();
    if (!(mg.h >= 0)) std::abort();
    /* Single and complete linkage never join lower than the step before. */
    if (lk != lk_average && mg.h < last) std::abort();
    last = mg.h;
    sizes[(size_t)mg.a] = mg.size;
    on[(size_t)mg.b] = 0;
  }
  std::vector<int> order = leaforder(m, merges);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < m; i++)
    if (sorted[(size_t)i] != i) std::abort();
  for (int k = 1; k <= m; k++) {
    std::vector<int> label = members(m, merges, k);
    int next = 1;
    for (int l : label) {
      if (l < 1 || l > next) std::abort();
      if (l == next) next++;
    }
    if (next != k + 1) std::abort();
  }
  std::vector<const char*> ids;
  for (const std::string& s : got.ids) ids.push_back(s.c_str());
  std::string w = newick(ids, merges);
  if (w.size() < 2 || w.compare(w.size() - 2, 2, ";\n") != 0) std::abort();
  /* The picture as -g draws it (distances in single precision), plain,
   * then with clusters marked and a range taken from the first byte. */
  std::vector<float> shown(got.dist.begin(), got.dist.end());
  svgpicture p{ids, &shown, merges, "fuzz"};
  for (int pass = 0; pass < 2; pass++) {
    std::string doc = svgdoc(p);
    if (doc.compare(doc.size() - 7, 7, "</svg>\n") != 0) std::abort();
    p.k = 1 + data[0] % m;
    p.ranged = true;
    p.lo = data[0] / 256.0;
    p.hi = p.lo + 0.25;
  }
  return 0;
}
