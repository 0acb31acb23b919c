// The fuzzy-cognitive-map iteration and its stop tests.
#include "fcm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "progress.h"

double squashval(squash q, double lambda, double x) {
  switch (q) {
    case q_sigmoid: return 1.0 / (1.0 + std::exp(-lambda * x));
    case q_tanh: return std::tanh(lambda * x);
    case q_bivalent: return x > 0 ? 1 : 0;
    case q_trivalent: return x > 0 ? 1 : (x < 0 ? -1 : 0);
  }
  return 0;
}

/* The term of concept i in every sum: A_i, or 2 A_i - 1 under the
 * rescaled rule. */
static double term(const fcmparams& p, double a) {
  return p.r == r_rescaled ? 2 * a - 1 : a;
}

/* Two doubles side by side, added and multiplied lane by lane (GCC's and
 * Clang's vector extension: SSE2 on every x86-64, NEON on ARM). */
typedef double pair2 __attribute__((vector_size(16)));

/* The sums run over every i in node order, added left to right: sum[j]
 * starts at 0 and gains u[i] * w_ij for i = 0, 1, ..., n - 1 in turn.
 * Eight concepts are summed side by side, in four pairs held in
 * registers through the whole pass over i: each pass reads eight
 * neighbouring cells of row i, and no sum goes through memory until it is
 * done.  Each sum still sees its terms in the same order, so the results
 * are the same to the last bit as those of one sum after the other.  u and
 * sum are the caller's scratch space of n values each. */
static bool stepwith(const fcm& m, const fcmparams& p, const double* a,
                     double* next, double* u, double* sum) {
  const int n = m.n;
  for (int i = 0; i < n; i++) u[i] = term(p, a[i]);
  const double* w = m.wt.data();
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    pair2 s0 = {0, 0}, s1 = s0, s2 = s0, s3 = s0;
    const double* cell = w + j;
    for (int i = 0; i < n; i++, cell += n) {
      pair2 ui = {u[i], u[i]}, c0, c1, c2, c3;
      std::memcpy(&c0, cell, sizeof c0);
      std::memcpy(&c1, cell + 2, sizeof c1);
      std::memcpy(&c2, cell + 4, sizeof c2);
      std::memcpy(&c3, cell + 6, sizeof c3);
      s0 += ui * c0;
      s1 += ui * c1;
      s2 += ui * c2;
      s3 += ui * c3;
    }
    std::memcpy(sum + j, &s0, sizeof s0);
    std::memcpy(sum + j + 2, &s1, sizeof s1);
    std::memcpy(sum + j + 4, &s2, sizeof s2);
    std::memcpy(sum + j + 6, &s3, sizeof s3);
  }
  for (; j < n; j++) {
    double s = 0;
    for (int i = 0; i < n; i++) s += u[i] * w[(size_t)i * n + j];
    sum[j] = s;
  }
  bool ok = true;
  for (j = 0; j < n; j++) {
    double x = p.r == r_kosko ? sum[j] : u[j] + sum[j];
    if (std::isnan(x)) ok = false;
    next[j] = squashval(p.q, p.lambda, x);
  }
  return ok;
}

bool fcmstep(const fcm& m, const fcmparams& p, const double* a, double* next) {
  std::vector<double> u((size_t)m.n), sum((size_t)m.n);
  return stepwith(m, p, a, next, u.data(), sum.data());
}

/*
 * Finding an earlier equal state without keeping every state.
 *
 * A run of a million steps on 300 concepts would need 2.4 GB to keep every
 * state, and comparing each new state with all earlier ones would cost a
 * time that grows with the square of the steps.  So the states are kept in
 * three ways:
 *
 *  - the most recent `ring` states in full, in a ring buffer.  A new state
 *    is compared with each of them, latest first, by the stop test's own
 *    rule (every |difference| < eps, or equality for the two-valued and
 *    three-valued functions).  Cycles of period up to `ring` are therefore
 *    found exactly, with the latest t'.
 *  - for every state, a 64-bit hash of its cell in a grid of spacing eps
 *    (each activation taken as floor(a / eps); for the discrete functions
 *    the activation itself), in a table that keeps the latest step of each
 *    hash.  A new state whose hash names a step older than the ring is a
 *    candidate, which is checked by the exact rule before it counts.
 *  - every `spacing`-th state in full, so that a candidate's state (and the
 *    states of a long cycle, for its mean) are replayed from the nearest
 *    kept state, at most `spacing` steps, instead of being stored.
 *
 * Two states in the same grid cell always lie within eps of each other.
 * Two states within eps may still straddle a cell boundary in some
 * activation (a grid cannot cover that in hundreds of dimensions without
 * probing 2^N neighbours), so a cycle longer than the ring can be found a
 * little later than its first repeat, or, with eps very small against the
 * cycle's drift, not at all; the run then ends at the step limit as
 * before.  The memory stays at about ring + steps / spacing states plus
 * 32 to 64 bytes a step for the hash table (16 bytes a slot, at most half
 * of the slots used); bench/simulo.sh measures it.
 */
