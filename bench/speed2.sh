#!/bin/bash
# Before and after, side by side in one run: builds the benchmarks of this
# tree (build-bench) and of an earlier commit (build-before, from git
# archive), writes the data sets, and prints for each line the median wall
# time of the runs with the smallest and largest in brackets (the noise of
# a shared machine), and the peak memory:
#   - the pair loop (Google Benchmark): dist_ratio per pair against the
#     kernel on packed maps, at 300, 60 and 20 nodes;
#   - mapgap -c N -f on 1000 maps of 300 nodes, 1000 of 20 and 3000 of 20
#     (node numbers out of 300), before, and after with -j 1 and on every
#     processor; then the speed-up of -j 1, 2, 4, 8, 15;
#   - the cache lookup, on 3000 x 20 with a cache of half the maps;
#   - mapgap -v against the plain run (200 x 300, -c 200);
#   - mapgap with the default cache (200 x 300) against cat of the files it
#     opens;
#   - the form-1 reader, and tabulo on the 4.5 million lines of 3000 maps.
# Not part of the tests.
#   bench/speed2.sh [before-commit [repetitions]]   (default: b5c968b, 5)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
before=${1:-b5c968b}
reps=${2:-5}
after_tree=$here/build-bench
before_tree=$here/build-before
cmake -S "$here" -B "$after_tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build "$after_tree" -j 4 >/dev/null
if [ ! -x "$before_tree/bin/mapgap" ]; then
  mkdir -p "$before_tree/src"
  git -C "$here" archive "$before" | tar -x -C "$before_tree/src"
  cmake -S "$before_tree/src" -B "$before_tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON \
    -DBUILD_TESTS=OFF >/dev/null
  cmake --build "$before_tree" -j 4 >/dev/null
fi
A=$after_tree/bin
B=$before_tree/bin
data=$here/bench/data
mkdir -p "$data"
gen() {  # gen DIR MAPS SIZE
  [ -f "$data/$1/maps.list" ] || "$A/mapdata_gen" -n "$2" -s "$3" -p 300 "$data/$1" >/dev/null
}
gen int 200 300
gen m1000x300 1000 300
gen m1000x20 1000 20
gen m3000x20 3000 20
cores=$(nproc)

# run LABEL COMMAND...: the median [min-max] of $reps wall times and the
# peak memory of the last run; standard error goes to $data/err.
run() {
  local label=$1
  shift
  : >"$data/walls"
  local mem=0
  for _ in $(seq "$reps"); do
    /usr/bin/time -f '%e %M' -o "$data/time.txt" "$@" >/dev/null 2>"$data/err" || true
    awk '{print $1}' "$data/time.txt" >>"$data/walls"
    mem=$(awk '{print $2}' "$data/time.txt")
  done
  sort -g "$data/walls" | awk -v l="$label" -v m="$mem" '{v[NR] = $1}
    END {printf "%-44s %7.2f s [%.2f-%.2f]  peak %6.1f MB\n", l, v[int((NR + 1) / 2)], v[1], v[NR], m / 1024}'
}

echo "== pair loop, maps in memory, one core (medians of $reps)"
"$A/distratio_bench" --benchmark_filter='BM_(whole|kernel)/(300/300/(40|200)|200/300/40|30/60/40|60/60/200|20/20/1000)' \
  --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>/dev/null | grep median
echo "-- the same in the earlier tree (its dist_ratio)"
"$B/distratio_bench" --benchmark_filter='BM_whole/(300/300/(40|200)|200/300/40|30/60/40)' \
  --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>/dev/null | grep median

echo "== mapgap -c N -f (before; after -j 1; after on $cores processors)"
for set in m1000x300 m1000x20 m3000x20; do
  cd "$data/$set"
  n=$(wc -l <maps.list)
  run "$set before" "$B/mapgap" -c "$n" -m "$n" -f maps.list
  run "$set after -j 1" "$A/mapgap" -c "$n" -m "$n" -j 1 -f maps.list
  run "$set after -j $cores" "$A/mapgap" -c "$n" -m "$n" -f maps.list
  "$B/mapgap" -c "$n" -m "$n" -f maps.list >"$data/out.before" 2>/dev/null
  "$A/mapgap" -c "$n" -m "$n" -f maps.list >"$data/out.after" 2>/dev/null
  cmp -s "$data/out.before" "$data/out.after" && echo "  (standard output the same before and after)" ||
    echo "  STANDARD OUTPUT DIFFERS"
done

echo "== -j speed-up"
for set in m1000x300 m3000x20; do
  cd "$data/$set"
  n=$(wc -l <maps.list)
  for j in 1 2 4 8 15; do run "$set -j $j" "$A/mapgap" -c "$n" -m "$n" -j "$j" -f maps.list; done
  run "$set reading alone (-P 1/$n: the first row)" "$A/mapgap" -c "$n" -m "$n" -j 1 -P "1/$n" -f maps.list
done

echo "== cache lookup: 3000 x 20 with -c 1500 (the maps do not all fit: one row at a time)"
cd "$data/m3000x20"
run "before" "$B/mapgap" -c 1500 -m 3000 -f maps.list
run "after" "$A/mapgap" -c 1500 -m 3000 -f maps.list

echo "== diagnostics on standard error: -v against plain, 200 x 300, -c 200"
cd "$data/int"
run "before plain" "$B/mapgap" -c 200 -f maps.list
run "before -v" "$B/mapgap" -v -c 200 -f maps.list
run "after plain" "$A/mapgap" -c 200 -f maps.list
run "after -v" "$A/mapgap" -v -c 200 -f maps.list

echo "== default cache, 200 x 300, against cat of the files it opens"
"$A/openseq_gen" mapgap 40 maps.list >"$data/open40" 2>/dev/null
run "before mapgap -f" "$B/mapgap" -f maps.list
run "after mapgap -f" "$A/mapgap" -f maps.list
run "cat of the $(wc -l <"$data/open40") files it opens" xargs -a "$data/open40" cat

echo "== form-1 reader (Google Benchmark, medians)"
echo "-- after"
"$A/readmap_bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>/dev/null | grep median
echo "-- before"
"$B/readmap_bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>/dev/null | grep median

echo "== tabulo on the lines of 3000 maps"
[ -f "$data/dr3000" ] || "$A/drlines_gen" 3000 >"$data/dr3000"
mb=$(($(stat -c %s "$data/dr3000") / 1000000))
echo "   ($(wc -l <"$data/dr3000") lines, $mb MB)"
run "before tabulo" sh -c "'$B/tabulo' < '$data/dr3000'"
run "after tabulo" sh -c "'$A/tabulo' < '$data/dr3000'"
rm -f "$data/walls" "$data/time.txt" "$data/err" "$data/out.before" "$data/out.after"
