// Agglomerative clustering with a nearest-neighbour list per cluster.
#include "cluster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

#include "progress.h"

bool linkagename(const char* name, linkage* lk) {
  static const struct {
    const char* name;
    linkage lk;
  } names[] = {{"average", lk_average},
               {"complete", lk_complete},
               {"single", lk_single}};
  for (const auto& n : names)
    if (!std::strcmp(name, n.name)) {
      *lk = n.lk;
      return true;
    }
  return false;
}

const char* linkagetext(linkage lk) {
  switch (lk) {
    case lk_complete: return "complete";
    case lk_single: return "single";
    default: return "average";
  }
}

namespace {

/*
 * The nearest neighbours.  For every active cluster k, nn[k] is the
 * partner j > k of the smallest (d(k, j), j) among the active clusters,
 * and dnn[k] that distance (infinite, with nn[k] -1, when no active
 * cluster follows k).  The smallest (dnn[k], k) is then the smallest
 * (d, a, b) of all pairs.  A merge of a and b changes only the distances
 * to a and takes b away, so a list is searched again only where its
 * partner was a or b and the new distance to a is larger; elsewhere the
 * new distance to a is one comparison.
 *
 * Row k of the table (its cells (k, j), j > k) lies in one piece; the
 * cells of a merged-away b are set to infinity, so that a search of a row
 * runs over it in one sweep without looking at which clusters are active.
 */
struct nearest {
  double* d;
  long long m;
  std::vector<int> nn;
  std::vector<double> dnn;
  std::vector<int> size;  // maps in each cluster

  explicit nearest(tritable& t)
      : d(t.d.data()),
        m(t.m),
        nn((size_t)t.m, -1),
        dnn((size_t)t.m, HUGE_VAL),
        size((size_t)t.m, 1) {
    for (long long k = 0; k + 1 < m; k++) search(k);
  }

  /* Where row k begins, less k + 1: (k, j) lies at d[row(k) + j]. */
  long long row(long long k) const { return k * m - k * (k + 3) / 2 - 1; }

  void search(long long k) {
    const double* r = d + row(k) + k + 1;
    const long long n = m - k - 1;
    double best = HUGE_VAL;
    long long at = -1;
    for (long long j = 0; j < n; j++)
      if (r[j] < best) {
        best = r[j];
        at = j;
      }
    if (at >= 0) at += k + 1;
    nn[(size_t)k] = (int)at;
    dnn[(size_t)k] = best;
  }

  /* Cluster k's distance to a became nd, and b went away (k < a). */
  void changed(long long k, int a, int b, double nd) {
    int& p = nn[(size_t)k];
    double& pd = dnn[(size_t)k];
    if (p == a || p == b) {
      /* Every other partner stood behind (pd, p), so behind (nd, a)
       * too when nd <= pd (a < b). */
      if (nd <= pd) {
        p = a;
        pd = nd;
      } else {
        search(k);
      }
    } else if (nd < pd || (nd == pd && a < p)) {
      p = a;
      pd = nd;
    }
  }
};

}  // namespace

void askhugepages(std::vector<double>& v) {
  /* Only the whole large pages (2 MB on x86-64) inside the storage. */
  const uintptr_t big = (uintptr_t)2 << 20;
  uintptr_t lo = ((uintptr_t)v.data() + big - 1) & ~(big - 1);
  uintptr_t hi = ((uintptr_t)(v.data() + v.capacity())) & ~(big - 1);
  if (hi > lo) madvise((void*)lo, hi - lo, MADV_HUGEPAGE);
}

