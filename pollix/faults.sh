#!/bin/bash
# Faults that a case file cannot set up: system calls made to fail (strace
# fault injection), a memory limit (ulimit), links, pipes and real signals.
# Usage: faults.sh POLLIX [sanitize]
# Each check runs in a fresh directory; a check whose tool is missing is
# skipped with a message.  Ends with 0 when every check that ran passed.
set -u
pollix=$(realpath "$1")
sanitize=${2:-}
top=$(mktemp -d /tmp/pxfaults.XXXXXX)
trap 'rm -rf "$top"' EXIT
failed=0
n=0

fresh() { n=$((n + 1)); mkdir "$top/$n" && cd "$top/$n" || exit 1; }
fail() { echo "FAIL: $check: $*"; failed=$((failed + 1)); }
same() {  # same FILE TEXT
  if [ "$(cat "$1" 2>/dev/null)" != "$2" ]; then
    fail "$1 differs"
    echo "--- expected"; echo "$2"; echo "--- got"; cat "$1" 2>/dev/null || echo "(missing)"
  fi
}
has() {  # has FILE TEXT
  grep -qF -- "$2" "$1" || { fail "$1 lacks: $2"; cat "$1"; }
}
hasnt() {
  ! grep -qF -- "$2" "$1" || fail "$1 holds: $2"
}
status() { [ "$1" = "$2" ] || fail "status $1, expected $2"; }
notemp() {
  local t
  t=$(ls -A | grep -E '^\.?pollix\.tmp\.' || true)
  [ -z "$t" ] || fail "temporary files left: $t"
}

# A two-node interview answered 3 and -3.
dialogue='out.map\n2\nd\n1\n\n2\n\n3\n-3\n'
state='Map id: d
2
 1  2

 0  3
-3  0
PX-Recover-from-pair: 1'
map='Map id: d
2
 1  2

 0  3
-3  0'

# (LeakSanitizer cannot run under ptrace: the strace runs go without it.)
if command -v strace >/dev/null; then
  # A map file whose data only fails at fsync or at close (a full quota, a
  # network file system) is not reported written; the answers are kept.
  for call in fsync close; do
    check="the map file fails at $call"
    fresh
    printf "$dialogue" | ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -P "$PWD/out.map" \
      -e trace=$call -e inject=$call:error=EIO "$pollix" >out 2>err
    status $? 2
    has err "Error writing map to file out.map"
    hasnt out "Wrote map"
    same pollix.tmp "$state"
    notemp
  done
  # A silent save that fails says so in one line and leaves no temporary
  # file; the map is still written.
  check="the silent save fails at rename"
  fresh
  printf "$dialogue" | ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:error=EIO "$pollix" >out 2>err
  status $? 0
  same out.map "$map"
  same err "$(printf 'Pollix version 1.1b.\nUse -C option for license information\nWarning: could not save pollix.tmp (Input/output error); the answers are kept in memory and will be saved when possible')"
  notemp
  [ ! -e pollix.tmp ] || fail "pollix.tmp exists"
  # A signal that comes while a save is under way (its fsync made slow)
  # waits for the save: the pair just finished is kept, no temporary file
  # is left, and the process still ends by the signal.
  check="SIGTERM during a silent save"
  fresh
  mkfifo in
  ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=fsync \
    -e inject=fsync:delay_enter=1500000:when=1 "$pollix" <in >out 2>err &
  tracer=$!
  exec 3>in
  printf 'out.map\n3\nd\n1\n\n2\n\n3\n\n1\n2\n' >&3
  for _ in $(seq 100); do ls .pollix.tmp.* >/dev/null 2>&1 && break; sleep 0.02; done
  ls .pollix.tmp.* >/dev/null 2>&1 || fail "no save under way"
  kill -TERM "$(pgrep -n -x pollix -P $tracer)"
  { wait $tracer; } 2>/dev/null
  status $? 143
  exec 3>&-
  has err "Interrupted: state saved in pollix.tmp"
  has pollix.tmp "PX-Recover-from-pair: 1"
  notemp
  # A signal that comes while the finished map is written (its fsync made
  # slow) does not cut the write off or end the complete run.
  check="SIGTERM while the map is written"
  fresh
  mkfifo in
  ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -P "$PWD/out.map" -e trace=fsync \
    -e inject=fsync:delay_enter=1500000 "$pollix" <in >out 2>err &
  tracer=$!
  exec 3>in
  printf "$dialogue" >&3
  for _ in $(seq 100); do grep -q "on 1 \[" out 2>/dev/null && break; sleep 0.02; done
  sleep 0.5
  kill -TERM "$(pgrep -n -x pollix -P $tracer)"
  { wait $tracer; } 2>/dev/null
  status $? 0
  exec 3>&-
  has out "Wrote map to file out.map"
  same out.map "$map"
  [ ! -e pollix.tmp ] || fail "pollix.tmp exists"
