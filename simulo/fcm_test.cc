// The iteration and its stop tests, against closed forms worked out by
// hand and against a plain reference that keeps every state.
#include "fcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

/* A map of n concepts from its cells row by row (row i influences column
 * j), each divided by W. */
fcm makefcm(int n, const std::vector<double>& cells, double W = 3) {
  fcm m;
  m.n = n;
  m.wt.resize((size_t)n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      m.wt[(size_t)i * n + j] = cells[(size_t)i * n + j] / W;
  return m;
}

fcmparams params(rule r, squash q, long maxsteps = 100) {
  fcmparams p;
  p.r = r;
  p.q = q;
  p.maxsteps = maxsteps;
  return p;
}

double sig(double x) { return 1 / (1 + std::exp(-x)); }

/*
 * Two concepts, 1 -> 2 with cell 2 (w = 2/3), kosko, sigmoid, start 1:
 * concept 1 has no input, so A1 = f(0) = 1/2 from step 1 on; then
 * A2 = f(2/3 * 1/2) = 1/(1 + e^(-1/3)) from step 2 on.  A(3) = A(2): a fixed
 * point after 3 steps at (1/2, 1/(1 + e^(-1/3))).
 */
TEST(Fcm, TwoConceptFixedPointInClosedForm) {
  fcm m = makefcm(2, {0, 2, 0, 0});
  fcmresult r = fcmrun(m, params(r_kosko, q_sigmoid), {}, nullptr, "x");
  EXPECT_EQ(r.v, v_fixed);
  EXPECT_EQ(r.steps, 3);
  ASSERT_EQ(r.values.size(), 2u);
  EXPECT_DOUBLE_EQ(r.values[0], 0.5);
  EXPECT_DOUBLE_EQ(r.values[1], 1 / (1 + std::exp(-1.0 / 3)));
}

/*
 * Bivalent, kosko: cells [1][1] = -2, [2][1] = 1, [2][2] = 3.  Concept 2
 * feeds itself (x2 = A2 = 1 always).  Concept 1: x1 = -2/3 A1 + 1/3, so
 * A1 = 1 gives 0 and A1 = 0 gives 1: A(0) = (1,1), A(1) = (0,1),
 * A(2) = (1,1) = A(0).  A limit cycle of period 2 after 2 steps; the
 * values are the mean over A(0), A(1): (1/2, 1).  With a ring of one
 * state the cycle is found through the hash table and the replay.
 */
TEST(Fcm, BivalentCycleOfPeriodTwo) {
  fcm m = makefcm(2, {-2, 0, 1, 3});
  for (long ring : {4096L, 1L}) {
    SCOPED_TRACE(ring);
    fcmparams p = params(r_kosko, q_bivalent);
    p.ring = ring;
    fcmresult r = fcmrun(m, p, {}, nullptr, "x");
    EXPECT_EQ(r.v, v_cycle);
    EXPECT_EQ(r.period, 2);
    EXPECT_EQ(r.steps, 2);
    EXPECT_EQ(r.values, (std::vector<double>{0.5, 1}));
  }
}

/*
 * Chain 1 -> 2 -> 3, cells 3 (w = 1), kosko.
 * Bivalent from 0: the baseline stays at 0 (fixed after 1 step).  Holding
 * concept 1 at 1 switches concept 2 on at step 1 and concept 3 at step 2;
 * A(3) = A(2) = (1, 1, 1).  With a limit of 2 steps the run stops at
 * A(2) = (1, 1, 1) without the fixed-point test having seen it.
 * Sigmoid from 1, concept 1 held at 1: A2 = f(1) from step 1, A3 =
 * f(f(1)) from step 2; fixed after 3 steps.
 */
TEST(Fcm, ClampDrivesAChain) {
  fcm m = makefcm(3, {0, 3, 0, 0, 0, 3, 0, 0, 0});
  fcmparams p = params(r_kosko, q_bivalent);
  p.start = 0;
  fcmresult base = fcmrun(m, p, {}, nullptr, "b");
  EXPECT_EQ(base.v, v_fixed);
  EXPECT_EQ(base.steps, 1);
  EXPECT_EQ(base.values, (std::vector<double>{0, 0, 0}));
  fcmresult scen = fcmrun(m, p, {{0, 1.0}}, nullptr, "s");
  EXPECT_EQ(scen.v, v_fixed);
  EXPECT_EQ(scen.steps, 3);
  EXPECT_EQ(scen.values, (std::vector<double>{1, 1, 1}));
  p.maxsteps = 2;
  scen = fcmrun(m, p, {{0, 1.0}}, nullptr, "s");
  EXPECT_EQ(scen.v, v_limit);
  EXPECT_EQ(scen.steps, 2);
  EXPECT_EQ(scen.values, (std::vector<double>{1, 1, 1}));

  fcmresult sg =
      fcmrun(m, params(r_kosko, q_sigmoid), {{0, 1.0}}, nullptr, "s");
  EXPECT_EQ(sg.v, v_fixed);
  EXPECT_EQ(sg.steps, 3);
  EXPECT_DOUBLE_EQ(sg.values[0], 1);
  EXPECT_DOUBLE_EQ(sg.values[1], sig(1));
  EXPECT_DOUBLE_EQ(sg.values[2], sig(sig(1)));
}

/* The reference: every state kept, every earlier state compared, the
 * formulas written out as they read. */
struct refresult {
  verdict v;
  long steps, period;
  std::vector<double> values;
};

refresult reference(int n, const std::vector<double>& cells, double W,
                    const fcmparams& p, const std::map<int, double>& held) {
  std::vector<std::vector<double>> hist;
  std::vector<double> a((size_t)n, p.start);
  for (auto& h : held) a[(size_t)h.first] = h.second;
  hist.push_back(a);
  bool discrete = p.q == q_bivalent || p.q == q_trivalent;
  for (long t = 1; t <= p.maxsteps; t++) {
    std::vector<double> b((size_t)n);
    for (int j = 0; j < n; j++) {
      double sum = 0;
      for (int i = 0; i < n; i++) {
        double w = cells[(size_t)i * n + j] / W;
        sum += (p.r == r_rescaled ? 2 * a[i] - 1 : a[i]) * w;
      }
      double x = p.r == r_kosko    ? sum
                 : p.r == r_mkosko ? a[j] + sum
                                   : (2 * a[j] - 1) + sum;
      double f;
      if (p.q == q_sigmoid)
        f = 1.0 / (1.0 + std::exp(-p.lambda * x));
      else if (p.q == q_tanh)
        f = std::tanh(p.lambda * x);
      else if (p.q == q_bivalent)
        f = x > 0 ? 1 : 0;
      else
        f = x > 0 ? 1 : x < 0 ? -1 : 0;
      b[(size_t)j] = f;
    }
    for (auto& h : held) b[(size_t)h.first] = h.second;
    bool fixed = true;
    for (int j = 0; j < n; j++) fixed = fixed && std::fabs(b[j] - a[j]) < p.eps;
    if (fixed) return {v_fixed, t, 0, b};
    for (long s = t - 2; s >= 0; s--) {
      bool same = true;
      for (int j = 0; j < n; j++)
        same = same && (discrete ? b[j] == hist[s][j]
                                 : std::fabs(b[j] - hist[s][j]) < p.eps);
      if (!same) continue;
      std::vector<double> mean((size_t)n, 0);
      for (long k = s; k < t; k++)
        for (int j = 0; j < n; j++) mean[j] += hist[k][j];
      for (int j = 0; j < n; j++) mean[j] /= (double)(t - s);
      for (auto& h : held) mean[(size_t)h.first] = h.second;
      return {v_cycle, t, t - s, mean};
    }
    hist.push_back(b);
    a = b;
  }
  return {v_limit, p.maxsteps, 0, a};
}

void compare(const fcmresult& got, const refresult& want) {
  EXPECT_EQ(got.v, want.v);
  EXPECT_EQ(got.steps, want.steps);
  EXPECT_EQ(got.period, want.period);
  ASSERT_EQ(got.values.size(), want.values.size());
  for (size_t j = 0; j < got.values.size(); j++)
    EXPECT_NEAR(got.values[j], want.values[j], 1e-12) << "concept " << j;
}

/* A map with a self-loop, a negative loop between two concepts and a
 * concept without inputs; every rule with every function, without and
 * with a clamp, as the reference computes it. */
TEST(Fcm, EveryRuleAndFunctionAsTheReference) {
  const int n = 4;
  std::vector<double> cells = {1,  2,  0, -1,   //
                               -3, 0,  1, 0,    //
                               0,  0,  0, 2.5,  //
                               0,  -2, 0, -1};
  fcm m = makefcm(n, cells);
  std::map<verdict, int> seen;
  for (rule r : {r_kosko, r_mkosko, r_rescaled})
    for (squash q : {q_sigmoid, q_tanh, q_bivalent, q_trivalent})
      for (bool clamped : {false, true}) {
        SCOPED_TRACE(testing::Message() << "rule " << r << " function " << q
                                        << (clamped ? " clamped" : ""));
        fcmparams p = params(r, q, 300);
        p.lambda = 1.5;
        p.start = 0.5;
        std::map<int, double> held;
        std::vector<clamp> cl;
        if (clamped) {
          held[2] = 0.25;
          cl.push_back({2, 0.25});
        }
        fcmresult got = fcmrun(m, p, cl, nullptr, "x");
        compare(got, reference(n, cells, 3, p, held));
        seen[got.v]++;
      }
  /* The table reaches both kinds of ending, so neither path goes untried. */
  EXPECT_GT(seen[v_fixed], 0);
  EXPECT_GT(seen[v_cycle], 0);
}

/*
 * Random maps against the reference.  With the discrete functions states
 * compare equal, so even a ring of one or two states (every cycle found
 * through the hash table, its state and its mean replayed from the kept
 * states) must give the reference's answer; with the continuous functions
 * the ring holds every state of the run.
 */
TEST(Fcm, RandomMapsAsTheReference) {
  std::mt19937 gen(15);
  std::uniform_int_distribution<int> size(2, 7), cell(-3, 3), pick(0, 3);
  std::map<verdict, int> seen;
  int longer = 0;
  for (int round = 0; round < 400; round++) {
    int n = size(gen);
    std::vector<double> cells((size_t)n * n);
    for (double& c : cells) c = pick(gen) == 0 ? 0 : cell(gen);
    fcm m = makefcm(n, cells);
    fcmparams p = params((rule)(round % 3), (squash)((round / 3) % 4), 150);
    p.start = (round % 5) * 0.25;
    bool discrete = p.q == q_bivalent || p.q == q_trivalent;
    if (discrete) {
      p.ring = 1 + round % 3;
      p.spacing = 1 + round % 4;
    }
    std::map<int, double> held;
    std::vector<clamp> cl;
    if (round % 2) {
      held[0] = 1;
      cl.push_back({0, 1});
    }
    SCOPED_TRACE(round);
    fcmresult got = fcmrun(m, p, cl, nullptr, "x");
    compare(got, reference(n, cells, 3, p, held));
    seen[got.v]++;
    if (got.v == v_cycle && got.period > p.ring) longer++;
  }
  EXPECT_GT(seen[v_fixed], 0);
  EXPECT_GT(seen[v_cycle], 0);
  EXPECT_GT(longer, 0);  // cycles that only the hash table could find
}

/* A step's sums keep their documented order to the last bit: for each
 * concept j, 0 + u_0 w_0j + u_1 w_1j + ... added left to right, whatever
 * order the step visits the cells in.  Random weights of many digits and
 * sizes around the vector widths, so that another order would show. */
TEST(Fcm, StepSumsInNodeOrderExactly) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> val(-1, 1);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 64, 301}) {
    SCOPED_TRACE(n);
    fcm m;
    m.n = n;
    m.wt.resize((size_t)n * n);
    for (double& w : m.wt) w = val(gen) * 1e3;
    std::vector<double> a((size_t)n), got((size_t)n);
    for (double& x : a) x = val(gen);
    for (rule r : {r_kosko, r_mkosko, r_rescaled}) {
      fcmparams p = params(r, q_tanh);
      p.lambda = 1e-4;  // keeps tanh off its flat ends, so sums show
      ASSERT_TRUE(fcmstep(m, p, a.data(), got.data()));
      for (int j = 0; j < n; j++) {
        double sum = 0;
        for (int i = 0; i < n; i++)
          sum += (r == r_rescaled ? 2 * a[i] - 1 : a[i]) *
                 m.wt[(size_t)i * n + j];
        double x = r == r_kosko    ? sum
                   : r == r_mkosko ? a[j] + sum
                                   : (2 * a[j] - 1) + sum;
        EXPECT_EQ(got[(size_t)j], std::tanh(p.lambda * x)) << "rule " << r
                                                           << " concept " << j;
      }
    }
  }
}

