#!/bin/bash
# clusto on 3,000 maps (4.5 million distance lines): builds a Release tree
# with the benchmarks, writes the lines once, then prints the clustering
# alone (Google Benchmark, medians of 3) and the whole command for each
# linkage and with the picture, beside tabulo and cat on the same input
# (median wall time of five runs and peak memory, from /usr/bin/time -v).
# Not part of the tests.   bench/clusto.sh [build-directory]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-"$here/build-bench"}
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j 4 >/dev/null
bin=$tree/bin
data=$here/bench/data
mkdir -p "$data"
lines=$data/dr3000.txt
[ -f "$lines" ] || "$bin/drlines_gen" 3000 6 1 >"$lines"

echo "== clustering alone (Google Benchmark, medians of 3)"
"$bin/clusto_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E 'median'

. "$here/bench/timing.sh"
timedin=$lines

echo "== 3,000 maps, $(wc -l <"$lines") lines, $(du -m "$lines" | cut -f1) MB"
timed "cat" cat
timed "tabulo" "$bin/tabulo"
timed "clusto (average)" "$bin/clusto"
timed "clusto -m complete" "$bin/clusto" -m complete
timed "clusto -m single" "$bin/clusto" -m single
timed "clusto -w" "$bin/clusto" -w
timed "clusto -g picture" "$bin/clusto" -g "$data/clusto3000.svg"
