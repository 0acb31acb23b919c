// Which links differ between groups.
#include "links.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <thread>

#include "defaults.h"

// A map's index is the size of group before its push, so group[cell.map] later gives a cell's
// group. Once the last map is added, sortpairs must run before linktable, which expects the cells
// of a pair side by side.
void addmap(linkcells* c, const maprec& m, uint8_t g) {
  int map = (int)c->group.size();
  c->group.push_back(g);
  size_t start = c->cells.size();
  for (int i = 1; i <= m.size; i++)
    for (int j = 1; j <= m.size; j++)
      if (m.nodes[i] != m.nodes[j])
        c->cells.push_back({m.nodes[i], m.nodes[j], map, m.cell[i][j]});
  /* A map that names a concept twice holds its links once: the first. */
  auto from = c->cells.begin() + (ptrdiff_t)start;
  auto pairless = [](const linkcells::cell& a, const linkcells::cell& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  };
  // Stable, so that cells of the same pair stay in row and column order and unique keeps the
  // first; only this map's tail of cells is touched.
  std::stable_sort(from, c->cells.end(), pairless);
  c->cells.erase(
      std::unique(from, c->cells.end(),
                  [](const linkcells::cell& a, const linkcells::cell& b) {
                    return a.from == b.from && a.to == b.to;
                  }),
      c->cells.end());
}

void sortpairs(linkcells* c) {
  // A map holds a pair at most once, so the map index settles every tie and the order of the
  // values is fixed.
  std::sort(c->cells.begin(), c->cells.end(),
            [](const linkcells::cell& a, const linkcells::cell& b) {
              if (a.from != b.from) return a.from < b.from;
              if (a.to != b.to) return a.to < b.to;
              return a.map < b.map;
            });
}

namespace {

/* One test: the values of the maps of groups g and h that hold the pair,
 * the first n1 of group g. */
struct linktest {
  int from, to, g, h, n1;
  std::vector<double> x;
};

// The divisors come from n1, not from lab, so lab must hold exactly n1 zeros; permuting the labels
// keeps that.
double meandiff(const std::vector<double>& x, const std::vector<uint8_t>& lab,
                int n1) {
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < x.size(); i++) (lab[i] ? s2 : s1) += x[i];
  return s1 / n1 - s2 / ((double)x.size() - n1);
}

// Two-sided permutation test: p is the share of labellings whose absolute difference of means
// reaches the observed one.
void runtest(const linktest& t, bool all, long perms, uint64_t seed,
             uint64_t stream, linkrow* r) {
  int m = (int)t.x.size();
  std::vector<uint8_t> lab((size_t)m);
  for (int i = 0; i < m; i++) lab[(size_t)i] = i >= t.n1;
  r->from = t.from;
  r->to = t.to;
  r->g = t.g;
  r->h = t.h;
  r->n1 = t.n1;
  r->n2 = m - t.n1;
  double s1 = 0, s2 = 0;
  for (int i = 0; i < m; i++) (i < t.n1 ? s1 : s2) += t.x[(size_t)i];
  r->m1 = s1 / r->n1;
  r->m2 = s2 / r->n2;
  r->diff = r->m1 - r->m2;
  r->q = std::nan("");
  double obs = std::fabs(meandiff(t.x, lab, t.n1));
  long hits = 0, count = 0;
  if (all) {
    // next_permutation ends only when it wraps to sorted order, so starting sorted visits each
    // labelling once. Values 1, 2 against 5, 6 give 6 labellings; 0011 and 1100 both reach 4, so p
    // = 2/6.
    std::vector<uint8_t> cur = lab;  // sorted: the n1 zeros first
    do {
      // The slack lets a labelling that ties with the observed one count despite rounding.
      hits += std::fabs(meandiff(t.x, cur, t.n1)) >= obs - permeps;
      count++;
    } while (std::next_permutation(cur.begin(), cur.end()));
    r->p = (double)hits / (double)count;
  } else if (perms > 0) {
    rng g(seed, stream);
    std::vector<uint8_t> cur = lab;
    for (long p = 0; p < perms; p++) {
      shuffle(&g, cur.data(), m);
      hits += std::fabs(meandiff(t.x, cur, t.n1)) >= obs - permeps;
    }
    // The observed labelling counts as one more draw, so p is never 0: no hits in 999 draws give
    // 1/1000.
    r->p = (double)(hits + 1) / (double)(perms + 1);
  } else {
    r->p = std::nan("");
  }
}

}  // namespace

std::vector<linkrow> linktable(const linkcells& c, int k, int minmaps, bool all,
                               long perms, uint64_t seed, int threads) {
  std::vector<linktest> tests;
  const std::vector<linkcells::cell>& v = c.cells;
  std::vector<std::vector<double>> by((size_t)k);
  for (size_t a = 0; a < v.size();) {
    size_t b = a;
    for (auto& x : by) x.clear();
    while (b < v.size() && v[b].from == v[a].from && v[b].to == v[a].to) {
      by[c.group[(size_t)v[b].map]].push_back(v[b].value);
      b++;
    }
    // Each two groups are tested once per pair. minmaps must be at least 1, or an empty group
    // would make a mean divide by zero.
    for (int g = 0; g < k; g++)
      for (int h = g + 1; h < k; h++)
        if ((int)by[(size_t)g].size() >= minmaps &&
            (int)by[(size_t)h].size() >= minmaps) {
          linktest t{v[a].from,    v[a].to, g, h, (int)by[(size_t)g].size(),
                     by[(size_t)g]};
          t.x.insert(t.x.end(), by[(size_t)h].begin(), by[(size_t)h].end());
          tests.push_back(std::move(t));
        }
    a = b;
  }
  std::vector<linkrow> rows(tests.size());
  int nt = std::max(1, std::min<int>(threads, (int)tests.size()));
  std::vector<std::exception_ptr> failed((size_t)nt);
  // Worker w takes tests w, w + nt and so on, writing only their rows, so no lock is needed. The
  // random stream follows the test's index, so results don't depend on the number of threads.
  auto work = [&](int w) {
    try {
      for (size_t i = (size_t)w; i < tests.size(); i += (size_t)nt)
        runtest(tests[i], all, perms, seed, grp_linkstream + i, &rows[i]);
    } catch (...) {
      // An exception leaving a thread would end the program; it is kept and rethrown after the
      // joins.
      failed[(size_t)w] = std::current_exception();
    }
  };
  if (nt == 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    for (int w = 0; w < nt; w++) pool.emplace_back(work, w);
    for (std::thread& t : pool) t.join();
  }
  for (std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
  std::vector<double> p;
  for (const linkrow& r : rows) p.push_back(r.p);
  // all and perms are the same for every test, so the first p tells whether any were computed.
  if (!rows.empty() && !std::isnan(rows[0].p)) {
    std::vector<double> q = bhadjust(p);
    for (size_t i = 0; i < rows.size(); i++) rows[i].q = q[i];
  }
  // Must follow the q assignment, which matches rows by index. Without p values, the largest
  // absolute difference comes first.
  std::stable_sort(
      rows.begin(), rows.end(), [](const linkrow& a, const linkrow& b) {
        if (!std::isnan(a.q) && a.q != b.q) return a.q < b.q;
        if (!std::isnan(a.p) && a.p != b.p) return a.p < b.p;
        if (std::isnan(a.p) && std::fabs(a.diff) != std::fabs(b.diff))
          return std::fabs(a.diff) > std::fabs(b.diff);
        return false;  // then as found: by concepts, then groups
      });
  return rows;
}