TEST(Fcm, TraceShowsEveryState) {
  fcm m = makefcm(2, {-2, 0, 1, 3});
  FILE* fp = std::tmpfile();
  fcmrun(m, params(r_kosko, q_bivalent), {}, fp, "baseline");
  long len = std::ftell(fp);
  std::rewind(fp);
  std::string s((size_t)len, '\0');
  s.resize(std::fread(&s[0], 1, s.size(), fp));
  std::fclose(fp);
  EXPECT_EQ(s,
            "baseline\t0\t1.000000\t1.000000\n"
            "baseline\t1\t0.000000\t1.000000\n"
            "baseline\t2\t1.000000\t1.000000\n");
}

/* Huge start values under the rescaled rule overflow to inf - inf: the
 * run says so instead of going on with values that are not numbers. */
TEST(Fcm, OverflowStopsTheRun) {
  fcm m = makefcm(2, {0, 1, -1, 0});
  fcmparams p = params(r_rescaled, q_bivalent);
  p.start = 1e308;
  fcmresult r = fcmrun(m, p, {}, nullptr, "x");
  EXPECT_TRUE(r.overflow);
  EXPECT_EQ(r.steps, 1);
  p.start = 1e300;
  EXPECT_FALSE(fcmrun(m, p, {}, nullptr, "x").overflow);
}

TEST(Fcm, SquashingFunctions) {
  struct {
    squash q;
    double lambda, x, f;
  } table[] = {
      {q_sigmoid, 1, 0, 0.5},
      {q_sigmoid, 2, 1, 1 / (1 + std::exp(-2.0))},
      {q_sigmoid, 1, -800, 0},
      {q_tanh, 0.5, 2, std::tanh(1.0)},
      {q_tanh, 1, -1e6, -1},
      {q_bivalent, 1, 0, 0},
      {q_bivalent, 1, 1e-300, 1},
      {q_bivalent, 1, -2, 0},
      {q_trivalent, 1, -1e-300, -1},
      {q_trivalent, 1, 0, 0},
      {q_trivalent, 1, 3, 1},
  };
  for (auto& t : table)
    EXPECT_DOUBLE_EQ(squashval(t.q, t.lambda, t.x), t.f)
        << t.q << " " << t.lambda << " " << t.x;
}

}  // namespace
