#!/bin/bash
# Small maps on one core, before and after, side by side in one run: builds
# this tree (build-bench) and an earlier commit (build-before-COMMIT, from
# git archive), writes the data sets, and runs mapgap -j 1 -c N -f on each
# with both binaries in turn, rep by rep, pinned to one processor.  For
# each it prints the median processor time (perf stat's task-clock, with
# standard output to /dev/null), the median wall time with standard output
# to a file (the lines written, as a researcher runs it), the time a pair
# of each, and, against the standalone bound (bench/drbound_bench.cc: the
# plain vector loop, and the one on the kernel's sad bytes), the ratio.
# The outputs of the two binaries are compared.  Not part of the tests.
#   bench/small.sh [before-commit [repetitions [processor]]]
#   (default: 8ccac93, 7, 7)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
before=${1:-8ccac93}
reps=${2:-7}
cpu=${3:-7}
. "$here/bench/trees.sh"
buildtrees "$here" "$before" mapgap mapdata_gen drbound_bench
A=$after_tree/bin/mapgap
B=$before_tree/bin/mapgap
data=$here/bench/data
mkdir -p "$data"
gen m1000x60p90 1000 60 90
gen m1000x20p90 1000 20 90
gen m1000x20 1000 20 300
gen m3000x60 3000 60 300
perf=1
perf stat -x, -e task-clock true >/dev/null 2>&1 || perf=0
echo "machine: $(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg); pinned to processor $cpu"
"$after_tree/bin/drbound_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_filter='BM_bound(sad)?/' 2>/dev/null | awk '/_median/ {print $1, $2}' >"$data/bound"
median() { sort -g "$1" | awk '{w[NR] = $1} END {print w[int((NR + 1) / 2)]}'; }
for set in m1000x60p90:1000/60/90 m1000x20p90:1000/20/90 m1000x20:1000/20/300 m3000x60:; do
  args=${set#*:}
  set=${set%%:*}
  cd "$data/$set"
  n=$(wc -l <maps.list)
  pairs=$((n * (n - 1) / 2))
  for t in b a; do : >"$data/$t.cpu"; : >"$data/$t.wall"; done
  for _ in $(seq "$reps"); do
    for t in b a; do
      bin=$B
      [ $t = a ] && bin=$A
      if [ $perf = 1 ]; then
        taskset -c "$cpu" perf stat -x, -e task-clock "$bin" -j 1 -c "$n" -m "$n" -f maps.list 2>&1 >/dev/null |
          awk -F, '/task-clock/ {print $1 / 1000}' >>"$data/$t.cpu"
      fi
      s=$EPOCHREALTIME
      taskset -c "$cpu" "$bin" -j 1 -c "$n" -m "$n" -f maps.list >"$data/$t.out" 2>"$data/$t.err"
      e=$EPOCHREALTIME
      awk -v s="$s" -v e="$e" 'BEGIN {print e - s}' >>"$data/$t.wall"
    done
  done
  cmp -s "$data/b.out" "$data/a.out" && cmp -s "$data/b.err" "$data/a.err" || echo "  OUTPUT DIFFERS"
  line() {  # line WHAT BEFORE AFTER: seconds, and ns a pair
    awk -v w="$1" -v b="$2" -v a="$3" -v p="$pairs" \
      'BEGIN {printf "  %-26s before %7.1f ms (%5.1f ns a pair), after %7.1f ms (%5.1f ns a pair)\n",
              w, b * 1e3, b * 1e9 / p, a * 1e3, a * 1e9 / p}'
  }
  echo "== $set: mapgap -j 1 -c $n, $pairs pairs (medians of $reps)"
  if [ $perf = 1 ]; then line "processor, out to null" "$(median "$data/b.cpu")" "$(median "$data/a.cpu")"; fi
  line "wall, out to a file" "$(median "$data/b.wall")" "$(median "$data/a.wall")"
  if [ -n "$args" ] && [ $perf = 1 ]; then
    for k in bound boundsad; do
      awk -v key="BM_$k/${args}_median" -v a="$(median "$data/a.cpu")" -v b="$(median "$data/b.cpu")" -v p="$pairs" \
        '$1 == key {m = $2 / 1000; printf "  %-26s %7.1f ms (%5.1f ns a pair): before %.2fx, after %.2fx\n",
                    "BM_" substr(key, 4, index(key, "/") - 4), m * 1e3, m * 1e9 / p, b / m, a / m}' "$data/bound"
    done
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$data/bound" "$data"/[ab].cpu "$data"/[ab].wall "$data"/[ab].out "$data"/[ab].err
