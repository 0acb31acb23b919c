#!/bin/bash
# Interviews in a real terminal (tmux): an interview of 8 nodes (28 pairs,
# 56 answers) is ended after 30 answers by closing its terminal (SIGHUP),
# by SIGTERM, by Ctrl-C (SIGINT) and by SIGKILL; each time the state of the
# 15 finished pairs stands, no temporary file is left, nor the empty map
# file (but after SIGKILL, which nothing can catch), a second interview in
# the folder is refused meanwhile, and the resumed interview starts at
# pair 15 and gives the same map as an uninterrupted one, leaving no
# recovery file behind.  Then S, one pair, Q and n keep the state S saved,
# which -r resumes.
# Usage: terminal.sh POLLIX   (exit status 77: skipped, tmux is missing)
set -u
pollix=$(realpath "$1")
command -v tmux >/dev/null || { echo "SKIP: tmux is missing"; exit 77; }
top=$(mktemp -d /tmp/pxterm.XXXXXX)
# Each terminal gets a tmux server of its own: a server that was just told
# to stop may still hold its socket, and a new session sent to it is lost
# ("server exited unexpectedly").
servers=0
sock=$top/sock0
tm() { tmux -S "$sock" "$@"; }
cleanup() {
  for s in "$top"/sock*; do [ -S "$s" ] && tmux -S "$s" kill-server 2>/dev/null; done
  rm -rf "$top"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $check: $*"; failed=$((failed + 1)); }

# The dialogue: map file, count, id, 8 node numbers with their texts, then
# the answers to the questions in order.
head=(out.map 8 term)
for i in 1 2 3 4 5 6 7 8; do head+=($((10 + i)) "concept $i"); done
answers=()
for i in $(seq 56); do answers+=($(((i * 5) % 7 - 3))); done

# The map of an interview that nobody stopped.
mkdir "$top/ref"
(cd "$top/ref" && printf '%s\n' "${head[@]}" "${answers[@]}" | "$pollix" >/dev/null 2>&1) ||
  { echo "FAIL: the uninterrupted interview"; exit 1; }

say() { tm send-keys -t px -l -- "$1" && tm send-keys -t px Enter; }
screen() { tm capture-pane -p -S - -t px 2>/dev/null; }
waitfor() {  # waitfor TEXT: until the terminal shows it (20 s at most)
  for _ in $(seq 400); do screen | grep -qF -- "$1" && return 0; sleep 0.05; done
  fail "the terminal never showed: $1"
  return 1
}
gone() {  # gone PID: until the process has ended (20 s at most)
  for _ in $(seq 400); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  fail "process $1 did not end"
  return 1
}
start() {  # start DIR ARGS...: an interview in a new terminal
  local dir=$1
  shift
  servers=$((servers + 1))
  sock=$top/sock$servers
  tm new-session -d -s px -x 100 -y 30 \
    "cd '$dir' && trap : HUP INT TERM; '$pollix' $* 2>err; echo \$? >status; sleep 30"
}

for sig in HUP TERM INT KILL; do
  check="SIG$sig after 30 answers"
  dir=$top/$sig
  mkdir "$dir"
  start "$dir"
  for line in "${head[@]}" "${answers[@]:0:30}"; do say "$line"; done
  waitfor "16th pair" || { tm kill-server 2>/dev/null; continue; }
  pid=$(pgrep -n -x pollix -P "$(tm list-panes -t px -F '#{pane_pid}')")
  # Meanwhile a second interview in the same folder is refused.
  (cd "$dir" && "$pollix" </dev/null >out2 2>err2)
  [ $? = 1 ] || fail "a second interview was not refused"
  grep -qF "Another interview (process $pid) is running in this folder" "$dir/err2" ||
    fail "the refusal does not name process $pid: $(cat "$dir/err2")"
  case $sig in
    HUP) tm kill-session -t px ;;
    INT) tm send-keys -t px C-c ;;
    *) kill -$sig "$pid" ;;
  esac
  gone "$pid"
  case $sig in
    TERM | INT)
      for _ in $(seq 400); do [ -s "$dir/status" ] && break; sleep 0.05; done
      want=$((128 + $(kill -l $sig)))
      [ "$(cat "$dir/status" 2>/dev/null)" = $want ] ||
        fail "status $(cat "$dir/status" 2>/dev/null), expected $want" ;;
  esac
  if [ $sig != KILL ]; then
    grep -qxF "Interrupted: state saved in pollix.tmp" "$dir/err" ||
      fail "no line on where the state is: $(cat "$dir/err")"
  fi
  tm kill-server 2>/dev/null
  temps=$(cd "$dir" && ls -A | grep -E '^\.?pollix\.tmp\.' || true)
  [ -z "$temps" ] || fail "temporary files left: $temps"
  grep -qx "PX-Recover-from-pair: 15" "$dir/pollix.tmp" || fail "pollix.tmp: $(cat "$dir/pollix.tmp")"
  if [ $sig = KILL ]; then
    [ -e "$dir/out.map" ] && [ ! -s "$dir/out.map" ] || fail "SIGKILL: no empty out.map"
  else
    [ ! -e "$dir/out.map" ] || fail "an empty map file was left"
  fi

  # Resumed in a new terminal: the texts again, the map file (after
  # SIGKILL it exists, empty, from the first run), then the rest of the
  # answers.
  check="SIG$sig, resumed"
  rm -f "$dir/status"
  start "$dir" -r pollix.tmp
  waitfor "will query from pair 15" || { tm kill-server 2>/dev/null; continue; }
  for i in 1 2 3 4 5 6 7 8; do say "concept $i"; done
  say out.map
  if [ $sig = KILL ]; then
    waitfor "Overwrite it?" || { tm kill-server 2>/dev/null; continue; }
    say y
  fi
  for line in "${answers[@]:30}"; do say "$line"; done
  for _ in $(seq 400); do [ -s "$dir/status" ] && break; sleep 0.05; done
  [ "$(cat "$dir/status" 2>/dev/null)" = 0 ] || fail "status $(cat "$dir/status" 2>/dev/null)"
  grep -qF "Resuming map term: 15 of 28 pairs answered" "$dir/err" || fail "stderr: $(cat "$dir/err")"
  tm kill-server 2>/dev/null
  cmp -s "$dir/out.map" "$top/ref/out.map" || fail "the map differs from the uninterrupted one"
  [ ! -e "$dir/pollix.tmp" ] || fail "the completed interview left pollix.tmp"
