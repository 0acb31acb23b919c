// Agglomerative clustering with one lazily cleaned heap per cluster.
#include "cluster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

/* A candidate partner b of the heap's cluster at distance d. */
struct hent {
  double d;
  int b;
};

/* Orders a heap so that its front is the smallest (d, b). */
bool later(const hent& x, const hent& y) {
  return x.d > y.d || (x.d == y.d && x.b > y.b);
}

/*
 * The heaps.  heap[k] holds, for every active cluster j > k, an entry with
 * the current distance d(k, j); it may hold stale entries besides (for a
 * merged-away j, or an older distance), which are dropped when they come
 * to the front or when the heap is rebuilt.  alive[k] counts the active
 * j > k, so that a heap grown to many stale entries can be rebuilt.
 */
struct clustering {
  tritable& t;
  long long m;
  std::vector<std::vector<hent>> heap;
  std::vector<char> active;
  std::vector<int> size;
  std::vector<long long> alive;

  explicit clustering(tritable& tt)
      : t(tt),
        m(tt.m),
        heap((size_t)tt.m),
        active((size_t)tt.m, 1),
        size((size_t)tt.m, 1),
        alive((size_t)tt.m, 0) {
    for (long long k = 0; k < m; k++) rebuild(k);
  }

  void rebuild(long long k) {
    std::vector<hent>& h = heap[(size_t)k];
    h.clear();
    for (long long j = k + 1; j < m; j++)
      if (active[(size_t)j]) h.push_back(hent{t.d[t.at(k, j)], (int)j});
    std::make_heap(h.begin(), h.end(), later);
    alive[(size_t)k] = (long long)h.size();
  }

  /* The front of heap k once stale entries are dropped, or null. */
  const hent* front(long long k) {
    std::vector<hent>& h = heap[(size_t)k];
    while (!h.empty()) {
      const hent& e = h.front();
      if (active[(size_t)e.b] && t.d[t.at(k, e.b)] == e.d) return &e;
      std::pop_heap(h.begin(), h.end(), later);
      h.pop_back();
    }
    return nullptr;
  }

  void push(long long k, double d, int b) {
    std::vector<hent>& h = heap[(size_t)k];
    if (h.size() > 2 * (size_t)alive[(size_t)k] + 32) {
      rebuild(k);  // holds the new distance already
      return;
    }
    h.push_back(hent{d, b});
    std::push_heap(h.begin(), h.end(), later);
  }
};

}  // namespace

std::vector<merge> cluster(tritable& t, linkage lk) {
  std::vector<merge> out;
  long long m = t.m;
  if (m < 2) return out;
  out.reserve((size_t)(m - 1));
  clustering c(t);
  for (long long step = 1; step < m; step++) {
    /* The smallest (d, a, b): heap fronts give the smallest (d, b) for
     * each a; scanning a upwards and replacing only on a smaller d keeps
     * the smallest a among equal distances. */
    long long a = -1;
    int b = -1;
    double h = 0;
    for (long long k = 0; k < m; k++) {
      if (!c.active[(size_t)k]) continue;
      const hent* e = c.front(k);
      if (e && (a < 0 || e->d < h)) {
        a = k;
        b = e->b;
        h = e->d;
      }
    }
    int na = c.size[(size_t)a], nb = c.size[(size_t)b];
    c.active[(size_t)b] = 0;
    for (long long k = 0; k < m; k++) {
      if (!c.active[(size_t)k] || k == a) continue;
      double dka = t.get(k, a), dkb = t.get(k, b);
      double nd;
      switch (lk) {
        case lk_complete: nd = std::max(dka, dkb); break;
        case lk_single: nd = std::min(dka, dkb); break;
        default: nd = (na * dka + nb * dkb) / (na + nb); break;
      }
      if (k < b) c.alive[(size_t)k]--;
      if (k < a) {
        double& cell = t.d[t.at(k, a)];
        if (cell != nd) {
          cell = nd;
          c.push(k, nd, (int)a);
        }
      } else {
        t.d[t.at(a, k)] = nd;
      }
    }
    c.rebuild(a);
    std::vector<hent>().swap(c.heap[(size_t)b]);
    c.size[(size_t)a] = na + nb;
    out.push_back(merge{(int)a, b, h, na + nb});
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
  if (neg && r.find_first_not_of("0.") != std::string::npos) r.insert(0, 1, '-');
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
