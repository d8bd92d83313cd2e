#!/usr/bin/env bash
# The model browser as a developer uses it, in a real window under Xvfb (no server needed):
#   run_models_e2e.sh CLIENT LAYOUT_PROBE SHOT_DIR
# Intro → Info → "Models": three models picked in turn, the view orbited with a left drag, zoomed with
# the wheel, the list scrolled, the scale and height nudged, "Copy Grip" pressed (the clipboard holds
# the grip line with the nudged values), Back. A screenshot of every step lands in SHOT_DIR.
set -uo pipefail
client="$1"
probe="$2"
shots="$3"
mkdir -p "$shots"
work="$(mktemp -d)"
source "$(dirname "$0")/../xvfb.sh"
client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- console"; tail -40 "$work/console.out" 2>/dev/null; exit 1; }

"$probe" >"$work/layout.tsv" 2>/dev/null || fail "layout probe failed"
at() {  # at SCREEN NAME -> "x y"
  awk -F'\t' -v s="$1" -v l="$2" '$1 == s && $2 == l { print $3, $4; exit }' "$work/layout.tsv"
}

xvfb_start || fail "Xvfb did not start"
(cd "$work" && exec "$client" >"$work/console.out" 2>&1) &
client_pid=$!

wait_state() {
  local want="${2:-1}"
  for _ in $(seq 300); do
    [ "$(grep -c "\[state\] $1\$" "$work/console.out")" -ge "$want" ] && { sleep 0.5; return 0; }
    kill -0 "$client_pid" 2>/dev/null || fail "client ended while waiting for $1"
    sleep 0.1
  done
  fail "state $1 not reached"
}
wid=""
move_to() {  # move_to [SCREEN] NAME [DX DY]; the screen is "Models" unless given
  local screen=Models xy
  case "$1" in Intro | Mobs) screen="$1"; shift ;; esac
  xy="$(at "$screen" "$1")"
  [ -n "$xy" ] || fail "no control \"$1\" on $screen"
  set -- $xy "${2:-0}" "${3:-0}"
  xdotool mousemove --window "$wid" $(($1 + $3)) $(($2 + $4))
  sleep 0.3
}
click() {  # click [SCREEN] NAME
  move_to "$@"
  xdotool mousedown 1
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
}
wheel() {  # wheel NAME BUTTON COUNT (4 up, 5 down)
  move_to "$1"
  for _ in $(seq "$3"); do xdotool click "$2"; sleep 0.2; done
  sleep 0.5
}
shot() { sleep 1.5; xwd -root -silent | convert xwd:- "$shots/$1.png" || fail "screenshot $1"; }
wait_log() {
  for _ in $(seq 100); do grep -q -- "$1" "$work/console.out" && return 0; sleep 0.1; done
  fail "log line \"$1\" missing"
}

wait_state Intro
wid="$(xdotool search --sync --name 'VelmoraGame' | head -1)"
[ -n "$wid" ] || fail "no client window"
click Intro Info
wait_state Info
click Mobs Models
shot 01-models-first

click "row:goblin.glb"
shot 02-goblin
click "row:chapel.glb"
shot 03-chapel
click "row:deathknight.glb"
click "Pause spin"
shot 04-deathknight-paused

# Orbit: a left drag across the view, in steps, as a hand moves.
move_to view -60 0
xdotool mousedown 1
for dx in -30 0 30 60; do
  move_to view "$dx" 10
done
xdotool mouseup 1
shot 05-orbited
wheel view 4 4
shot 06-zoomed-in
wheel list 5 6
shot 07-list-scrolled

click "nudge:6:+"
click "nudge:6:+"
click "nudge:1:+"
shot 08-nudged
click "copy:0"
wait_log "model transform copied (models/deathknight.glb)"
want="Grip { t: [0.000, 0.010, 0.000], r: [0.000, 0.000, 0.000], s: 1.100 } // models/deathknight.glb"
got="$(timeout 5 xclip -o -selection clipboard 2>/dev/null)"
[ "$got" = "$want" ] || fail "clipboard holds \"$got\", not \"$want\""
shot 09-copied

click Back
wait_state Intro 2
grep -q "asset load failed" "$work/console.out" && fail "a model did not load"
echo "model browser e2e: ok ($shots)"
