#!/usr/bin/env bash
# The menu screens as a new player meets them, in a real window under Xvfb against the local test server:
#   run_menus_e2e.sh CLIENT TESTSERVER LAYOUT_PROBE SHOT_DIR
# Intro → join (address typed on the keypad) → login refused in red → account created (name remembered) → empty
# character list → create screen (locked class named) → character created, selected → game; then the
# server goes away ("Disconnected: …" on the join screen), Back, "Quit Game" ends the client with 0.
# Each step waits for the client's "[state] X" log lines; a screenshot of every screen lands in SHOT_DIR.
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
fail() { echo "FAIL: $*"; echo "--- console"; tail -40 "$work/console.out" 2>/dev/null; exit 1; }

# Where each control sits (the same layout, computed headless).
"$probe" >"$work/layout.tsv" 2>/dev/null || fail "layout probe failed"
at() {  # at STATE LABEL -> "x y"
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

# Waits until the log holds the line "[state] NAME" at least N times (default 1).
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
click() {  # click STATE LABEL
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
# Digits and "." on the keypad, anything else on the main keys.
keypad_text() {
  local s="$1" c i
  for ((i = 0; i < ${#s}; i++)); do
    c="${s:i:1}"
    case "$c" in
      [0-9]) xdotool key "KP_$c" ;;
      .) xdotool key KP_Decimal ;;
      *) xdotool type "$c" ;;
    esac
    sleep 0.04
  done
  sleep 0.3
}
shot() { xwd -root -silent | convert xwd:- "$shots/$1.png" || fail "screenshot $1"; }
wait_log() {
  for _ in $(seq 100); do grep -q -- "$1" "$work/console.out" && return 0; sleep 0.1; done
  fail "log line \"$1\" missing"
}

wait_state Intro
wid="$(xdotool search --sync --name 'VelmoraGame' | head -1)"
[ -n "$wid" ] || fail "no client window"
shot 01-intro

click Intro "Join Server"
wait_state JoinServer
click JoinServer "server ip (e.g. 127.0.0.1)"
keypad_text "127.0.0.1:$port"
shot 02-join-typed
click JoinServer "Connect"
wait_state Login

account="e2e$$"
password="E2e-Secret-$$"
click Login "account name"
type_text "$account"
click Login "Remember Name"
click Login "password"
type_text "wrong-$$"
click Login "Login"
sleep 1
shot 03-login-refused
click Login "password"
for _ in $(seq 12); do xdotool key BackSpace; done
type_text "$password"
shot 04-login-filled
click Login "Create Account"
wait_state Characters
shot 05-characters-empty

click Characters "Create New"
wait_state CreateCharacter
click CreateCharacter "Rogue"
click CreateCharacter "character name"
type_text "Aria"
shot 06-create-locked-class
click CreateCharacter "Create"
wait_state Characters 2
click Characters "row0"
sleep 0.5
shot 07-characters-selected
click Characters "Join Server"
wait_state Game
sleep 1
shot 08-game

kill "$server_pid" 2>/dev/null
server_pid=""
wait_state JoinServer 2
shot 09-disconnected
click JoinServer "Back"
wait_state Intro 2
click Intro "Quit Game"
for _ in $(seq 100); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$client_pid" 2>/dev/null && fail "Quit Game did not end the client"
wait "$client_pid"
status=$?
client_pid=""
[ "$status" -eq 0 ] || fail "client exited with $status"

grep -q "\"saved_name\": *\"$account\"" "$work/options.json" || fail "the account name was not remembered"
if grep -q -- "$password" "$work/console.out"; then fail "the password was written out"; fi
echo "menus e2e: ok ($shots)"
