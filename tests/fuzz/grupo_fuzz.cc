// Any bytes as grupo's three inputs: the distance lines before the first
// NUL byte, the respondents' table after it (its -M column "v") up to a
// second NUL, and after that a map file, which every map of the table
// stands for in the links table.  A run ends with the refusals of the
// readers (status 5 or 6) or with tables whose shares lie in [0, 1], whose
// groups cover the maps, and whose picture is written whole.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzzutil.h"
#include "input.h"
#include "links.h"
#include "maprec.h"
#include "plane.h"
#include "stats.h"

namespace {

bool share(double p) { return std::isnan(p) || (p >= 0 && p <= 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = (const uint8_t*)std::memchr(data, 0, size);
  size_t dsize = nul ? (size_t)(nul - data) : size;
  std::string table =
      nul ? std::string((const char*)nul + 1, size - dsize - 1) : "";
  std::string mapbytes;
  size_t second = table.find('\0');
  if (second != std::string::npos) {
    mapbytes = table.substr(second + 1);
    table.resize(second);
  }
  FILE* in = bytestream(data, dsize);
  distinput d;
  int status = outcome([&] { d = readdists(in, "fuzz"); });
  std::fclose(in);
  if (status != -1) {
    if (status != 5 && status != 6) std::abort();
    return 0;
  }
  if (d.t.n < 2 || !d.t.sq || !d.t.d.empty()) std::abort();
  if (d.t.n > 40) return 0;  // the tests below are for small tables
  respondents who;
  bool mantel = table.find(",v") != std::string::npos;
  std::vector<std::string> cols;
  if (mantel) cols.emplace_back("v");
  status = outcome(
      [&] { who = readgroups("fuzz.csv", table, d.ids, nullptr, cols); });
  if (status != -1) {
    if (status != 5 && status != 6) std::abort();
    return 0;
  }
  const grouping& g = who.g;
  if (g.k < 2 || g.of.size() != (size_t)d.t.n) std::abort();
  int total = 0, big = 0;
  for (int s : g.size) {
    total += s;
    if (s >= 2) big = 1;
  }
  if (total != d.t.n || !big) std::abort();
  anova a = permanova(d.t, g);
  permset ps = shuffles(g, 19, 1, 0);
  scratchranks(&d.t, 2);
  std::vector<double> ssw, rw;
  permwithinranked(d.t, ps, g.size, 2, &ssw, &rw);
  if (!share(pvalue(fperm(ssw, a.sst, d.t.n, g.k), a.f, false))) std::abort();
  double R = anosimr(d.t, g);
  if (!(std::isnan(R) || (R >= -1 - 1e-9 && R <= 1 + 1e-9))) std::abort();
  gowerscratch(&d.t);
  int neg = 0;
  std::vector<double> z = centroiddist(d.t, g, &neg);
  for (double v : z)
    if (!(v >= 0) && !std::isnan(v)) std::abort();
  pcoares pc = pcoascratch(&d.t, 2);
  if (pc.eig.size() != (size_t)d.t.n) std::abort();
  for (const std::vector<double>& c : who.col)
    for (double v : c)
      if (!std::isfinite(v)) std::abort();
  if (!mapbytes.empty()) {
    FILE* mf = bytestream((const uint8_t*)mapbytes.data(), mapbytes.size());
    maprec* m = nullptr;
    status = outcome([&] { m = rmap1(mf); });
    std::fclose(mf);
    mapptr own(m);
    if (status != -1 && status != 4 && status != 5 && status != 6) std::abort();
    if (own) {
      linkcells cells;
      for (uint8_t l : g.of) addmap(&cells, *own, l);
      sortpairs(&cells);
      for (bool all : {false, true}) {
        if (all && groupingcount(g, 5000) > 5000) continue;
        for (const linkrow& r : linktable(cells, g.k, 1, all, 9, 1, 2)) {
          if (!share(r.p) || !share(r.q) || r.g >= r.h || r.h >= g.k)
            std::abort();
          if (r.n1 != g.size[(size_t)r.g] || r.n2 != g.size[(size_t)r.h])
            std::abort();
          if (!std::isnan(r.diff) && r.diff != 0 &&
              !(std::fabs(r.diff - (r.m1 - r.m2)) <= 1e-9 * std::fabs(r.diff)))
            std::abort();
        }
      }
    }
  }
  planepicture p;
  p.ids = &d.ids;
  p.g = &g;
  p.groupname = &who.groupname;
  p.pc = &pc;
  for (double e : pc.eig) p.possum += e > 0 ? e : 0;
  p.an = a;
  p.p = 0.5;
  std::string doc = planedoc(p);
  if (doc.size() < 7 || doc.compare(doc.size() - 7, 7, "</svg>\n") != 0)
    std::abort();
  return 0;
}
