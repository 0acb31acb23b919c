# The timing helpers of the bench scripts, sourced by them; $data is the
# scratch directory.  A command reads its standard input from $timedin
# when that is set.

# median FILE: the median of the numbers in FILE, one a line.
median() { sort -g "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# timed LABEL COMMAND...: median wall seconds of five runs, and the peak
# memory, from /usr/bin/time -v.
timed() {
  local label=$1
  shift
  : >"$data/walls"
  local mem=0
  for _ in 1 2 3 4 5; do
    /usr/bin/time -v "$@" <"${timedin:-/dev/stdin}" 2>"$data/time.txt" >/dev/null || true
    grep 'Elapsed' "$data/time.txt" | awk '{n = split($NF, t, ":"); s = 0;
      for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' >>"$data/walls"
    mem=$(grep 'Maximum resident' "$data/time.txt" | awk '{print $NF}')
  done
  printf '%-34s wall %6.2f s  peak %7.1f MB\n' "$label" "$(median "$data/walls")" \
    "$(echo "$mem / 1024" | bc -l)"
}
