# Sourced by the before-and-after scripts.
# buildtrees HERE COMMIT TARGET...
# builds this tree in HERE/build-bench (Release, with the benchmarks) for
# the targets, and COMMIT (from git archive) in HERE/build-before-COMMIT for
# mapgap, once; sets after_tree and before_tree.
buildtrees() {
  local here=$1 before=$2
  shift 2
  after_tree=$here/build-bench
  before_tree=$here/build-before-$before
  cmake -S "$here" -B "$after_tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTS=OFF >/dev/null
  cmake --build "$after_tree" -j 5 --target "$@" >/dev/null
  if [ ! -x "$before_tree/bin/mapgap" ]; then
    mkdir -p "$before_tree/src"
    git -C "$here" archive "$before" | tar -x -C "$before_tree/src"
    cmake -S "$before_tree/src" -B "$before_tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
    cmake --build "$before_tree" -j 5 --target mapgap >/dev/null
  fi
}

# gen DIR MAPS SIZE POOL: a data set of mapdata_gen in $data/DIR, once.
gen() {
  [ -f "$data/$1/maps.list" ] || "$after_tree/bin/mapdata_gen" -n "$2" -s "$3" -p "$4" "$data/$1" >/dev/null
}
