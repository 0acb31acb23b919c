// The distance loop alone: dist_ratio over every pair of a set of maps held
// in memory (40 maps: as many as the command's default cache holds, more
// than the processor's caches; 200: as many as -c 200 holds, more than the
// last-level cache; 2 maps: a pair that stays in the caches), reported
// as compared cells per second.  A compared cell is one that the denominator
// counts: a common cell off the diagonal, or (gamma 1) a cell of a node that
// only one map holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "distratio.h"
#include "drkernel.h"
#include "mapcache.h"
#include "mapdata.h"

namespace {

struct dataset {
  std::vector<maprec*> maps;
  std::vector<drpackptr> packed;  // the maps packed for the kernel (defaults)
  std::vector<std::pair<int, int>> pairs;
  std::vector<long long> cells;
};

long long cellsof(const maprec* a, const maprec* b) {
  std::vector<int> in(301);
  for (int i = 1; i <= a->size; i++) in[a->nodes[i]] |= 1;
  for (int i = 1; i <= b->size; i++) in[b->nodes[i]] |= 2;
  long long pc = 0, p1 = 0, p2 = 0;
  for (int v : in) {
    pc += v == 3;
    p1 += v == 1;
    p2 += v == 2;
  }
  return pc * pc - pc + p1 * p1 + p2 * p2 + 2 * (p1 + p2) * pc - (p1 + p2);
}

const dataset& data(bool frac, int minsize, int size, int nm) {
  static std::vector<std::pair<long, dataset*>> made;
  long key = (((long)frac * 1000 + nm) * 1000 + minsize) * 1000 + size;
  for (auto& m : made)
    if (m.first == key) return *m.second;
  dataset* d = new dataset;
  mapdata_opts o;
  o.frac = frac;
  o.size = size;
  o.minsize = minsize;
  o.pool = 300;
  mapdata_rng g{7};
  for (int k = 0; k < nm; k++) d->maps.push_back(mapdata_map(g, o, "m"));
  for (int i = 0; i < nm; i++)
    for (int j = i + 1; j < nm; j++) {
      d->pairs.push_back({i, j});
      d->cells.push_back(cellsof(d->maps[i], d->maps[j]));
    }
  drparams p = drdefaults();
  for (maprec* m : d->maps) d->packed.push_back(drpack(m, &p));
  made.push_back({key, d});
  return *d;
}

void run(benchmark::State& state, bool frac, bool plain) {
  const dataset& d =
      data(frac, (int)state.range(0), (int)state.range(1), (int)state.range(2));
  drparams p = drdefaults();
  debug = 0;
  testonly.drplain = plain;
  size_t k = 0;
  long long cells = 0;
  long fast = drfastcalls;
  for (auto _ : state) {
    const auto& pr = d.pairs[k];
    benchmark::DoNotOptimize(
        dist_ratio(d.maps[pr.first], d.maps[pr.second], &p));
    cells += d.cells[k];
    if (++k == d.pairs.size()) k = 0;
  }
  testonly.drplain = false;
  state.counters["fast"] =
      (double)(drfastcalls - fast) / (double)state.iterations();
  state.counters["cells"] =
      benchmark::Counter((double)cells, benchmark::Counter::kIsRate);
  state.counters["cells/ns"] =
      benchmark::Counter((double)cells * 1e-9, benchmark::Counter::kIsRate);
}

/* The pair kernel over maps packed beforehand (the packing is measured
 * apart, in BM_pack). */
void kernel(benchmark::State& state, bool frac) {
  const dataset& d =
      data(frac, (int)state.range(0), (int)state.range(1), (int)state.range(2));
  drparams p = drdefaults();
  debug = 0;
  size_t k = 0;
  long long cells = 0;
  long calls = drkernelcalls();
  for (auto _ : state) {
    const auto& pr = d.pairs[k];
    if (k + 1 < d.pairs.size())
      drprefetch(d.packed[d.pairs[k + 1].second].get());
    benchmark::DoNotOptimize(drpair(d.maps[pr.first], d.packed[pr.first].get(),
                                    d.maps[pr.second],
                                    d.packed[pr.second].get(), &p, nullptr));
    cells += d.cells[k];
    if (++k == d.pairs.size()) k = 0;
  }
  state.counters["kernel"] =
      (double)(drkernelcalls() - calls) / (double)state.iterations();
  state.counters["cells/ns"] =
      benchmark::Counter((double)cells * 1e-9, benchmark::Counter::kIsRate);
}

/* Packing one map for the kernel. */
void BM_pack(benchmark::State& state) {
  const dataset& d = data(false, (int)state.range(0), (int)state.range(1), 40);
  drparams p = drdefaults();
  size_t k = 0;
  for (auto _ : state) {
    drpackptr q = drpack(d.maps[k], &p);
    benchmark::DoNotOptimize(q.get());
    if (++k == d.maps.size()) k = 0;
  }
}

void BM_kernel(benchmark::State& s) { kernel(s, false); }
void BM_whole(benchmark::State& s) { run(s, false, false); }
void BM_whole_plain(benchmark::State& s) { run(s, false, true); }
void BM_frac(benchmark::State& s) { run(s, true, false); }

// Arguments: smallest and largest map (nodes out of a pool of 300, in
// shuffled order), number of maps.
BENCHMARK(BM_whole)
    ->Args({300, 300, 40})
    ->Args({300, 300, 200})
    ->Args({300, 300, 2})
    ->Args({200, 300, 40})
    ->Args({30, 60, 40})
    ->Args({60, 60, 200})
    ->Args({20, 20, 1000});
// The kernel on the same sets, and at 60 and 20 nodes, where the fixed
// cost of a pair shows.
BENCHMARK(BM_kernel)
    ->Args({300, 300, 40})
    ->Args({300, 300, 200})
    ->Args({300, 300, 2})
    ->Args({200, 300, 40})
    ->Args({30, 60, 40})
    ->Args({60, 60, 200})
    ->Args({20, 20, 1000});
BENCHMARK(BM_pack)->Args({300, 300})->Args({60, 60})->Args({20, 20});
BENCHMARK(BM_whole_plain)->Args({300, 300, 40})->Args({200, 300, 40});
BENCHMARK(BM_frac)
    ->Args({300, 300, 40})
    ->Args({300, 300, 2})
    ->Args({200, 300, 40});

}  // namespace

BENCHMARK_MAIN();
