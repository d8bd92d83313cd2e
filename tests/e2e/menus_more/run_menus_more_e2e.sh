#!/usr/bin/env bash
# The settings, game-information and account screens in a real window under Xvfb, against the local
# test server:
#   run_menus_more_e2e.sh CLIENT TESTSERVER LAYOUT_PROBE SHOT_DIR
# Intro → Settings (frame limit up twice and down once, full screen on and off, Back) → Info (every
# tab, a monster and a building picked, the model filter typed into, Back) → join, first account (an
# administrator) → Accounts (an account created and listed, Back) → back to the login screen, where the
# new account logs in. Each step waits for the client's "[state] X" log lines; a screenshot of every
# screen lands in SHOT_DIR.
set -uo pipefail
client="$1"
server="$2"
probe="$3"
shots="$4"
mkdir -p "$shots"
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
  echo "--- options"; cat "$work/options.json" 2>/dev/null
  echo "--- console"; tail -40 "$work/console.out" 2>/dev/null
  exit 1
}

"$probe" >"$work/layout.tsv" 2>/dev/null || fail "layout probe failed"
at() {  # at SCREEN LABEL -> "x y"
  awk -F'\t' -v s="$1" -v l="$2" '$1 == s && $2 == l { print $3, $4; exit }' "$work/layout.tsv"
}

"$server" --port 0 >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
port="$(grep -o 'listening on [^ ]*' "$work/server.out" | sed 's/.*://')"
[ -n "$port" ] || fail "test server did not start"

xvfb_start || fail "Xvfb did not start"

(cd "$work" && exec "$client" >"$work/console.out" 2>&1) &
client_pid=$!

wait_state() {  # wait_state NAME [N]: the log holds "[state] NAME" at least N times
  local want="${2:-1}"
  for _ in $(seq 300); do
    [ "$(grep -c "\[state\] $1\$" "$work/console.out")" -ge "$want" ] && { sleep 0.5; return 0; }
    kill -0 "$client_pid" 2>/dev/null || fail "client ended while waiting for $1"
    sleep 0.1
  done
  fail "state $1 not reached"
}
wid=""
click() {  # click SCREEN LABEL
  local xy
  xy="$(at "$1" "$2")"
  [ -n "$xy" ] || fail "no control \"$2\" on $1"
  set -- $xy
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep 0.3
}
type_text() { xdotool type --delay 40 "$1"; sleep 0.3; }
shot() { sleep 0.3; xwd -root -silent | convert xwd:- "$shots/$1.png" || fail "screenshot $1"; }
options_has() { grep -q "$1" "$work/options.json" 2>/dev/null; }

wait_state Intro
wid="$(xdotool search --sync --name 'VelmoraGame' | head -1)"
[ -n "$wid" ] || fail "no client window"

click Intro "Settings"
wait_state Settings
click Settings "+"
click Settings "+"
click Settings "-"
options_has '"frame_limit": 250' || fail "frame limit 250 not saved"
click Settings "Fullscreen: Off"
options_has '"fullscreen": true' || fail "full screen not saved"
grep -q "cannot change the window mode" "$work/console.out" && fail "the window refused full screen"
shot 01-settings-fullscreen
click Settings "Fullscreen: Off"
options_has '"fullscreen": false' || fail "windowed not saved"
click Settings "Back"
wait_state Intro 2

click Intro "Info"
wait_state Info
shot 02-info-mobs
click Info:Mobs "Ghoul"
shot 03-info-ghoul
click Info:Mobs "Classes"
click Info:Classes "Rogue"
shot 04-info-rogue
click Info:Classes "Buildings"
click Info:Buildings "Tavern"
shot 05-info-tavern
click Info:Buildings "Models"
click Info:Models "filter models..."
type_text "rock"
shot 06-info-models-filter
click Info:Models "Back"
wait_state Intro 3

click Intro "Join Server"
wait_state JoinServer
click JoinServer "server ip (e.g. 127.0.0.1)"
type_text "127.0.0.1:$port"
click JoinServer "Connect"
wait_state Login
admin="root$$"
clerk="clerk$$"
click Login "account name"
type_text "$admin"
click Login "password"
type_text "Adm1n-pw"
click Login "Create Account"
wait_state Characters
click Characters "Accounts"
wait_state Accounts
click Accounts "account name"
type_text "$clerk"
click Accounts "password"
type_text "Cl3rk-pw"
click Accounts "Create Account"
sleep 1
shot 07-accounts-created
click Accounts "Back"
wait_state Characters 2
click Characters "Back"
wait_state Login 2

# The account made on the administration screen logs in.
click Login "account name"
for _ in $(seq 20); do xdotool key BackSpace; done
type_text "$clerk"
click Login "password"
for _ in $(seq 20); do xdotool key BackSpace; done
type_text "Cl3rk-pw"
click Login "Login"
wait_state Characters 3
shot 08-characters-as-clerk

if grep -q -- "Cl3rk-pw\|Adm1n-pw" "$work/console.out"; then fail "a password was written out"; fi
echo "menus settings/info/accounts e2e: ok ($shots)"
