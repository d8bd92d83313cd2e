#!/usr/bin/env bash
# The model browser as a developer uses it, in a real window under Xvfb (it needs no server):
#   run_models_e2e.sh CLIENT TESTSERVER LAYOUT_PROBE SHOT_DIR
# Intro → Info → "Models": three models picked in turn, the spin paused, the view orbited with a left
# drag and zoomed with the wheel, the list scrolled, the scale and height nudged, "Copy Grip" pressed
# (the clipboard holds the grip line with the nudged values), Back. A screenshot of every step lands in
# SHOT_DIR.
set -uo pipefail
source "$(dirname "$0")/../xvfb.sh"
source "$(dirname "$0")/../drive.sh"
drive_setup "$@"

# move_to LABEL DX DY: the pointer to a control of the "Models" tab, offset by DX, DY.
move_to() {
  local xy
  xy="$(at Models "$1")"
  [ -n "$xy" ] || fail "no control \"$1\" on Models"
  set -- $xy "$2" "$3"
  xdotool mousemove --window "$wid" $(($1 + $3)) $(($2 + $4))
  sleep 0.3
}
# wheel LABEL BUTTON COUNT: wheel steps over a control (button 4 up, 5 down).
wheel() {
  move_to "$1" 0 0
  for _ in $(seq "$3"); do xdotool click "$2"; sleep 0.2; done
  sleep 0.5
}
# The picture once the model has loaded and the slow software renderer has drawn it.
model_shot() { sleep 1.5; shot "$1"; }

start_client "$client"
wait_state Intro
find_window
click Intro Info
wait_state Info
click Mobs Models
model_shot 01-models-first

click Models "row:goblin.glb"
model_shot 02-goblin
click Models "row:chapel.glb"
model_shot 03-chapel
click Models "row:deathknight.glb"
click Models "Pause spin"
model_shot 04-deathknight-paused

# Orbit: a left drag across the view, in steps, as a hand moves.
move_to view -60 0
xdotool mousedown 1
for dx in -30 0 30 60; do
  move_to view "$dx" 10
done
xdotool mouseup 1
model_shot 05-orbited
wheel view 4 4
model_shot 06-zoomed-in
wheel "row:ghoul.glb" 5 6
model_shot 07-list-scrolled

click Models "nudge:6:+"
click Models "nudge:6:+"
click Models "nudge:1:+"
model_shot 08-nudged
click Models "copy:0"
wait_log "model transform copied (models/deathknight.glb)"
want="Grip { t: [0.000, 0.010, 0.000], r: [0.000, 0.000, 0.000], s: 1.100 } // models/deathknight.glb"
got="$(timeout 5 xclip -o -selection clipboard 2>/dev/null)"
[ "$got" = "$want" ] || fail "clipboard holds \"$got\", not \"$want\""
shot 09-copied

click Models Back
wait_state Intro 2
grep -q "asset load failed" "$work/console.out" && fail "a model did not load"
echo "model browser e2e: ok ($shots)"