namespace {

struct steptable {
  std::vector<uint64_t> keys;
  std::vector<long> steps;  // -1: empty slot
  size_t used = 0;

  steptable() : keys(1024), steps(1024, -1) {}  // grows by doubling

  size_t find(uint64_t key) const {
    size_t mask = keys.size() - 1, i = (size_t)key & mask;
    while (steps[i] >= 0 && keys[i] != key) i = (i + 1) & mask;
    return i;
  }
  long lookup(uint64_t key) const { return steps[find(key)]; }
  void put(uint64_t key, long step) {
    if (2 * (used + 1) > keys.size()) grow();
    size_t i = find(key);
    if (steps[i] < 0) used++;
    keys[i] = key;
    steps[i] = step;
  }
  void grow() {
    std::vector<uint64_t> k = std::move(keys);
    std::vector<long> s = std::move(steps);
    keys.assign(k.size() * 2, 0);
    steps.assign(k.size() * 2, -1);
    for (size_t i = 0; i < k.size(); i++) {
      if (s[i] < 0) continue;
      size_t at = find(k[i]);
      keys[at] = k[i];
      steps[at] = s[i];
    }
  }
};

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

struct runner {
  const fcm& m;
  const fcmparams& p;
  const std::vector<clamp>& clamps;
  int n;
  bool exact;              // discrete functions: states compare equal
  std::vector<int> order;  // comparison order: clamped concepts last
  long ring;
  long spacing;
  std::vector<double> states;  // ring * n
  /* The first activation in comparison order of each state in the ring,
   * side by side, so that the scan of the ring reads one short array and
   * looks at a whole state only where that activation already agrees. */
  std::vector<double> lead;
  std::vector<double> kept;  // the states at steps 0, spacing, 2 spacing, ...
  std::vector<double> u, sum;  // the scratch space of a step
  steptable table;

  runner(const fcm& mm, const fcmparams& pp, const std::vector<clamp>& cc)
      : m(mm), p(pp), clamps(cc), n(mm.n) {
    exact = p.q == q_bivalent || p.q == q_trivalent;
    std::vector<char> held((size_t)n, 0);
    for (const clamp& c : clamps) held[(size_t)c.pos] = 1;
    for (int j = 0; j < n; j++)
      if (!held[(size_t)j]) order.push_back(j);
    for (int j = 0; j < n; j++)
      if (held[(size_t)j]) order.push_back(j);
    /* The ring never holds more states than the run can make, nor more
     * than 64 MiB. */
    long cap = (64L << 20) / (long)(sizeof(double) * (size_t)(n > 0 ? n : 1));
    ring = std::max(1L, std::min({p.ring, p.maxsteps + 1, cap}));
    spacing = std::max(1L, p.spacing);
    states.assign((size_t)ring * n, 0.0);
    u.assign((size_t)n, 0.0);
    sum.assign((size_t)n, 0.0);
    lead.assign((size_t)ring, 0.0);
  }

  double* slot(long t) { return &states[(size_t)(t % ring) * n]; }

  void hold(double* a) const {
    for (const clamp& c : clamps) a[c.pos] = c.value;
  }

  /* The latest step in lo..hi whose state is the same as a, or -1. */
  long scan(long lo, long hi, const double* a) {
    if (n == 0) return hi >= lo ? hi : -1;
    double x = a[order[0]];
    const double* l = lead.data();
    long i = hi % ring;  // the ring index of step s, walking down with it
    for (long s = hi; s >= lo; s--) {
      bool near = exact ? x == l[i] : std::fabs(x - l[i]) < p.eps;
      if (near && same(&states[(size_t)i * n], a)) return s;
      i = i == 0 ? ring - 1 : i - 1;
    }
    return -1;
  }

