#!/usr/bin/env bash
# The menu screens as a new player meets them, in a real window under Xvfb against the local test server:
#   run_menus_e2e.sh CLIENT TESTSERVER LAYOUT_PROBE SHOT_DIR
# Intro → join (address typed on the keypad) → login refused in red → account created (name remembered) → empty
# character list → create screen (locked class named) → character created, selected → game; then the
# server goes away ("Disconnected: …" on the join screen), Back, "Quit Game" ends the client with 0.
# Each step waits for the client's "[state] X" log lines; a screenshot of every screen lands in SHOT_DIR.
set -uo pipefail
source "$(dirname "$0")/../xvfb.sh"
source "$(dirname "$0")/../drive.sh"
drive_setup "$@"
start_client "$client"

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

wait_state Intro
find_window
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
