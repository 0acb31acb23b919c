// A standalone bound for the pair loop on one core: the same maps as
// mapdata_gen writes (seed 1), held as bytes in rows laid out over the pool
// of the node numbers the maps use, and every pair's distance ratio under
// the default settings (alpha 1, beta 3, gamma 1, delta 0, epsilon 2) in the
// plainest vector loop: no files, no packing, no lines, no checks.  What
// mapgap -j 1 -c N does on the same data, divided by this, is how far the
// whole command lies from the arithmetic.  Reported as ns a pair.
// BM_boundsad does the same sums on cells kept as the kernel keeps them
// (x + 128, one vpsadbw a vector), the bound for that layout.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mapdata.h"

namespace {

struct boundset {
  int stride = 0, words = 0;
  std::vector<int8_t> cells;   // maps x stride x stride
  std::vector<uint8_t> biased;  // the same, x + 128 at the nodes held
  std::vector<uint8_t> mask;   // maps x stride: 0xff at the nodes held
  std::vector<uint64_t> held;  // maps x words
  std::vector<long long> nz;   // non-zero cells off the diagonal
  std::vector<int> nrows;      // nodes held
  int maps = 0;
};

boundset makeset(int maps, int size, int pool) {
  mapdata_opts o;
  o.size = o.minsize = size;
  o.pool = pool;
  mapdata_rng g{1};
  std::vector<maprec*> all;
  std::vector<char> used((size_t)pool + 1);
  for (int k = 0; k < maps; k++) {
    all.push_back(mapdata_map(g, o, "m"));
    for (int i = 1; i <= size; i++) used[all.back()->nodes[i]] = 1;
  }
  std::vector<int> at((size_t)pool + 1, -1);
  int p = 0;
  for (int v = 1; v <= pool; v++)
    if (used[v]) at[v] = p++;
  boundset b;
  b.maps = maps;
  b.stride = (p + 31) / 32 * 32;
  b.words = (b.stride + 63) / 64;
  size_t s = (size_t)b.stride;
  b.cells.assign((size_t)maps * s * s, 0);
  b.biased.assign((size_t)maps * s * s, 0);
  b.mask.assign((size_t)maps * s, 0);
  b.held.assign((size_t)maps * b.words, 0);
  b.nz.assign(maps, 0);
  b.nrows.assign(maps, size);
  for (int k = 0; k < maps; k++) {
    maprec* m = all[k];
    for (int i = 1; i <= size; i++) {
      int u = at[m->nodes[i]];
      b.mask[k * s + u] = 0xff;
      b.held[(size_t)k * b.words + u / 64] |= 1ull << (u % 64);
      for (int j = 1; j <= size; j++) {
        int v = at[m->nodes[j]];
        int8_t x = i == j ? 0 : (int8_t)m->cell[i][j];
        b.cells[((size_t)k * s + u) * s + v] = x;
        b.biased[((size_t)k * s + u) * s + v] = (uint8_t)(x ^ 0x80);
        b.nz[k] += x != 0;
      }
    }
    emptymap(m);
  }
  return b;
}

/* The sum of the four 64-bit lanes of v. */
__attribute__((target("avx2"))) long long lanes(__m256i v) {
  alignas(32) long long l[4];
  _mm256_store_si256((__m256i*)l, v);
  return l[0] + l[1] + l[2] + l[3];
}

/* The ratio of maps i and j from pc common nodes, the common-cell sum S
 * and the units of gamma 1. */
float ratio(const boundset& b, int i, int j, long long pc, long long S,
            long long units) {
  long long p1 = b.nrows[i] - pc, p2 = b.nrows[j] - pc;
  long long M =
      6 * (pc * pc - pc) + (p1 * p1 + p2 * p2 + 2 * (p1 + p2) * pc - (p1 + p2));
  return M ? (float)((double)(S + units) / (double)M) : -1.0f;
}

/* The mask of the columns both maps i and j hold. */
__attribute__((target("avx2"))) void commonmask(const boundset& b, int i, int j,
                                                uint8_t* mc) {
  size_t s = (size_t)b.stride;
  for (size_t c = 0; c < s; c += 32)
    _mm256_store_si256(
        (__m256i*)(mc + c),
        _mm256_and_si256(
            _mm256_loadu_si256((const __m256i*)&b.mask[i * s + c]),
            _mm256_loadu_si256((const __m256i*)&b.mask[j * s + c])));
}

/*
 * The pair's distance ratio.  Plain: the cells as signed bytes, |x - y| by
 * a subtraction and an absolute value, the non-zero cells counted in each
 * vector.  With sadbytes, the same sums with the cells stored as x + 128
 * (0 where a map holds no node), as the kernel keeps them: one vpsadbw of
 * the masked bytes gives sum |x - y|, and the zero cells (the byte 128)
 * are counted in bytes over a row and summed once a row.  The same
 * arithmetic and values, in fewer instructions: the bound for a kernel
 * that uses that layout.
 */
template <bool sadbytes>
__attribute__((target("avx2,popcnt"))) float pairof(const boundset& b, int i,
                                                    int j) {
  size_t s = (size_t)b.stride;
  const uint64_t* ha = &b.held[(size_t)i * b.words];
  const uint64_t* hb = &b.held[(size_t)j * b.words];
  alignas(32) uint8_t mc[4096];
  commonmask(b, i, j, mc);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi8((char)0x80);
  __m256i sad = zero, seen = zero;
  long long pc = 0;
  for (int w = 0; w < b.words; w++) {
    uint64_t com = ha[w] & hb[w];
    pc += __builtin_popcountll(com);
    for (; com; com &= com - 1) {
      size_t u = (size_t)w * 64 + (size_t)__builtin_ctzll(com);
      size_t rx = ((size_t)i * s + u) * s, ry = ((size_t)j * s + u) * s;
      const uint8_t* x = sadbytes ? &b.biased[rx] : (const uint8_t*)&b.cells[rx];
      const uint8_t* y = sadbytes ? &b.biased[ry] : (const uint8_t*)&b.cells[ry];
      __m256i z8 = zero;
      for (size_t c = 0; c < s; c += 32) {
        __m256i m = _mm256_load_si256((const __m256i*)(mc + c));
        __m256i xv =
            _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(x + c)), m);
        __m256i yv =
            _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(y + c)), m);
        if (sadbytes) {
          sad = _mm256_add_epi64(sad, _mm256_sad_epu8(xv, yv));
          z8 = _mm256_sub_epi8(z8, _mm256_add_epi8(_mm256_cmpeq_epi8(xv, bias),
                                                   _mm256_cmpeq_epi8(yv, bias)));
        } else {
          sad = _mm256_add_epi64(
              sad,
              _mm256_sad_epu8(_mm256_abs_epi8(_mm256_sub_epi8(xv, yv)), zero));
          __m256i z = _mm256_add_epi8(_mm256_cmpeq_epi8(xv, zero),
                                      _mm256_cmpeq_epi8(yv, zero));
          seen = _mm256_add_epi64(
              seen,
              _mm256_sad_epu8(_mm256_add_epi8(z, _mm256_set1_epi8(2)), zero));
        }
      }
      if (sadbytes) seen = _mm256_add_epi64(seen, _mm256_sad_epu8(z8, zero));
    }
  }
  // Plain: the columns outside the common nodes were masked to 0 in both
  // rows and counted as two zeros each; the cells between common nodes that
  // are non-zero are the rest.  With sadbytes: the zeros among the pc x pc
  // common cells of each map, the rest of them non-zero.
  long long nonzero = sadbytes ? 2 * pc * pc - lanes(seen) : lanes(seen);
  return ratio(b, i, j, pc, lanes(sad), b.nz[i] + b.nz[j] - nonzero);
}
float pair(const boundset& b, int i, int j) { return pairof<false>(b, i, j); }
float pairsad(const boundset& b, int i, int j) { return pairof<true>(b, i, j); }

