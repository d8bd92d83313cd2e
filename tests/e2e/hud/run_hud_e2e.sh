#!/usr/bin/env bash
# The in-game HUD in a real window under Xvfb, against the local test server:
#   run_hud_e2e.sh CLIENT TESTSERVER HUD_PROBE SHOT_DIR
# Auto-login into the game (plates, labels over the vendor and the monsters) → chat: a typed line with
# spaces comes back, one Escape closes the chat → a click on a tree starts gathering → inventory and
# character window, a weapon dragged onto the main hand → the vendor: buy Bread, sell the stack back
# → the trade chest: a stack in and out → the corpse by the entry looted → the own house selected and
# demolished through the confirmation → every window opened, dragged, and closed by Escape in order →
# pause menu → Settings → back → Characters → password changed → back to the login screen, where the
# new password logs in. Each step waits for the client's "[state] X" lines or the test server's trace of
# the request it sends; a screenshot of every step lands in SHOT_DIR.
set -uo pipefail
client="$1"
server="$2"
probe="$3"
shots="$4"
mkdir -p "$shots"
rm -f "$shots"/*.png
work="$(mktemp -d)"
source "$(dirname "$0")/../xvfb.sh"
server_pid="" client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  xwd -root -silent 2>/dev/null | convert xwd:- "$shots/failed.png" 2>/dev/null
  echo "--- console"; tail -40 "$work/console.out" 2>/dev/null
  echo "--- server"; tail -20 "$work/server.out" 2>/dev/null
  exit 1
}


"$probe" >"$work/layout.tsv" 2>"$work/probe.err" || { cat "$work/probe.err"; fail "layout probe failed"; }
at() {  # at NAME -> "x y"
  awk -F'\t' -v n="$1" '$1 == n { print $2, $3; exit }' "$work/layout.tsv"
}
first() {  # first PREFIX -> the first name that starts with PREFIX
  awk -F'\t' -v p="$1" 'index($1, p) == 1 { print $1; exit }' "$work/layout.tsv"
}
tag() { at "tag:$1" | cut -d' ' -f1; }

"$server" --port 0 --trace >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
port="$(grep -o 'listening on [^ ]*' "$work/server.out" | sed 's/.*://')"
[ -n "$port" ] || fail "test server did not start"

xvfb_start || fail "Xvfb did not start"
account="hud$$"
old_pw="Hud-pw1-$$"
new_pw="Hud-pw2-$$"
(cd "$work" && VELMORA_AUTOLOGIN="$account:$old_pw:Hero" VELMORA_ADDR="127.0.0.1:$port" \
  exec "$client" >"$work/console.out" 2>&1) &
client_pid=$!

states() { grep -c "\[state\] $1\$" "$work/console.out"; }
wait_state() {  # wait_state NAME [N]: the log holds "[state] NAME" at least N times
  local want="${2:-1}"
  for _ in $(seq 600); do
    [ "$(grep -c "\[state\] $1\$" "$work/console.out")" -ge "$want" ] && { sleep 0.5; return 0; }
    kill -0 "$client_pid" 2>/dev/null || fail "client ended while waiting for $1"
    sleep 0.1
  done
  fail "state $1 not reached"
}
requests() { grep -c "request $(tag "$1")\$" "$work/server.out"; }
wait_request() {  # wait_request MESSAGE COUNT_BEFORE: the server handled one more MESSAGE
  for _ in $(seq 300); do
    [ "$(requests "$1")" -gt "$2" ] && { sleep 1; return 0; }
    sleep 0.1
  done
  fail "no $1 request reached the server"
}
wid=""
point() {  # point NAME: the pointer over a place of the probe's list
  local xy
  xy="$(at "$1")"
  [ -n "$xy" ] || fail "no place \"$1\""
  set -- $xy
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 0.6
}
# Held long enough that a slow frame (a debug build on a loaded machine) sees the press on its own.
click() {  # click NAME [BUTTON]
  point "$1"
  xdotool mousedown "${2:-1}"
  sleep 0.7
  xdotool mouseup "${2:-1}"
  sleep 0.7
}
drag() {  # drag FROM TO: press over FROM, move in steps, release over TO
  local a b
  a="$(at "$1")"; b="$(at "$2")"
  [ -n "$a" ] && [ -n "$b" ] || fail "no place \"$1\" or \"$2\""
  set -- $a $b
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 0.7
  xdotool mousedown 1
  sleep 1
  for s in 1 2 3 4; do
    xdotool mousemove --window "$wid" $(($1 + ($3 - $1) * s / 4)) $(($2 + ($4 - $2) * s / 4))
    sleep 0.4
  done
  sleep 0.8
  xdotool mouseup 1
  sleep 1
}
drag_by() {  # drag_by NAME DX DY: a title bar dragged by an offset
  local xy
  xy="$(at "$1")"
  set -- $xy "$2" "$3"
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 0.7
  xdotool mousedown 1
  sleep 0.7
  for s in 1 2 3 4; do
    xdotool mousemove --window "$wid" $(($1 + $3 * s / 4)) $(($2 + $4 * s / 4))
    sleep 0.4
  done
  sleep 0.7
  xdotool mouseup 1
  sleep 0.7
}
key() { xdotool keydown "$1"; sleep 0.4; xdotool keyup "$1"; sleep 0.7; }
type_text() { xdotool type --delay 60 "$1"; sleep 0.4; }
shot() { sleep 0.5; xwd -root -silent | convert xwd:- "$shots/$1.png" || fail "screenshot $1"; }

wait_state Game
wid="$(xdotool search --sync --name 'VelmoraGame' | head -1)"
[ -n "$wid" ] || fail "no client window"
# The camera settles behind the character and the models load.
sleep 6
shot 01-game-plates-labels

# Chat: the server's greeting is shown; a line with spaces goes out and comes back. One Escape closes
# the chat and nothing else (the pause menu stays shut: the next shot shows the game).
n="$(requests Chat)"
key Return
type_text "hello there friend"
shot 02-chat-typed
key Return
wait_request Chat "$n"
shot 03-chat-echo
key Escape
shot 04-chat-closed-by-one-escape

# A tree: the first click shows the target plate and the gather bar.
tree="$(first tree:)"
[ -n "$tree" ] || fail "no tree within reach in the probe's list"
n="$(requests SetTarget)"
click "$tree"
wait_request SetTarget "$n"
shot 05-tree-first-click-gathers
key Escape  # drops the target

# Inventory and character window; the pickaxe (second bag place) dragged onto the main hand.
click circle:0
click circle:1
shot 06-inventory-character
n="$(requests EquipItem)"
drag inv:1 equip:0
wait_request EquipItem "$n"
shot 07-weapon-equipped

# The vendor: one Bread bought (onto the stack in the first place), then the stack sold back.
n="$(requests OpenVendor)"
click npc:smith
wait_request OpenVendor "$n"
shot 08-vendor
n="$(requests BuyItem)"
click vendor:Bread
wait_request BuyItem "$n"
shot 09-bought-bread
click vtab:1
n="$(requests SellItem)"
drag inv:0 sellpane
wait_request SellItem "$n"
shot 10-sold-back

# The trade chest: the axe (now in the second place's neighbour) into the chest and out again.
key Escape  # the vendor window goes first
click chest
shot 11-trade-chest
drag inv:2 trade:0
sleep 1
shot 12-in-the-chest
drag trade:0 inv:2
sleep 1
shot 13-out-of-the-chest

# The corpse by the entry: its window opens with its loot; the first item taken.
body="$(first corpse-body:)"
[ -n "$body" ] || fail "no corpse in the probe's list"
n="$(requests LootCorpse)"
click "$body"
wait_request LootCorpse "$n"
shot 14-corpse-loot
click corpse:0
sleep 1
shot 15-corpse-item-taken

# Escape closes the open windows one at a time, in order.
for i in 1 2 3 4 5; do
  key Escape
  shot "16-escape-$i"
done

# The own house: selected, its panel, the confirmation, demolished.
house="$(first house:)"
[ -n "$house" ] || fail "no own house in the probe's list"
click "$house"
shot 17-house-panel
click "ui:Demolish House"
shot 18-demolish-confirm
n="$(requests DemolishHouse)"
click "ui:Demolish"
wait_request DemolishHouse "$n"
shot 19-house-demolished

# Every window opened and dragged by its title bar.
click circle:0
click circle:1
click chest
n="$(requests OpenVendor)"
click npc:smith
wait_request OpenVendor "$n"
shot 20-windows-open
drag_by title:0 -120 -80
drag_by title:1 140 60
drag_by title:2 -60 120
drag_by title:4 100 -60
shot 21-windows-dragged
for i in 1 2 3 4; do
  key Escape
  shot "22-escape-$i"
done
key Escape  # then the vendor as the target

# The pause menu, the settings and back, then out to the character screen.
key Escape
shot 23-pause-menu
n="$(states Game)"
click ui:Settings
wait_state Settings
shot 24-settings
click settings:Back
wait_state Game $((n + 1))
sleep 2
shot 25-back-in-game
n="$(states Characters)"
key Escape
click ui:Characters
wait_state Characters $((n + 1))
shot 26-characters

# The password changed, then logged out and in again with the new one.
n="$(requests ChangePassword)"
click chars:Password
click "pw:current password"
type_text "$old_pw"
click "pw:new password"
type_text "$new_pw"
shot 27-password-dialog
click pw:Submit
wait_request ChangePassword "$n"
shot 28-password-changed
n="$(states Login)"
click chars:Back
wait_state Login $((n + 1))
click "login:account name"
for _ in $(seq 24); do xdotool key BackSpace; done
type_text "$account"
click login:password
for _ in $(seq 24); do xdotool key BackSpace; done
type_text "$new_pw"
n="$(states Characters)"
click login:Login
wait_state Characters $((n + 1))
shot 29-logged-in-with-new-password

if grep -q -- "$old_pw\|$new_pw" "$work/console.out" "$work/server.out"; then fail "a password was written out"; fi
echo "hud e2e: ok ($shots)"
