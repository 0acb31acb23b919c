#!/bin/bash
# Two mapgap binaries against each other, byte for byte: standard output,
# standard error and status, on random lists (sizes 1 to 80 nodes, pools of
# 5 to 300 numbers, some with fractional influences that take the
# definition's way, shuffled lists with missing entries) under -j 1 and
# threads, with and without -v and -d 2, and a spread of -A, -B, -G, -D, -E;
# the two streams to files apart and to one file.
# Not part of the tests.
#   bench/smalldiff.sh OLD-MAPGAP NEW-MAPGAP [DATA-DIR]
set -uo pipefail
old=$1 new=$2
here=$(cd "$(dirname "$0")/.." && pwd)
gen=$here/build-bench/bin/mapdata_gen
data=${3:-$(mktemp -d)}
mkdir -p "$data"
cd "$data" || exit 2
sets=()
k=0
for shape in "40 20 90" "30 60 90" "25 5 12" "20 80 300" "30 2 5" "20 12 300" \
  "15 30 40 -x" "20 40 60 -S 2"; do
  set -- $shape
  k=$((k + 1))
  "$gen" -n "$1" -s "$2" -p "$3" -r "$k" "${@:4}" "s$k" >/dev/null
  sets+=("s$k")
done
# A list of maps from several sets, shuffled, with a missing entry.
mkdir -p mix
: >mix/maps.list
for s in s1 s3 s5 s7; do
  for f in $(head -8 "$s/maps.list"); do cp "$s/$f" "mix/$s-$f"; echo "$s-$f" >>mix/maps.list; done
done
echo nothere.map >>mix/maps.list
shuf --random-source=<(yes) mix/maps.list -o mix/maps.list
sets+=(mix)
runs=0 diffs=0
for s in "${sets[@]}"; do
  n=$(wc -l <"$s/maps.list")
  for opts in "" "-v" "-d 2" "-A 0" "-B 1" "-B 2 -v" "-G 0" "-G 2" "-D 1" "-D 2 -A 0" "-E 1" "-G 0 -D 2 -E 3"; do
    for j in 1 4; do
      (cd "$s" && $old -j $j -c "$n" -m "$n" $opts -f maps.list >"$data/o.out" 2>"$data/o.err"; echo $? >"$data/o.st")
      (cd "$s" && $new -j $j -c "$n" -m "$n" $opts -f maps.list >"$data/n.out" 2>"$data/n.err"; echo $? >"$data/n.st")
      runs=$((runs + 1))
      # Both streams on one file too, where their order shows.
      (cd "$s" && $old -j $j -c "$n" -m "$n" $opts -f maps.list >>"$data/o.out" 2>&1)
      (cd "$s" && $new -j $j -c "$n" -m "$n" $opts -f maps.list >>"$data/n.out" 2>&1)
      if ! cmp -s "$data/o.out" "$data/n.out" || ! cmp -s "$data/o.err" "$data/n.err" ||
        ! cmp -s "$data/o.st" "$data/n.st"; then
        diffs=$((diffs + 1))
        echo "DIFFERS: $s -j $j $opts"
      fi
    done
  done
done
echo "$runs runs, $diffs differ"
[ "$diffs" = 0 ]
