#!/bin/bash
# The whole road at scale: M maps (default 20,000) of 40 to 60 nodes from a
# pool of 300 (bench/mapdata_gen), a table of the respondents in four
# groups at random, then the two pipelines a study runs,
#   mapgap -c M -m M -f maps.list | clusto -k 10 -g out.svg
#   mapgap -c M -m M -f maps.list | grupo -G groups.csv -a 0 -j CORES
# each once, every stage under /usr/bin/time -v: its wall time, processor
# time and peak memory, and the pipeline's wall time (from the shell's
# clock) and peak (the sum of its stages' peaks, as they run at once: an
# upper bound).  The load average is printed before and after each run;
# the machine's free memory is checked first.  Then the memory per pair of
# each stage, from which the figures for larger studies follow.
# grupo runs with -a 0: its principal coordinates need an eigen-
# decomposition of an M x M matrix, whose time grows with M cubed.
# Not part of the tests.   bench/road.sh [M [build-directory]]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
maps=${1:-20000}
tree=${2:-"$here/build-bench"}
cores=$(nproc)
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
cmake --build "$tree" -j 6 >/dev/null
bin=$tree/bin
data=$here/bench/data
set_=$data/road$maps
mkdir -p "$data"
[ -f "$set_/maps.list" ] || "$bin/mapdata_gen" -n "$maps" -s 60 -S 40 -p 300 -r 1 "$set_"
[ -f "$set_/groups.csv" ] || awk -v n="$maps" 'BEGIN { srand(7); print "id,region"
  for (i = 1; i <= n; i++) printf "map%03d,%s\n", i, substr("nesw", int(rand() * 4) + 1, 1) }' \
  >"$set_/groups.csv"
cd "$set_"
pairs=$(( maps * (maps - 1) / 2 ))
printf '== %d maps of 40-60 nodes from 300, %d pairs, %d cores, %s\n' "$maps" "$pairs" "$cores" \
  "$(awk '/MemAvailable/ {printf "%.1f GB available", $2 / 1048576}' /proc/meminfo)"

# stage NAME: wall, processor time and peak of the stage from t.NAME.
stage() {
  awk -v name="$1" '
    /Elapsed/ {n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s}
    /User time/ {cpu += $NF} /System time/ {cpu += $NF}
    /Maximum resident/ {kb = $NF}
    /Exit status/ {st = $NF}
    END {printf "  %-8s wall %7.2f s  cpu %7.1f s  peak %8.1f MiB  status %s\n", name, wall, cpu, kb / 1024, st}' \
    "t.$1"
}
peak() { awk '/Maximum resident/ {print $NF}' "t.$1"; }
now() { date +%s.%N; }
load() { uptime | sed 's/.*load average: /load /'; }

T=/usr/bin/time
echo "-- mapgap | clusto -k 10 -g out.svg   ($(load))"
s=$(now)
$T -v -o t.mapgap "$bin/mapgap" -c "$maps" -m "$maps" -f maps.list 2>mapgap.err |
  $T -v -o t.clusto "$bin/clusto" -k 10 -g out.svg >clusters.txt 2>clusto.err || true
e=$(now)
stage mapgap; stage clusto
ka=$(( $(peak mapgap) + $(peak clusto) ))
printf '  pipeline wall %7.2f s  peak <= %8.1f MiB   (%s)\n' "$(echo "$e - $s" | bc -l)" \
  "$(echo "$ka / 1024" | bc -l)" "$(load)"
echo "  clusters: $(cut -f2 clusters.txt | sort -n | uniq -c | awk '{printf "%s%s", sep, $1; sep = " "}')"
cp t.clusto t.clusto.keep

echo "-- mapgap | grupo -G groups.csv -a 0 -j $cores   ($(load))"
s=$(now)
$T -v -o t.mapgap "$bin/mapgap" -c "$maps" -m "$maps" -f maps.list 2>mapgap.err |
  $T -v -o t.grupo "$bin/grupo" -G groups.csv -a 0 -j "$cores" >groups.out 2>grupo.err || true
e=$(now)
stage mapgap; stage grupo
kb=$(( $(peak mapgap) + $(peak grupo) ))
printf '  pipeline wall %7.2f s  peak <= %8.1f MiB   (%s)\n' "$(echo "$e - $s" | bc -l)" \
  "$(echo "$kb / 1024" | bc -l)" "$(load)"
grep -A 2 '^# permanova' groups.out | tail -1 | sed 's/^/  permanova: /'

perpair() { awk -v k="$(peak "$1")" -v p="$pairs" 'BEGIN {printf "%.2f", k * 1024 / p}'; }
echo "-- peak bytes per pair: clusto $(perpair clusto.keep), grupo $(perpair grupo)"