template <float (*pairfn)(const boundset&, int, int)>
void bound(benchmark::State& state) {
  static std::vector<std::pair<long, boundset*>> made;
  long key = (state.range(0) * 1000 + state.range(1)) * 1000 + state.range(2);
  boundset* b = nullptr;
  for (auto& m : made)
    if (m.first == key) b = m.second;
  if (!b) {
    b = new boundset(
        makeset((int)state.range(0), (int)state.range(1), (int)state.range(2)));
    made.push_back({key, b});
  }
  long long pairs = 0;
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < b->maps; i++)
      for (int j = i + 1; j < b->maps; j++) sum += pairfn(*b, i, j);
    benchmark::DoNotOptimize(sum);
    pairs += (long long)b->maps * (b->maps - 1) / 2;
  }
  state.counters["ns/pair"] =
      benchmark::Counter((double)pairs * 1e-9, benchmark::Counter::kIsRate |
                                                   benchmark::Counter::kInvert);
}

}  // namespace

void BM_bound(benchmark::State& state) { bound<pair>(state); }
void BM_boundsad(benchmark::State& state) { bound<pairsad>(state); }

// Arguments: maps, nodes of each, pool (node numbers 1..pool).
BENCHMARK(BM_bound)
    ->Args({1000, 60, 90})
    ->Args({1000, 20, 90})
    ->Args({1000, 20, 300})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_boundsad)
    ->Args({1000, 60, 90})
    ->Args({1000, 20, 90})
    ->Args({1000, 20, 300})
    ->Unit(benchmark::kMillisecond);

// The two ways give the same values.
void BM_boundsame(benchmark::State& state) {
  boundset b = makeset(200, (int)state.range(0), (int)state.range(1));
  long differ = 0;
  for (auto _ : state)
    for (int i = 0; i < b.maps; i++)
      for (int j = i + 1; j < b.maps; j++)
        differ += pair(b, i, j) != pairsad(b, i, j);
  if (differ) state.SkipWithError("the two bounds differ");
}
BENCHMARK(BM_boundsame)->Args({60, 90})->Args({20, 300})->Iterations(1);

BENCHMARK_MAIN();
