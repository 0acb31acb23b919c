// The clustering alone, on tables of m maps already in memory, for each
// linkage; beside it the straightforward search of every pair at every
// step, which the nearest-neighbour lists replace.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "cluster.h"

namespace {

// One value for each pair of m maps, so m = 10000 gives 49,995,000 doubles, about 400 MB, and the
// timed loops hold a second copy beside it. The fixed seed makes every run cluster the same table.
std::vector<double> randomtable(int m) {
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> v(0, 10000);
  std::vector<double> d((size_t)m * (m - 1) / 2);
  for (double& x : d) x = (double)(float)(v(gen) / 10000.0);
  return d;
}

/* Tables where ties decide most steps: multiples of 1/8, or 0 and 1. */
std::vector<double> tietable(int m, int levels) {
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> v(0, levels);
  std::vector<double> d((size_t)m * (m - 1) / 2);
  // With levels 8 the draw 0..8 gives nine values, 0, 0.125 up to 1; with levels 1 it gives only 0
  // and 1. Both sets are exact in binary, so equal distances compare equal.
  for (double& x : d) x = v(gen) / (double)levels;
  return d;
}

void BM_ties(benchmark::State& state) {
  int m = (int)state.range(0);
  linkage lk = (linkage)state.range(1);
  int levels = (int)state.range(2);
  std::vector<double> d = tietable(m, levels);
  for (auto _ : state) {
    state.PauseTiming();
    tritable t;
    t.m = m;
    // The order matters: reserve fixes the buffer's address, the request for large pages comes
    // before the elements are written, and assign fits the capacity, so it fills that same buffer
    // without moving it.
    t.d.reserve(d.size());
    askhugepages(t.d);
    t.d.assign(d.begin(), d.end());
    state.ResumeTiming();
    std::vector<merge> r = cluster(t, lk);
    benchmark::DoNotOptimize(r.data());
  }
  // Any levels other than 1 is labelled as eighths, so a new value in the argument list needs its
  // own label.
  state.SetLabel(std::string(linkagetext(lk)) +
                 (levels == 1 ? ", zeros and ones" : ", eighths"));
}
BENCHMARK(BM_ties)
    ->ArgsProduct({{3000, 10000}, {lk_average, lk_complete, lk_single}, {1, 8}})
    ->Unit(benchmark::kMillisecond);

void BM_cluster(benchmark::State& state) {
  int m = (int)state.range(0);
  linkage lk = (linkage)state.range(1);
  std::vector<double> d = randomtable(m);
  for (auto _ : state) {
    state.PauseTiming();  // the clustering alone, not the copy
    tritable t;
    t.m = m;
    t.d.reserve(d.size());
    if (state.range(2)) askhugepages(t.d);
    t.d.assign(d.begin(), d.end());
    state.ResumeTiming();
    std::vector<merge> r = cluster(t, lk);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetLabel(std::string(linkagetext(lk)) +
                 (state.range(2) ? ", large pages" : ""));
}
BENCHMARK(BM_cluster)
    ->ArgsProduct({{1000, 3000, 10000},
                   {lk_average, lk_complete, lk_single},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

/* Every pair of active clusters searched at each step: O(m^3). */
void BM_cubic(benchmark::State& state) {
  int m = (int)state.range(0);
  std::vector<double> d = randomtable(m);
  for (auto _ : state) {
    // The copy is timed here, unlike in BM_cluster. Each iteration needs a fresh one, because the
    // merges below overwrite t.d.
    tritable t;
    t.m = m;
    t.d = d;
    std::vector<char> on((size_t)m, 1);
    std::vector<int> n((size_t)m, 1);
    // Each step retires one cluster, so m - 1 steps leave one, and at least two are active
    // whenever the search starts. That is why ba and bb are always set after it.
    for (int step = 1; step < m; step++) {
      int ba = -1, bb = -1;
      double best = 0;
      for (int i = 0; i < m; i++) {
        if (!on[(size_t)i]) continue;
        // Starting j above i keeps ba < bb. The strict comparison lets the first pair found win a
        // tie.
        for (int j = i + 1; j < m; j++)
          if (on[(size_t)j] && (ba < 0 || t.d[t.at(i, j)] < best)) {
            ba = i;
            bb = j;
            best = t.d[t.at(i, j)];
          }
      }
      int na = n[(size_t)ba], nb = n[(size_t)bb];
      for (int k = 0; k < m; k++) {
        if (!on[(size_t)k] || k == ba || k == bb) continue;
        // Average linkage, weighted by cluster sizes: with na = 2, nb = 1 and distances 0.3 and
        // 0.6, the new distance is (0.6 + 0.6) / 3 = 0.4.
        double v = (na * t.get(k, ba) + nb * t.get(k, bb)) / (na + nb);
        t.d[k < ba ? t.at(k, ba) : t.at(ba, k)] = v;
      }
      // The union lives on under ba; the old distances of bb stay in the table but are no longer
      // read.
      on[(size_t)bb] = 0;
      n[(size_t)ba] = na + nb;
    }
    benchmark::DoNotOptimize(n.data());
  }
}
BENCHMARK(BM_cubic)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
