#!/bin/bash
# simulo's cost on runs that never settle: a two-concept map that turns
# by one radian a step (kosko, tanh, lambda 1.5: a closed curve that the
# states go round without ever repeating within eps = 1e-12), and the same
# turning pair driving 298 further concepts.  Prints wall time and peak
# memory (/usr/bin/time) for -x 100000 on the small map and -x 1000000 on
# both, and (Google Benchmark, simulo_bench) the time a step of the
# iteration beside a standalone loop of the same matrix-vector products and
# squashing.  Not part of the tests.   bench/simulo.sh [build-directory]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-"$here/build-bench"}
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON >/dev/null
cmake --build "$tree" -j 4 --target simulo simulo_bench >/dev/null
bin=$tree/bin
data=$here/bench/data/simulo
mkdir -p "$data"

# 3 cos(1) = 1.6209, 3 sin(1) = 2.5244: a rotation by one radian.
printf 'Map id: turn\n2\n1 2\n1.6209 2.5244\n-2.5244 1.6209\n' >"$data/turn.map"
awk 'BEGIN {
  srand(3); n = 300
  printf "Map id: turn300\n%d\n", n
  for (i = 1; i <= n; i++) printf "%d%s", i, i < n ? " " : "\n"
  for (i = 1; i <= n; i++) {
    for (j = 1; j <= n; j++) {
      v = 0
      if (i == 1 && j == 1 || i == 2 && j == 2) v = 1.6209
      else if (i == 1 && j == 2) v = 2.5244
      else if (i == 2 && j == 1) v = -2.5244
      else if (i <= 2 && j > 2) v = 2 * rand() - 1
      else if (j > 2 && rand() < 0.05) v = 0.6 * rand() - 0.3
      printf "%.3f%s", v, j < n ? " " : "\n"
    }
  }
}' >"$data/turn300.map"

run() {
  local map=$1 steps=$2
  printf '%-14s -x %-8s ' "$(basename "$map")" "$steps"
  /usr/bin/time -f '%e s wall, %M KB peak' "$bin/simulo" -r kosko -q tanh -l 1.5 \
    -e 1e-12 -x "$steps" "$map" 2>&1 >/dev/null | grep -E 'wall|after' | tr '\n' ' '
  echo
}
run "$data/turn.map" 100000
run "$data/turn.map" 1000000
run "$data/turn300.map" 1000000

echo "== a step: fcmrun against the standalone loop (medians of 5)"
"$bin/simulo_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E 'median'
