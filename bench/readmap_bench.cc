// Speed of the form-1 reader on 300-node maps as the writers lay them out:
// whole numbers (form 1) and three decimals (form 2).  Each map is written
// once into a temporary file; every iteration rewinds the file and reads the
// whole map with rmap1, so the figure includes the stdio reads from the page
// cache that every tool pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "maprec.h"

namespace {

const int nodes = 300;

/* A map of 300 nodes numbered 1..300 whose values come from value(rng). */
template <class F>
maprec* makemap(F value) {
  std::mt19937 rng(2718);
  maprec* map = blankmap();
  map->size = nodes;
  map->nodes = ivector(1, nodes);
  map->cell = matrix(1, nodes, 1, nodes);
  map->minnode = 1;
  map->maxnode = nodes;
  map->id = mystrdup("bench");
  for (int i = 1; i <= nodes; i++) {
    map->nodes[i] = i;
    for (int j = 1; j <= nodes; j++) map->cell[i][j] = value(rng);
  }
  return map;
}

/* The map written with w into a temporary file; *bytes is its length. */
FILE* mapfile(writefn w, maprec* map, long* bytes) {
  FILE* fp = std::tmpfile();
  w(fp, map);
  std::fflush(fp);
  *bytes = std::ftell(fp);
  emptymap(map);
  return fp;
}

void readloop(benchmark::State& state, FILE* fp, long bytes) {
  for (auto _ : state) {
    std::rewind(fp);
    maprec* map = rmap1(fp);
    benchmark::DoNotOptimize(map->cell.p);
    emptymap(map);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * bytes);
  state.counters["file_bytes"] = (double)bytes;
  std::fclose(fp);
}

/* Whole numbers -3..3, as interviews give them. */
void BM_rmap1_form1(benchmark::State& state) {
  long bytes;
  FILE* fp = mapfile(wmap1, makemap([](std::mt19937& r) {
                       return (float)((int)(r() % 7) - 3);
                     }),
                     &bytes);
  readloop(state, fp, bytes);
}
BENCHMARK(BM_rmap1_form1);

/* Fractions in -3..3, as averages give them, written with three decimals. */
void BM_rmap1_form2(benchmark::State& state) {
  long bytes;
  FILE* fp =
      mapfile(wmap2, makemap([](std::mt19937& r) {
                return std::uniform_real_distribution<float>(-3.0f, 3.0f)(r);
              }),
              &bytes);
  readloop(state, fp, bytes);
}
BENCHMARK(BM_rmap1_form2);

/* Neither layout: tenths in -3..3 written as "%g" behind single blanks,
 * as a hand-made or converted map may have them. */
void BM_rmap1_free(benchmark::State& state) {
  std::mt19937 rng(2718);
  std::string text = "Map id: free\n300\n";
  for (int i = 1; i <= nodes; i++) text += " " + std::to_string(i);
  char cell[32];
  for (int i = 0; i < nodes * nodes; i++) {
    std::snprintf(cell, sizeof cell, i % nodes ? " %g" : "\n%g",
                  (int)(rng() % 61 - 30) / 10.0);
    text += cell;
  }
  text += "\n";
  FILE* fp = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), fp);
  std::fflush(fp);
  readloop(state, fp, (long)text.size());
}
BENCHMARK(BM_rmap1_free);

}  // namespace

BENCHMARK_MAIN();
