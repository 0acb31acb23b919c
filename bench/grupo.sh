#!/bin/bash
# grupo's steps alone (bench/grupo_bench.cc), then grupo on 3,000 maps
# (4.5 million distance lines) in 3 groups, 999
# permutations, every table but the links, beside the same work in R's
# vegan (bench/grupo_vegan.R, one run: it takes minutes).  grupo: median
# wall time of five runs and peak memory (/usr/bin/time -v), on one thread
# and on every core, without and with a Mantel column.
# Not part of the tests.   bench/grupo.sh [build-directory]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-"$here/build-bench"}
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j 4 >/dev/null
bin=$tree/bin
data=$here/bench/data
mkdir -p "$data"
lines=$data/dr3000.txt
table=$data/groups3000.csv
[ -f "$lines" ] || "$bin/drlines_gen" 3000 6 1 >"$lines"
[ -f "$table" ] || awk 'BEGIN { srand(1); print "id,group,age";
  for (i = 1; i <= 3000; i++) printf "r%d,%s,%d\n", i, substr("abc", int(rand() * 3) + 1, 1), 20 + int(rand() * 50) }' >"$table"

echo "== the steps alone (Google Benchmark, medians of 3)"
"$bin/grupo_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E 'median'

. "$here/bench/timing.sh"
cores=$(nproc)
echo "== grupo, 3,000 maps, $(wc -l <"$lines") lines, 3 groups, 999 permutations"
timed "grupo -j 1" "$bin/grupo" -G "$table" "$lines"
timed "grupo -j $cores" "$bin/grupo" -G "$table" -j "$cores" "$lines"
timed "grupo -M age -j 1" "$bin/grupo" -G "$table" -M age "$lines"
timed "grupo -M age -j $cores" "$bin/grupo" -G "$table" -M age -j "$cores" "$lines"
if command -v Rscript >/dev/null && Rscript -e 'library(vegan)' >/dev/null 2>&1; then
  echo "== vegan, the same work (one run)"
  /usr/bin/time -v Rscript "$here/bench/grupo_vegan.R" "$lines" "$table" 2>"$data/time.txt"
  grep -E 'Elapsed|Maximum resident' "$data/time.txt"
else
  echo "== vegan is not installed: no comparison"
fi
