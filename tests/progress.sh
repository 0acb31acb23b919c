#!/bin/bash
# The progress line: under a pseudo-terminal (script) a long mapgap list run
# draws "pairs N of M (P %)" in place and erases it at the end, with the
# same standard output as through a pipe; through a pipe standard error
# holds the banner alone.  Usage: progress.sh BIN-DIR
set -u
bin=$(cd "$1" && pwd)
command -v script >/dev/null || { echo "SKIP: script (util-linux) is missing"; exit 77; }
command -v bc >/dev/null || { echo "SKIP: bc is missing"; exit 77; }
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
cd "$top" || exit 1
# 900 maps of 20 nodes; a cache of 5 makes mapgap read them again and
# again, so that the run lasts a few seconds.
awk 'BEGIN { srand(5)
  for (m = 1; m <= 900; m++) {
    f = sprintf("m%03d.map", m)
    printf "Map id: m%d\n20\n", m > f
    for (i = 1; i <= 20; i++) printf "%d ", i + int(rand() * 3) * 20 > f
    printf "\n\n" > f
    for (i = 1; i <= 20; i++) {
      for (j = 1; j <= 20; j++) printf "%d ", int(rand() * 7) - 3 > f
      printf "\n" > f
    }
    close(f); print f > "maps.list"
  } }'
fail=0
start=$(date +%s.%N)
"$bin/mapgap" -c 5 -j 1 -m 900 -f maps.list >pipe.out 2>pipe.err
end=$(date +%s.%N)
printf 'Vorel Distance Ratio version 1.1b.\nUse -L option for license information\n' >banner
cmp -s pipe.err banner || { echo "FAIL: through a pipe standard error is not the banner alone:"; cat -v pipe.err | head -5; fail=1; }
[ $fail = 0 ] || exit 1
if [ "$(echo "$end - $start < 1.5" | bc -l)" = 1 ]; then
  echo "SKIP: the run took under 1.5 s here, too short for the line to show"
  exit 77
fi
# Standard output to a file, standard error to the terminal script makes
# (one that can redraw its line).
TERM=xterm script -q -e -c "'$bin/mapgap' -c 5 -j 1 -m 900 -f maps.list >tty.out" /dev/null >tty.err </dev/null
cmp -s pipe.out tty.out || { echo "FAIL: standard output differs under a terminal"; fail=1; }
grep -q $'\rpairs [0-9,]* of 404,550 ([0-9]* %)' tty.err ||
  { echo "FAIL: no progress line on the terminal"; fail=1; }
# The last bytes erase the line: carriage return, erase to the end of line.
tail -c 4 tty.err | od -An -c | grep -q '\\r 033   \[   K' ||
  { echo "FAIL: the line is not erased at the end"; od -c tty.err | tail -3; fail=1; }
[ $fail = 0 ] && echo "progress: pass"
exit $fail
