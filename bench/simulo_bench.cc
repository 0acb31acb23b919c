// simulo's iteration against the arithmetic it cannot avoid: a standalone
// loop of the same matrix-vector products and squashing, side by side on
// a 300-concept map that never settles (the map of bench/simulo.sh: a
// pair that turns by one radian a step, tanh with lambda 1.5, driving 298
// further concepts through a sparse 5 % of the cells, kept dense as the
// iteration keeps every map).  Both report the time a step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "fcm.h"

namespace {

const int nodes = 300;
const double lambda = 1.5;

/* w[i][j], the influence of concept i on concept j, on the -1..1 scale. */
std::vector<double> turning(int n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> w((size_t)n * n, 0.0);
  const double c = 1.6209 / 3, s = 2.5244 / 3;
  w[0] = c, w[1] = s, w[(size_t)n] = -s, w[(size_t)n + 1] = c;
  for (int i = 0; i < n; i++)
    for (int j = 2; j < n; j++) {
      if (i < 2)
        w[(size_t)i * n + j] = (2 * u(rng) - 1) / 3;
      else if (u(rng) < 0.05)
        w[(size_t)i * n + j] = (0.6 * u(rng) - 0.3) / 3;
    }
  return w;
}

/* The standalone loop: A_j <- tanh(lambda * sum_i A_i w_ij), the sums
 * over the rows of w, which the compiler lays over the vector unit. */
void Loop(benchmark::State& state) {
  const int n = nodes;
  std::vector<double> w = turning(n);
  std::vector<double> a((size_t)n, 1.0), sum((size_t)n);
  for (auto _ : state) {
    for (long t = 0; t < state.range(0); t++) {
      for (int j = 0; j < n; j++) sum[(size_t)j] = 0;
      for (int i = 0; i < n; i++) {
        const double ai = a[(size_t)i];
        const double* wi = &w[(size_t)i * n];
        for (int j = 0; j < n; j++) sum[(size_t)j] += ai * wi[j];
      }
      for (int j = 0; j < n; j++)
        a[(size_t)j] = std::tanh(lambda * sum[(size_t)j]);
    }
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* fcmrun on the same weights, kosko and tanh, with its stop tests, from
 * start to the step limit. */
void Fcmrun(benchmark::State& state) {
  const int n = nodes;
  std::vector<double> w = turning(n);
  fcm m;
  m.n = n;
  m.wt = w;
  fcmparams p;
  p.r = r_kosko;
  p.q = q_tanh;
  p.lambda = lambda;
  p.eps = 1e-12;
  p.maxsteps = state.range(0);
  for (auto _ : state) {
    fcmresult r = fcmrun(m, p, {}, nullptr, "bench");
    benchmark::DoNotOptimize(r.values.data());
    if (r.v != v_limit) state.SkipWithError("the run settled");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(Loop)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(Fcmrun)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
