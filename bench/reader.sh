#!/bin/sh
# Speed of the form-1 reader: builds the benchmarks in a Release tree and
# runs readmap_bench (300-node maps in the layouts of wmap1 and wmap2),
# printing the median of five runs.  Not part of the tests.
#   bench/reader.sh [build-directory]   (default: build-bench)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-"$here/build-bench"}
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j8 --target readmap_bench >/dev/null
"$tree/bin/readmap_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
