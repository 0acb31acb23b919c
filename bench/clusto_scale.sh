#!/bin/bash
# clusto at scale beside SciPy: M maps (default 10,000: 50 million lines)
# of bench/drlines_gen camps.  Prints
#   - the clustering alone for each linkage on a random table of M maps
#     (clusto_bench, with and without large pages, medians of 3) beside
#     SciPy's linkage on a table of the same kind (medians of 3);
#   - the whole command `clusto -m L -k 10` beside SciPy's read (pandas) +
#     linkage + fcluster on the same lines, median wall time of five runs
#     and peak memory, with the peak as a multiple of the table of
#     M(M-1)/2 doubles;
#   - the same for an older clusto binary when one is given, side by side.
# Needs /usr/bin/python3 with SciPy and pandas.  Not part of the tests.
#   bench/clusto_scale.sh [M [older-clusto [build-directory]]]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
maps=${1:-10000}
old=${2:-}
tree=${3:-"$here/build-bench"}
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j 6 >/dev/null
bin=$tree/bin
data=$here/bench/data
mkdir -p "$data"
lines=$data/dr$maps.txt
[ -f "$lines" ] || "$bin/drlines_gen" "$maps" 6 1 >"$lines"
table=$(echo "$maps * ($maps - 1) / 2 * 8 / 1048576" | bc -l)
printf '== %d maps, %d lines, %d MB; the table in double %.1f MB; %d cores\n' \
  "$maps" "$(( maps * (maps - 1) / 2 ))" "$(du -m "$lines" | cut -f1)" "$table" "$(nproc)"

echo "== clustering alone, $maps maps"
"$bin/clusto_bench" --benchmark_filter="BM_cluster/$maps/" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median' || true
for l in average complete single; do
  /usr/bin/python3 "$here/bench/clusto_scipy.py" alone "$l" "$maps"
done

. "$here/bench/timing.sh"
timedin=$lines
ratio() { awk -v t="$table" '/peak/ {printf "%s  (%.2f x the table)\n", $0, $(NF-1) / t; next} {print}'; }
echo "== whole command, -k 10"
for l in average complete single; do
  timed "clusto -m $l -k 10" "$bin/clusto" -m "$l" -k 10 | ratio
  [ -z "$old" ] || timed "older clusto -m $l -k 10" "$old" -m "$l" -k 10 | ratio
  timed "SciPy read + linkage + fcluster" /usr/bin/python3 "$here/bench/clusto_scipy.py" whole "$l" 10 | ratio
done