namespace {

template <linkage lk>
inline double joined(double x, double y, double na, double nb) {
  switch (lk) {
    case lk_complete: return x < y ? y : x;
    case lk_single: return y < x ? y : x;
    default: return (na * x + nb * y) / (na + nb);
  }
}

/* How many clusters ahead the cells of a column are fetched: they lie a
 * row apart, each in its own cache line and often its own page. */
const size_t ahead = 64;

/*
 * Merges b into a: the new distances to a, b's cells set to infinity,
 * and the lists of the clusters whose nearest neighbour changed.  The
 * clusters k < a hold both cells in their own rows (columns a and b); for
 * a < k < b the cell (a, k) lies in a's row and (k, b) in k's; past b
 * both lie in the rows of a and b.  a's own list comes from the sweep
 * along its row.
 */
template <linkage lk>
void join(nearest& nb, const std::vector<int>& act, int a, int b) {
  double* d = nb.d;
  const double na = nb.size[(size_t)a], ns = nb.size[(size_t)b];
  const long long ra = nb.row(a), rb = nb.row(b);
  const int* ak = act.data();
  const size_t n = act.size();
  size_t i = 0;
  for (; ak[i] < a; i++) {
    if (i + ahead < n) {
      long long k = ak[i + ahead], r = nb.row(k);
      if (k < a) __builtin_prefetch(d + r + a, 1);
      if (k < b) __builtin_prefetch(d + r + b, 1);
    }
    const int k = ak[i];
    const long long rk = nb.row(k);
    const double nd = joined<lk>(d[rk + a], d[rk + b], na, ns);
    d[rk + a] = nd;
    d[rk + b] = HUGE_VAL;
    nb.changed(k, a, b, nd);
  }
  double best = HUGE_VAL;
  int at = -1;
  for (i++; ak[i] < b; i++) {
    if (i + ahead < n) {
      long long k = ak[i + ahead];
      if (k < b) __builtin_prefetch(d + nb.row(k) + b, 1);
    }
    const int k = ak[i];
    const long long rk = nb.row(k);
    const double nd = joined<lk>(d[ra + k], d[rk + b], na, ns);
    d[ra + k] = nd;
    d[rk + b] = HUGE_VAL;
    if (nd < best) {
      best = nd;
      at = k;
    }
    if (nb.nn[(size_t)k] == b) nb.search(k);
  }
  d[ra + b] = HUGE_VAL;
  for (i++; i < n; i++) {
    const int k = ak[i];
    const double nd = joined<lk>(d[ra + k], d[rb + k], na, ns);
    d[ra + k] = nd;
    if (nd < best) {
      best = nd;
      at = k;
    }
  }
  nb.nn[(size_t)a] = at;
  nb.dnn[(size_t)a] = best;
}

}  // namespace

std::vector<merge> cluster(tritable& t, linkage lk) {
  std::vector<merge> out;
  const long long m = t.m;
  if (m < 2) return out;
  out.reserve((size_t)(m - 1));
  nearest nb(t);
  std::vector<int> act((size_t)m);  // the active clusters, in order
  for (long long k = 0; k < m; k++) act[(size_t)k] = (int)k;
  progressguard shown;  // on a terminal only
  progressstart("merges", m - 1);
  for (long long step = 1; step < m; step++) {
    progressat(step - 1);
    /* The smallest (dnn, k): scanning upwards and replacing only on a
     * smaller distance keeps the smallest k among equal ones. */
    int a = act[0];
    double h = nb.dnn[(size_t)a];
    for (int k : act)
      if (nb.dnn[(size_t)k] < h) {
        h = nb.dnn[(size_t)k];
        a = k;
      }
    const int b = nb.nn[(size_t)a];
    switch (lk) {
      case lk_complete: join<lk_complete>(nb, act, a, b); break;
      case lk_single: join<lk_single>(nb, act, a, b); break;
      default: join<lk_average>(nb, act, a, b); break;
    }
    nb.nn[(size_t)b] = -1;
    nb.dnn[(size_t)b] = HUGE_VAL;
    act.erase(std::lower_bound(act.begin(), act.end(), b));
    nb.size[(size_t)a] += nb.size[(size_t)b];
    out.push_back(merge{a, b, h, nb.size[(size_t)a]});
  }
  return out;
}

namespace {

/* The tree's nodes: leaves 0..m-1, then merge s (from 0) as node m + s. */
struct tree {
  int m;
  std::vector<int> left, right;
  tree(int mm, const std::vector<merge>& merges) : m(mm) {
    std::vector<int> node((size_t)m);
    for (int i = 0; i < m; i++) node[(size_t)i] = i;
    for (size_t s = 0; s < merges.size(); s++) {
      left.push_back(node[(size_t)merges[s].a]);
      right.push_back(node[(size_t)merges[s].b]);
      node[(size_t)merges[s].a] = m + (int)s;
    }
  }
  int root() const { return left.empty() ? 0 : m + (int)left.size() - 1; }
};

}  // namespace

std::vector<int> leaforder(int m, const std::vector<merge>& merges) {
  std::vector<int> order;
  if (m < 1) return order;
  tree tr(m, merges);
  std::vector<int> stack{tr.root()};
  while (!stack.empty()) {
    int v = stack.back();
    stack.pop_back();
    if (v < m) {
      order.push_back(v);
    } else {
      stack.push_back(tr.right[(size_t)(v - m)]);
      stack.push_back(tr.left[(size_t)(v - m)]);
    }
  }
  return order;
}

