#!/bin/sh
# Standard error through a buffer: a run with many diagnostics writes them
# in a few large writes when standard error is a file, and on a terminal
# its lines still come between the lines of standard output as they are
# written (each pair's diagnostics just before its DR line), with threads
# or without.
#   stderr_buffer.sh BIN-DIRECTORY SOURCE-DIRECTORY
# Exits 77 (skipped) when strace or script cannot run here.
set -eu
bin=$1
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$src"/examples/farmer*.map "$dir"
cd "$dir"
for k in 1 2 3 4 5 3 1 4 2 5 5 1 2 3 4 1 2 5 3 4; do echo "farmer$k.map"; done >maps.list
pairs=190

if ! command -v strace >/dev/null 2>&1 || ! strace -o /dev/null true 2>/dev/null; then
  echo "strace cannot run here: skipping"
  exit 77
fi
# (LeakSanitizer cannot run under strace: off for this run of a sanitizer
# build.)
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  strace -f -e trace=write -o trace "$bin/mapgap" -d 3 -c 30 -f maps.list >out 2>err
lines=$(wc -l <err)
test "$lines" -eq $((2 + 2 * pairs + 2))
writes=$(grep -c '^[0-9]* *write(2,' trace || true)
if [ "$writes" -gt 3 ]; then
  echo "standard error to a file took $writes writes for $lines lines"
  exit 1
fi

if ! command -v script >/dev/null 2>&1; then
  echo "script is not installed: skipping the terminal half"
  exit 77
fi
for j in 1 3; do
  script -qec "'$bin/mapgap' -d 2 -c 30 -j $j -f maps.list" /dev/null | tr -d '\r' >tty$j
done
# Banner (2 lines), then per pair its diagnostics line and its DR line, then
# the two lines of statistics.
awk -v pairs=$pairs '
  NR <= 2 { next }
  NR <= 2 + 2 * pairs && NR % 2 == 1 && !/^Maps / { bad = 1 }
  NR <= 2 + 2 * pairs && NR % 2 == 0 && !/^DR\(/ { bad = 1 }
  END { if (bad || NR != 2 + 2 * pairs + 2) exit 1 }' tty1 || {
  echo "on a terminal the lines do not alternate as written:"
  head -8 tty1
  exit 1
}
cmp tty1 tty3
echo "few writes to a file; on a terminal, lines in the order written"
