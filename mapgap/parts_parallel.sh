#!/bin/sh
# The parts of a mapgap run (-P k/n), run side by side by GNU parallel and
# put together in order, against the whole run, for n = 1..7, with a cache
# of every map (threads) and with a small one.
#   parts_parallel.sh BIN-DIRECTORY SOURCE-DIRECTORY
# Exits 77 (skipped) when GNU parallel is not installed.
set -eu
bin=$1
src=$2
if ! command -v parallel >/dev/null 2>&1; then
  echo "GNU parallel is not installed: skipping the test of -P with it"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Fourteen entries from the five example maps, some named twice (names of
# a list are short: they run from the directory of the maps).
cp "$src"/examples/farmer*.map "$dir"
cd "$dir"
for k in 1 2 3 4 5 3 1 4 2 5 5 1 2 3; do
  echo "farmer$k.map"
done >maps.list
for cache in 20 3; do
  "$bin/mapgap" -c $cache -f maps.list >"$dir/whole" 2>/dev/null
  test "$(wc -l <"$dir/whole")" -eq 91
  for n in 1 2 3 4 5 6 7; do
    parallel --will-cite -k "$bin/mapgap" -c $cache -j 2 -P {}/$n -f maps.list \
      ::: $(seq $n) >"$dir/parts" 2>/dev/null
    if ! cmp -s "$dir/whole" "$dir/parts"; then
      echo "the $n parts with -c $cache differ from the whole run:"
      diff "$dir/whole" "$dir/parts" | head -20
      exit 1
    fi
  done
done
echo "parts 1..n put together are the whole run, for n = 1..7"
