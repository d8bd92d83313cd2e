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
source "$(dirname "$0")/../xvfb.sh"
source "$(dirname "$0")/../drive.sh"
drive_setup "$@"
start_client "$client"

options_has() { grep -q "$1" "$work/options.json" 2>/dev/null; }

wait_state Intro
find_window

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