  bool same(const double* a, const double* b) const {
    if (exact) {
      for (int j : order)
        if (a[j] != b[j]) return false;
    } else {
      for (int j : order)
        if (!(std::fabs(a[j] - b[j]) < p.eps)) return false;
    }
    return true;
  }

  uint64_t key(const double* a) const {
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (int j = 0; j < n; j++) {
      double v = exact ? a[j] : std::floor(a[j] / p.eps);
      if (v == 0) v = 0;  // one key for +0 and -0
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      h = mix(h ^ bits) + (uint64_t)j;
    }
    return h;
  }

  void store(long t, const double* a) {
    std::memcpy(slot(t), a, sizeof(double) * (size_t)n);
    if (n > 0) lead[(size_t)(t % ring)] = a[order[0]];
    if (t % spacing == 0) kept.insert(kept.end(), a, a + n);
    table.put(key(a), t);
  }

  /* Replays the run from the kept state at or before from up to step to,
   * calling each(step, state) for the steps from..to. */
  template <class F>
  void replay(long from, long to, F each) {
    long t = from / spacing * spacing;
    std::vector<double> a(kept.begin() + (t / spacing) * n,
                          kept.begin() + (t / spacing + 1) * n);
    std::vector<double> next((size_t)n);
    for (;;) {
      if (t >= from) each(t, a.data());
      if (t == to) break;
      fcmstep(m, p, a.data(), next.data());
      hold(next.data());
      a.swap(next);
      t++;
    }
  }
};

void tracestate(FILE* trace, const char* label, long t, const double* a,
                int n, const stepfn& each) {
  if (each) each(t, a);
  if (!trace) return;
  std::fprintf(trace, "%s\t%ld", label, t);
  for (int j = 0; j < n; j++) std::fprintf(trace, "\t%.6f", a[j]);
  std::fputc('\n', trace);
}

}  // namespace

fcmresult fcmrun(const fcm& m, const fcmparams& p,
                 const std::vector<clamp>& clamps, FILE* trace,
                 const char* label, const stepfn& each) {
  runner r(m, p, clamps);
  int n = m.n;
  fcmresult res;
  std::vector<double> a((size_t)n, p.start), next((size_t)n);
  r.hold(a.data());
  r.store(0, a.data());
  tracestate(trace, label, 0, a.data(), n, each);
  progressguard shown;  // on a terminal only
  progressstart("steps", p.maxsteps);
  for (long t = 1; t <= p.maxsteps; t++) {
    res.steps = t;
    progressat(t);
    if (!stepwith(m, p, a.data(), next.data(), r.u.data(), r.sum.data())) {
      res.overflow = true;
      res.values = next;
      return res;
    }
    r.hold(next.data());
    tracestate(trace, label, t, next.data(), n, each);

    bool fixed = true;
    for (int j = 0; j < n && fixed; j++)
      fixed = std::fabs(next[j] - a[j]) < p.eps;
    if (fixed) {
      res.v = v_fixed;
      res.values = next;
      return res;
    }

    long found = -1, lo = std::max(0L, t - r.ring);
    found = r.scan(lo, t - 2, next.data());
    if (found < 0) {
      long s = r.table.lookup(r.key(next.data()));
      if (s >= 0 && s < lo)
        r.replay(s, s, [&](long, const double* old) {
          if (r.same(old, next.data())) found = s;
        });
    }
    if (found >= 0) {
      res.v = v_cycle;
      res.period = t - found;
      std::vector<double> sum((size_t)n, 0.0);
      auto add = [&](long, const double* st) {
        for (int j = 0; j < n; j++) sum[j] += st[j];
      };
      if (found >= lo)
        for (long s = found; s < t; s++) add(s, r.slot(s));
      else
        r.replay(found, t - 1, add);
      res.values.resize((size_t)n);
      for (int j = 0; j < n; j++) res.values[j] = sum[j] / (double)res.period;
      /* A held concept has its value in every state of the cycle. */
      for (const clamp& c : clamps) res.values[c.pos] = c.value;
      return res;
    }
    r.store(t, next.data());
    a.swap(next);
  }
  res.v = v_limit;
  res.values = a;
  return res;
}
