// Speed of the csv and edges readers on what the writers write: one csv
// file of a 300-concept map (half its cells non-zero, three decimals) and
// one edge list of 200 such maps.  Each file is written once; every
// iteration reads it whole with the reader, maps built included.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "forms.h"

namespace {

const int nodes = 300;

mapptr randommap(std::mt19937* rng, const std::string& id) {
  std::vector<int> numbers;
  for (int i = 1; i <= nodes; i++) numbers.push_back(i);
  mapptr m = newmap(id, numbers);
  std::uniform_int_distribution<int> v(-3000, 3000);
  for (int i = 1; i <= nodes; i++)
    for (int j = 1; j <= nodes; j++)
      if ((*rng)() % 2) m->cell[i][j] = v(*rng) / 1000.0f;
  return m;
}

/* count maps written with w into a file of the given name; *bytes is its
 * length. */
std::string writefile(const char* name, formwriter w, int count, long* bytes) {
  std::string path =
      std::string("/tmp/") + name + "." + std::to_string(getpid());
  FILE* fp = std::fopen(path.c_str(), "w");
  std::mt19937 rng(4);
  for (int k = 0; k < count; k++) {
    mapptr m = randommap(&rng, "m" + std::to_string(k));
    w(fp, m.get(), nullptr, k == 0);
  }
  *bytes = std::ftell(fp);
  std::fclose(fp);
  return path;
}

void readwith(benchmark::State& state, formreader read, formwriter write,
              const char* name, int count) {
  long bytes = 0;
  std::string path = writefile(name, write, count, &bytes);
  for (auto _ : state) {
    std::vector<mapptr> maps;
    read(path.c_str(), nullptr, &maps);
    benchmark::DoNotOptimize(maps.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  unlink(path.c_str());
}

void BM_readcsv(benchmark::State& state) {
  readwith(state, readcsv, writecsv, "bench.csv", 1);
}
void BM_readedges(benchmark::State& state) {
  readwith(state, readedges, writeedges, "bench.edges", 200);
}

BENCHMARK(BM_readcsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readedges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