done

# S, one pair, Q, n: the state S saved stays in pollix.tmp, and -r resumes
# it at its pair.
check="S, one pair, Q, n"
dir=$top/quit
mkdir "$dir"
start "$dir"
for line in "${head[@]}" S "${answers[@]:0:2}" Q n; do say "$line"; done
for _ in $(seq 400); do [ -s "$dir/status" ] && break; sleep 0.05; done
[ "$(cat "$dir/status" 2>/dev/null)" = 0 ] || fail "status $(cat "$dir/status" 2>/dev/null)"
waitfor "State of your last save kept in pollix.tmp (pair 0)"
tm kill-server 2>/dev/null
grep -qx "PX-Recover-from-pair: 0" "$dir/pollix.tmp" || fail "pollix.tmp: $(cat "$dir/pollix.tmp" 2>&1)"
[ ! -e "$dir/out.map" ] || fail "an empty map file was left"
check="S, one pair, Q, n, resumed"
rm -f "$dir/status"
start "$dir" -r pollix.tmp
if waitfor "will query from pair 0"; then
  for i in 1 2 3 4 5 6 7 8; do say "concept $i"; done
  say out.map
  for line in "${answers[@]}"; do say "$line"; done
  for _ in $(seq 400); do [ -s "$dir/status" ] && break; sleep 0.05; done
  [ "$(cat "$dir/status" 2>/dev/null)" = 0 ] || fail "status $(cat "$dir/status" 2>/dev/null)"
  cmp -s "$dir/out.map" "$top/ref/out.map" || fail "the map differs from the uninterrupted one"
  [ ! -e "$dir/pollix.tmp" ] || fail "the completed interview left pollix.tmp"
fi
tm kill-server 2>/dev/null

if [ $failed -gt 0 ]; then
  echo "$failed failed"
  exit 1
fi
echo "all passed"
