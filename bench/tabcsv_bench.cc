// Speed of tabulo -x's writer: the full table of 3,000 maps (9 M cells,
// about 63 MB of CSV) written to /dev/null, by the buffered writer and,
// side by side in the same run, by the fprintf-per-cell writer it
// replaced.  The figure is MB of CSV written per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "quote.h"
#include "tabcsv.h"

namespace {

const long long maps = 3000;

/* The strict upper triangle of random four-decimal distances, a few -1. */
struct table {
  std::vector<std::vector<float>> tri;
  std::vector<float*> rows;
  std::vector<std::string> names;
  std::vector<const char*> labels;
  table() {
    std::mt19937 rng(77);
    for (long long i = 1; i < maps; i++) {
      tri.emplace_back();
      for (long long j = i + 1; j <= maps; j++)
        tri.back().push_back(rng() % 500 ? (float)(rng() % 10000) / 1e4f
                                         : -1.0f);
    }
    for (auto& r : tri) rows.push_back(r.data());
    for (long long i = 0; i < maps; i++)
      names.push_back("farmer" + std::to_string(i + 1));
    for (auto& n : names) labels.push_back(n.c_str());
  }
};

const table& data() {
  static table t;
  return t;
}

/* The writer before: one fprintf a cell. */
void oldwriter(FILE* out, const table& t) {
  std::fputs("\"\"", out);
  for (long long j = 0; j < maps; j++) {
    std::fputc(',', out);
    std::fputs(csvquote(t.labels[(size_t)j]).c_str(), out);
  }
  std::fputc('\n', out);
  for (long long i = 1; i <= maps; i++) {
    std::fputs(csvquote(t.labels[(size_t)i - 1]).c_str(), out);
    for (long long j = 1; j <= maps; j++) {
      float v = 0.0f;
      if (i < j) v = t.rows[(size_t)i - 1][j - i - 1];
      if (i > j) v = t.rows[(size_t)j - 1][i - j - 1];
      std::fprintf(out, ",%.4f", (double)v);
    }
    std::fputc('\n', out);
  }
}

template <class W>
void run(benchmark::State& state, W write) {
  const table& t = data();
  FILE* out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    long before = std::ftell(out);
    write(out, t);
    std::fflush(out);
    benchmark::DoNotOptimize(before);
  }
  /* The bytes of one table, counted once. */
  FILE* count = std::tmpfile();
  write(count, t);
  std::fflush(count);
  long bytes = std::ftell(count);
  std::fclose(count);
  std::fclose(out);
  state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

void BM_CsvBuffered(benchmark::State& state) {
  run(state, [](FILE* out, const table& t) {
    csvtable(out, t.labels, t.rows.data(), maps);
  });
}
void BM_CsvFprintf(benchmark::State& state) {
  run(state, [](FILE* out, const table& t) { oldwriter(out, t); });
}

BENCHMARK(BM_CsvFprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvBuffered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
