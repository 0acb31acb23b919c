#!/bin/sh
# Speed of mapgap: builds the benchmarks in a Release tree, writes the data
# set (200 maps of 300 nodes, whole-number influences) and runs
#   - distratio_bench (the distance loop alone, compared cells per second),
#   - mapgap -f on the data set with the default cache and with -c 200,
#     timed by /usr/bin/time -v (wall time, peak memory), and once more with
#     -v for the number of map files opened.
# Not part of the tests.
#   bench/mapgap_bench.sh [build-directory [data-directory]]
#   (defaults: build-bench and bench/data/maps200)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-"$here/build-bench"}
data=${2:-"$here/bench/data/maps200"}
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j8 --target mapgap mapdata_gen distratio_bench >/dev/null
mkdir -p "$data"
[ -f "$data/maps.list" ] || "$tree/bin/mapdata_gen" -n 200 -s 300 -p 300 "$data"

"$tree/bin/distratio_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

cd "$data"
for cache in "" "-c 200"; do
  echo "== mapgap $cache -f maps.list"
  /usr/bin/time -v "$tree/bin/mapgap" $cache -f maps.list 2>time.txt >/dev/null
  grep -E "Elapsed|Maximum resident" time.txt
  "$tree/bin/mapgap" -v $cache -f maps.list 2>&1 >/dev/null | tail -2
done
rm -f time.txt