else
  echo "SKIP: strace is missing: the injected faults are not checked"
fi

# An answer of 2 GB under a 400 MB memory limit: only the first 4,096
# bytes of it are kept, and it is refused as a bad answer; the end of
# input then saves.  The resumed state has not been saved by this run yet,
# so only that save can make the recovery file.  (ulimit -v does not go
# with the sanitizers.)
if [ -z "$sanitize" ]; then
  check="an endless answer is refused in bounded memory"
  fresh
  printf 'Map id: r\n3\n 1  2  3\n\n 0  1 -99\n 2  0 -99\n-99 -99  0\nPX-Recover-from-pair: 1\n' >saved.tmp
  { printf '\n\n\nout.map\n'; head -c 2000000000 /dev/zero; } |
    (ulimit -v 400000; "$pollix" -r saved.tmp >out 2>err)
  status $? 6
  has out "Not a valid number ("
  has out "Saving map in file pollix.tmp"
  has err "End of input: state saved in pollix.tmp"
  same pollix.tmp 'Map id: r
3
 1  2  3

 0  1 -99
 2  0 -99
-99 -99  0
PX-Recover-from-pair: 1'
  notemp
else
  echo "SKIP: the memory limit is not checked under the sanitizers"
fi

# A map file name that is a dangling link to the recovery file is refused
# like the recovery file's own name, and creates nothing.
check="a dangling link to the recovery file"
fresh
ln -s pollix.tmp link.map
printf 'link.map\nout.map\n2\nd\n1\n\n2\n\n3\n-3\n' | "$pollix" >out 2>err
status $? 0
has out "Error opening file link.map"
same out.map "$map"
[ -L link.map ] && [ ! -e link.map ] || fail "link.map is no longer a dangling link"
[ ! -e pollix.tmp ] || fail "pollix.tmp exists"

# A recovery file read from a pipe.
check="-r from a pipe"
fresh
printf 'Map id: d\n2\n 1  2\n\n 0 -99\n-99  0\nPX-Recover-from-pair: 0\n' >saved
printf '\n\nout.map\n3\n-3\n' | "$pollix" -r <(cat saved) >out 2>err
status $? 0
has out "Old map read in: will query from pair 0"
has err "Resuming map d: 0 of 1 pairs answered"
same out.map "$map"

# The temporary files a killed interview left (of a process that no longer
# runs) go at the start of the next one in the folder; a running one's
# stay.
check="a dead interview's temporary files are swept"
fresh
dead=$(sh -c 'echo $$')
: >".pollix.tmp.$dead-0.tmp"
: >"pollix.tmp.$dead.1"
: >".pollix.tmp.$$-0.tmp"
printf "$dialogue" | "$pollix" >out 2>err
status $? 0
same out.map "$map"
[ "$(ls -A | grep -E '^\.?pollix\.tmp\.' | tr '\n' ' ')" = ".pollix.tmp.$$-0.tmp " ] ||
  fail "left: $(ls -A | tr '\n' ' ')"

# An endless recovery file through a pipe (the map's start, then blanks
# for ever) is cut at 16 MiB and refused, instead of holding the folder.
check="-r from an endless pipe"
fresh
timeout -k 5 60 "$pollix" -r <(printf 'Map id: a\n2\n'; yes ' ') </dev/null >out 2>err
status $? 6
has err "is larger than any recovery file (16777216 bytes)"

