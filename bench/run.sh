#!/bin/bash
# The suite's speed, from nothing: builds a Release tree with the
# benchmarks, writes the data set (200 maps of 300 nodes, whole-number
# influences, and the same with three decimals), then prints
#   - the form-1 reader (MB/s) and the distance loop (cells per ns), from
#     Google Benchmark;
#   - mapgap -f with the default cache and with -c 200, blendo -f, each with
#     /usr/bin/time -v (wall time, peak memory) beside the time cat takes to
#     copy every map file the command opens, in the same order, to /dev/null;
#   - a check that the fast distance loop gives the same bits as the
#     straightforward sum in the defined order, for every pair of both sets.
# Not part of the tests.   bench/run.sh [build-directory]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-"$here/build-bench"}
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j "$(nproc)" >/dev/null
bin=$tree/bin
data=$here/bench/data
mkdir -p "$data"
[ -f "$data/int/maps.list" ] || "$bin/mapdata_gen" -n 200 -s 300 -p 300 "$data/int" >/dev/null
[ -f "$data/frac/maps.list" ] || "$bin/mapdata_gen" -n 200 -s 300 -p 300 -x "$data/frac" >/dev/null

echo "== reader and distance loop (Google Benchmark, medians of 5)"
"$bin/readmap_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E 'median'
"$bin/distratio_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E 'median'

. "$here/bench/timing.sh"

# catted LABEL FILE-OF-NAMES: median time of five runs of cat over those
# files, in that order.
catted() {
  : >"$data/walls"
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    xargs cat <"$2" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l >>"$data/walls"
  done
  printf '%-34s wall %6.2f s  (%d files)\n' "$1" "$(median "$data/walls")" "$(wc -l <"$2")"
}

cd "$data/int"
"$bin/openseq_gen" mapgap 40 maps.list >"$data/open-mapgap40" 2>/dev/null
"$bin/openseq_gen" mapgap 200 maps.list >"$data/open-mapgap200" 2>/dev/null
"$bin/openseq_gen" blendo maps.list >"$data/open-blendo" 2>/dev/null
echo "== whole commands, 200 maps of 300 nodes"
timed "mapgap -f (cache 40)" "$bin/mapgap" -f maps.list
catted "  cat of the files it opens" "$data/open-mapgap40"
"$bin/mapgap" -v -f maps.list 2>&1 >/dev/null | tail -2 | tr '\n' ' '
echo
timed "mapgap -c 200 -f" "$bin/mapgap" -c 200 -f maps.list
catted "  cat of the files it opens" "$data/open-mapgap200"
timed "blendo -f" "$bin/blendo" -f maps.list
catted "  cat of the files it opens" "$data/open-blendo"
cd "$data/frac"
timed "mapgap -c 200 -f (three decimals)" "$bin/mapgap" -c 200 -f maps.list

echo "== the fast distance loop against the straightforward one, every pair"
for set in int frac; do
  cd "$data/$set"
  printf '%s: ' "$set"
  "$bin/drcheck_gen" maps.list
done
rm -f "$data/time.txt" "$data/walls"