std::vector<int> members(int m, const std::vector<merge>& merges, int k) {
  std::vector<int> up((size_t)m);
  for (int i = 0; i < m; i++) up[(size_t)i] = i;
  for (int s = 0; s < m - k && s < (int)merges.size(); s++)
    up[(size_t)merges[(size_t)s].b] = merges[(size_t)s].a;
  /* Every link points to a smaller position, so one pass upwards finds
   * each map's first map. */
  std::vector<int> label((size_t)m, 0);
  int count = 0;
  for (int i = 0; i < m; i++) {
    int r = up[(size_t)i];
    if (r == i)
      label[(size_t)i] = ++count;
    else
      label[(size_t)i] = label[(size_t)(up[(size_t)i] = up[(size_t)r])];
  }
  return label;
}

std::string fixed4(double v) {
  char buf[512];  // the largest double in %.4f takes 314 characters
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

std::string fixed4diff(const std::string& x, const std::string& y) {
  /* Both as whole numbers of ten-thousandths, digits only, padded to one
   * length; then the smaller taken from the larger, digit by digit. */
  auto units = [](const std::string& t, bool* neg) {
    *neg = !t.empty() && t[0] == '-';
    std::string d;
    for (char c : t)
      if (c >= '0' && c <= '9') d += c;
    return d;
  };
  bool nx, ny;
  std::string a = units(x, &nx), b = units(y, &ny);
  size_t len = std::max(a.size(), b.size());
  a.insert(0, len - a.size(), '0');
  b.insert(0, len - b.size(), '0');
  /* x - y for signed x and y: a sum when the signs differ. */
  bool neg;
  std::string r(len + 1, '0');
  if (nx != ny) {
    int carry = 0;
    for (size_t k = len; k-- > 0;) {
      int v = (a[k] - '0') + (b[k] - '0') + carry;
      r[k + 1] = (char)('0' + v % 10);
      carry = v / 10;
    }
    r[0] = (char)('0' + carry);
    neg = nx;
  } else {
    bool swap = a < b;  // same length: text order is number order
    if (swap) std::swap(a, b);
    int borrow = 0;
    for (size_t k = len; k-- > 0;) {
      int v = (a[k] - '0') - (b[k] - '0') - borrow;
      borrow = v < 0;
      r[k + 1] = (char)('0' + (v + 10) % 10);
    }
    neg = nx != swap;
  }
  size_t lead = 0;
  while (lead + 5 < r.size() && r[lead] == '0') lead++;
  r.erase(0, lead);
  r.insert(r.size() - 4, 1, '.');
  if (neg && r.find_first_not_of("0.") != std::string::npos)
    r.insert(0, 1, '-');
  return r;
}

std::string newickname(const char* id) {
  bool quote = !*id || std::strpbrk(id, " \t\n\v\f\r(),:;'[]") != nullptr;
  if (!quote) return id;
  std::string s = "'";
  for (const char* p = id; *p; p++) {
    if (*p == '\'') s += '\'';
    s += *p;
  }
  s += '\'';
  return s;
}

std::string newick(const std::vector<const char*>& ids,
                   const std::vector<merge>& merges) {
  int m = (int)ids.size();
  std::string out;
  if (m < 1) return ";\n";
  tree tr(m, merges);
  /* Every node's height as the merge table prints it; a branch is the
   * difference of its two ends' texts, so the branches from the root to
   * any leaf add up to the root's printed height exactly. */
  std::vector<std::string> height((size_t)(2 * m - 1));
  height[0] = "0.0000";
  for (int i = 1; i < m; i++) height[(size_t)i] = height[0];
  for (size_t s = 0; s < merges.size(); s++)
    height[(size_t)m + s] = fixed4(merges[s].h);
  auto branch = [&](int parent, int child) {
    out += ':';
    out += fixed4diff(height[(size_t)parent], height[(size_t)child]);
  };
  /* Depth-first, by hand: a chain of thousands of merges is no reason to
   * run out of stack. */
  struct frame {
    int v;
    int stage;
  };
  std::vector<frame> stack{{tr.root(), 0}};
  while (!stack.empty()) {
    frame& f = stack.back();
    int v = f.v;
    if (v < m) {
      out += newickname(ids[(size_t)v]);
      stack.pop_back();
      continue;
    }
    int l = tr.left[(size_t)(v - m)], r = tr.right[(size_t)(v - m)];
    if (f.stage == 0) {
      out += '(';
      f.stage = 1;
      stack.push_back(frame{l, 0});
    } else if (f.stage == 1) {
      branch(v, l);
      out += ',';
      f.stage = 2;
      stack.push_back(frame{r, 0});
    } else {
      branch(v, r);
      out += ')';
      stack.pop_back();
    }
  }
  out += ";\n";
  return out;
}
