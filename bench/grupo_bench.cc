// grupo's steps on a table of 3,000 maps in memory: the permutation sweep
// of PERMANOVA and ANOSIM (pair-permutations per nanosecond, AVX2 and the
// plain loop), Mantel's sweep for a column of few distinct values and for
// one of all-different values, the principal coordinates, and the ranks
// of the pairs (4 decimals: the table of values; all different: the
// sorted copy) on one thread and on 15.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "stats.h"
#include "sweep.h"

namespace {

// For n = 3000 this is 4,498,500 pairs drawn from 10,001 possible values, so ties are plentiful.
trimat table(int n) {
  std::mt19937 r(3);
  std::uniform_int_distribution<int> v(0, 10000);
  trimat t;
  t.n = n;
  t.d.resize((size_t)n * (n - 1) / 2);
  for (double& x : t.d) x = v(r) / 10000.0;
  return t;
}

// Labels run 0, 1, 2, 0 and so on, which makes three groups of 1000 for n = 3000. The labels must
// be in place before countgroups is called.
grouping groups(int n) {
  grouping g;
  g.k = 3;
  for (int i = 0; i < n; i++) g.of.push_back((uint8_t)(i % 3));
  countgroups(&g);
  return g;
}

void BM_sweep(benchmark::State& state) {
  int n = 3000;
  trimat t = table(n);
  grouping g = groups(n);
  // The ranks and the shuffles are made once, outside the loop, so only permwithin is timed.
  std::vector<double> rank = ranks(t.d), ssw, rw;
  permset ps = shuffles(g, 64, 1, 0);
  for (auto _ : state) {
    permwithin(t, &rank, ps, g.size, 1, &ssw, &rw);
    benchmark::DoNotOptimize(ssw.data());
  }
  // The total work is divided by 1e9 and then by the elapsed seconds, which gives pairs per
  // nanosecond. With 64 permutations an iteration is 287,904,000 pair-permutations; at 100 ms each
  // the counter would read about 2.9.
  state.counters["pairs/ns"] = benchmark::Counter(
      (double)t.d.size() * ps.count * state.iterations() / 1e9,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_sweep)->Unit(benchmark::kMillisecond);

void BM_rowsums(benchmark::State& state) {
  bool avx = state.range(0);
  int len = 3000;
  std::vector<double> d((size_t)len, 0.5), r((size_t)len, 3);
  std::vector<uint8_t> l((size_t)len);
  // Since 7 leaves 1 modulo 3, this is the same as j % 3. All four label pointers share this row,
  // and only the group numbers in a differ.
  for (int j = 0; j < len; j++) l[(size_t)j] = (uint8_t)(j * 7 % 3);
  const uint8_t* lab[4] = {l.data(), l.data(), l.data(), l.data()};
  uint8_t a[4] = {0, 1, 2, 0};
  double s[4], q[4];
  for (auto _ : state) {
    (avx ? rowsums_avx2 : rowsums_scalar)(d.data(), r.data(), lab, a, len, s,
                                          q);
    benchmark::DoNotOptimize(s);
  }
  state.SetLabel(avx ? "AVX2" : "plain");
  // One call handles four labellings of the row, so it counts as 4 x 3000 = 12,000 pairs.
  state.counters["pairs/ns"] = benchmark::Counter(
      4.0 * len * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_rowsums)->Arg(0)->Arg(1);

void BM_mantel(benchmark::State& state) {
  int n = 3000, distinct = (int)state.range(0);
  trimat t = table(n);
  std::mt19937 r(5);
  std::vector<double> v((size_t)n);
  for (double& x : v) x = (double)(r() % (unsigned)distinct);
  // Both tables are ranked before the loop, as Spearman's correlation is Pearson's on ranks. With
  // distinct = 50 the differences are whole numbers 0..49, so y has at most 50 values.
  trimat y = absdiff(v), ry{n, ranks(y.d)}, rd{n, ranks(t.d)};
  std::vector<int> orders = randomorders(n, 32, 1, 0);
  for (auto _ : state) {
    std::vector<double> c = mantelperm(rd, ry, &v, false, orders, 32, 1);
    benchmark::DoNotOptimize(c.data());
  }
  // The label follows from the argument alone; mantelperm does not report which way it took.
  state.SetLabel(distinct <= 256 ? "Spearman, value codes"
                                 : "Spearman, full table");
}
BENCHMARK(BM_mantel)->Arg(50)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_pcoa(benchmark::State& state) {
  int n = (int)state.range(0);
  trimat t = table(n);
  for (auto _ : state) {
    // gower(t) runs inside the loop, so its cost is part of the time shown.
    pcoares p = pcoa(gower(t), n, 2);
    benchmark::DoNotOptimize(p.eig.data());
  }
}
BENCHMARK(BM_pcoa)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_ranks(benchmark::State& state) {
  int n = 3000;
  trimat t = table(n);
  // Replaces the four-decimal values with random reals, among which a repeat is very unlikely.
  if (state.range(0)) {
    std::mt19937 r(4);
    std::uniform_real_distribution<double> u(0, 1);
    for (double& x : t.d) x = u(r);
  }
  int threads = (int)state.range(1);
  for (auto _ : state) {
    std::vector<double> rank = ranks(t.d, threads);
    benchmark::DoNotOptimize(rank.data());
  }
  state.SetLabel(state.range(0) ? "all different" : "4 decimals");
}
// Real time is needed for the 15-thread cases: the default, CPU time of the main thread, would
// leave out work done on other threads.
BENCHMARK(BM_ranks)
    ->Args({0, 1})
    ->Args({0, 15})
    ->Args({1, 1})
    ->Args({1, 15})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