# A FIFO that stalls, given to -r or -N (no writer at all, or one that
# stops after a line): SIGTERM ends the interview with the signal's status
# and says where the state is, not with a read error.
for opt in -r -N; do
  for writer in none stalls; do
    check="$opt from a FIFO that stalls ($writer), then SIGTERM"
    fresh
    mkfifo f
    wpid=
    if [ $writer = stalls ]; then
      (printf 'Map id: d\n'; exec sleep 10) >f &
      wpid=$!
    fi
    "$pollix" $opt f </dev/null >out 2>err &
    pid=$!
    for _ in $(seq 100); do grep -q "license" err 2>/dev/null && break; sleep 0.05; done
    sleep 0.2
    kill -TERM $pid
    wait $pid
    status $? 143
    hasnt err "Interrupted system call"
    case $opt in
      -r) has err "Interrupted before a pair was finished: the state is still in f" ;;
      -N) has err "Interrupted before a pair was finished: nothing was saved" ;;
    esac
    [ -z "$wpid" ] || { kill $wpid; wait $wpid; } 2>/dev/null
  done
done

# A real signal while the interview waits: the process ends by it, after
# one line saying where the state is; a second interview meanwhile is
# refused, naming the first one's process id.
# (Job control on: a background job of a script would start with SIGINT
# ignored, and an ignored signal stays ignored, as under nohup.)
set -m
for sig in HUP TERM INT; do
  check="SIG$sig while waiting"
  fresh
  mkfifo in
  "$pollix" <in >out 2>err &
  pid=$!
  exec 3>in
  printf 'out.map\n3\nd\n1\n\n2\n\n3\n\n1\n2\n' >&3
  for _ in $(seq 100); do grep -q "2th pair" out && break; sleep 0.05; done
  "$pollix" </dev/null >out2 2>err2
  status $? 1
  has err2 "Another interview (process $pid) is running in this folder"
  same out2 ""
  kill -$sig $pid
  { wait $pid; } 2>/dev/null
  st=$?
  exec 3>&-
  case $sig in HUP) want=129 ;; TERM) want=143 ;; INT) want=130 ;; esac
  status $st $want
  has err "Interrupted: state saved in pollix.tmp"
  has pollix.tmp "PX-Recover-from-pair: 1"
  notemp
done
set +m

# A full disk (a small tmpfs in a mount namespace of its own): the first
# silent save that fails says so, once; the first that succeeds after room
# is made says that, once; and when at the end neither the map nor the
# recovery file can be written, the map goes to standard output, status 2.
if command -v unshare >/dev/null && unshare -m true 2>/dev/null; then
  fill='mount -t tmpfs -o size=64k tmpfs disk && cd disk && { dd if=/dev/zero of=fill bs=4k 2>/dev/null; true; }'
  check="a full disk, then room again"
  fresh
  mkdir disk
  unshare -m bash -c "$fill && { printf 'out.map\n3\nd\n1\n\n2\n\n3\n\n1\n-1\n2\n-2\n'; sleep 1; rm fill; printf '3\n-3\n'; } |
    '$pollix' >../out 2>../err; echo \$? >../status; cat out.map >../map; ls -A >../left"
  status "$(cat status)" 0
  same err "$(printf 'Pollix version 1.1b.\nUse -C option for license information\nWarning: could not save pollix.tmp (No space left on device); the answers are kept in memory and will be saved when possible\nSaved pollix.tmp again: every answer so far is on disk')"
  same map 'Map id: d
3
 1  2  3

 0  1 -2
-1  0  3
 2 -3  0'
  same left out.map
  check="a full disk to the end"
  fresh
  mkdir disk
  unshare -m bash -c "$fill && printf 'out.map\n2\nd\n1\n\n2\n\n3\n-3\n' |
    '$pollix' >../out 2>../err; echo \$? >../status; ls -A >../left"
  status "$(cat status)" 2
  has err "Warning: could not save pollix.tmp (No space left on device)"
  has err "Error writing map to file out.map"
  has err "Neither out.map nor pollix.tmp could be written: the map follows on standard output"
  [ "$(tail -n 6 out)" = "$map" ] || fail "the map is not at the end of standard output: $(tail -n 6 out)"
  same left fill
else
  echo "SKIP: a full disk (needs unshare and the right to mount)"
fi

if [ $failed -gt 0 ]; then
  echo "$failed failed"
  exit 1
fi
echo "all passed"
