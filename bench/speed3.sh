#!/bin/bash
# mapgap before and after, side by side in one run: builds this tree
# (build-bench) and an earlier commit (build-before, from git archive),
# writes the data sets, and prints for each line the median wall time of
# the runs with the smallest and largest in brackets (the noise of a shared
# machine; wall time from the shell's clock, which /usr/bin/time's
# hundredths would blur), the median user time, and the peak memory.  The two trees run
# in turn, rep by rep, so that both see the same load; the load average is
# printed before and after.
#   - threads: mapgap -c N -f on 1000 x 300 and 3000 x 60 (node numbers out
#     of 300) with -j 1, 2, 4, 8 and every processor, and the speed-up;
#   - small maps on one core: 1000 x 60 and 1000 x 20 from a pool of 90
#     (and the 60 on 90 numbers spread up to 270), and 1000 x 20 from 300,
#     -j 1 -c 1000, with the time a pair and the standalone bound;
#   - -v against the plain run, 200 x 300, -c 200.
# Standard output and standard error are compared between the trees.
# Not part of the tests.
#   bench/speed3.sh [before-commit [repetitions]]   (default: 6634047, 5)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
before=${1:-6634047}
reps=${2:-5}
. "$here/bench/trees.sh"
buildtrees "$here" "$before" mapgap mapdata_gen drbound_bench
A=$after_tree/bin
B=$before_tree/bin
data=$here/bench/data
mkdir -p "$data"
gen m1000x300 1000 300 300
gen m3000x60 3000 60 300
gen m1000x60p90 1000 60 90
gen m1000x20p90 1000 20 90
gen m1000x20 1000 20 300
# The same 1000 x 60 maps on a pool of 90 numbers spread up to 270 (each
# node number times 3): rows over the pool, not over the largest number.
if [ ! -f "$data/m1000x60s90/maps.list" ]; then
  mkdir -p "$data/m1000x60s90"
  for f in $(cat "$data/m1000x60p90/maps.list"); do
    awk 'NR == 3 {for (i = 1; i <= NF; i++) $i = $i * 3} {print}' "$data/m1000x60p90/$f" >"$data/m1000x60s90/$f"
  done
  cp "$data/m1000x60p90/maps.list" "$data/m1000x60s90/"
fi
gen int 200 300 300
cores=$(nproc)
echo "machine: $cores processors; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# both LABEL ARGS...: mapgap ARGS in the earlier tree and in this one, in
# turn; a line for each, and whether their outputs are the same.
both() {
  local label=$1
  shift
  : >"$data/b.walls"
  : >"$data/a.walls"
  for _ in $(seq "$reps"); do
    for t in b a; do
      local bin=$B
      [ $t = a ] && bin=$A
      local s=$EPOCHREALTIME
      /usr/bin/time -f '%U %M' -o "$data/t" "$bin/mapgap" "$@" >"$data/$t.out" 2>"$data/$t.err" || true
      local e=$EPOCHREALTIME
      awk -v s="$s" -v e="$e" '{print e - s, $1, $2}' "$data/t" >>"$data/$t.walls"
    done
  done
  for t in b a; do
    local user
    user=$(sort -g -k2 "$data/$t.walls" | awk '{u[NR] = $2} END {print u[int((NR + 1) / 2)]}')
    sort -g "$data/$t.walls" | awk -v l="$label $([ $t = b ] && echo before || echo after)" -v u="$user" '
      {w[NR] = $1; m = $3}
      END {printf "%-40s %7.3f s [%.3f-%.3f]  user %6.2f s  peak %6.1f MB\n",
           l, w[int((NR + 1) / 2)], w[1], w[NR], u, m / 1024}'
  done
  cmp -s "$data/b.out" "$data/a.out" && cmp -s "$data/b.err" "$data/a.err" ||
    echo "  OUTPUT DIFFERS"
}
median() { sort -g "$data/$1.walls" | awk '{w[NR] = $1} END {print w[int((NR + 1) / 2)]}'; }

echo "== threads: mapgap -c N -f, -j 1 .. $cores"
for set in m1000x300 m3000x60; do
  cd "$data/$set"
  n=$(wc -l <maps.list)
  for j in 1 2 4 8 "$cores"; do
    both "$set -j $j" -c "$n" -m "$n" -j "$j" -f maps.list
    eval "b$j=$(median b) a$j=$(median a)"
  done
  awk -v b1="$b1" -v a1="$a1" -v bn="$(eval echo \$b$cores)" -v an="$(eval echo \$a$cores)" -v c="$cores" \
    'BEGIN {printf "  speed-up -j 1 to -j %d: before %.1fx, after %.1fx\n", c, b1 / bn, a1 / an}'
done

echo "== small maps on one core: -j 1 -c 1000, against the bound (bench/drbound_bench.cc)"
"$A/drbound_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ {print $1, $2}' >"$data/bound"
for set in m1000x60p90:1000/60/90 m1000x60s90:1000/60/90 m1000x20p90:1000/20/90 m1000x20:1000/20/300; do
  args=${set#*:}
  set=${set%%:*}
  cd "$data/$set"
  both "$set" -c 1000 -m 1000 -j 1 -f maps.list
  bound=$(awk -v k="BM_bound/${args}_median" '$1 == k {print $2 / 1000}' "$data/bound")
  awk -v b="$(median b)" -v a="$(median a)" -v m="$bound" \
    'BEGIN {printf "  a pair, all included: before %.0f ns, after %.0f ns; the bound %.0f ns, after / bound %.2f\n",
            b * 1e9 / 499500, a * 1e9 / 499500, m * 1e9 / 499500, a / m}'
done

echo "== -v against the plain run: 200 x 300, -c 200"
cd "$data/int"
both "plain" -c 200 -f maps.list
p_b=$(median b) p_a=$(median a)
both "-v" -v -c 200 -f maps.list
awk -v pb="$p_b" -v pa="$p_a" -v vb="$(median b)" -v va="$(median a)" \
  'BEGIN {printf "  -v over plain: before %.2fx, after %.2fx\n", vb / pb, va / pa}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$data/bound" "$data/a.walls" "$data/b.walls" "$data/t" "$data/a.out" "$data/b.out" "$data/a.err" "$data/b.err"
