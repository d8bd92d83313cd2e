#!/usr/bin/env bash
# The developer panels in a real window under Xvfb, against the local test server:
#   run_devtools_e2e.sh CLIENT TESTSERVER LAYOUT_PROBE SHOT_DIR
# As the administrator (the server's first account), with the admin and inventory windows opened by the
# developer switch: every admin tab, a weapon grip nudged and copied (log line and clipboard), "+1 Gold"
# adds to the purse; then the axe equipped from the bag and the tuning panel opened with its button, a
# held grip nudged and copied. As a second account, no administrator: no "Admin" button, and the same
# cheat leaves the purse as it was. A screenshot of every step lands in SHOT_DIR.
set -uo pipefail
source "$(dirname "$0")/../xvfb.sh"
source "$(dirname "$0")/../drive.sh"
drive_setup "$@"

# rect SCREEN LABEL -> WxH+X+Y of a control or window, for cropping.
rect() {
  awk -F'\t' -v s="$1" -v l="$2" '$1 == s && $2 == l { printf "%dx%d+%d+%d\n", $5, $6, $3 - $5 / 2, $4 - $6 / 2; exit }' \
    "$work/layout.tsv"
}
# The inventory window as it is on the screen now.
purse_shot() { sleep 0.3; xwd -root -silent | convert xwd:- -crop "$(rect Admin:Cheat window:Inventory)" +repage "$work/$1.png"; }
# Whether two pictures differ in more than a few pixels.
differ() { [ "$(compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 | cut -d' ' -f1)" -gt 20 ]; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
# The run's own accounts: the first one made on the fresh server is its administrator.
admin="boss$$"
player="pawn$$"

# The administrator.
start_client "$client" VELMORA_AUTOLOGIN="$admin:Passw0rd:Boss" VELMORA_ADDR="127.0.0.1:$port" \
  VELMORA_OPEN=admin,inventory
wait_state Game
find_window
# The world's models and the icons load over the first seconds.
sleep 4
shot 01-admin-weapon

click Admin:Weapon "Move X +"
click Admin:Weapon "Copy"
wait_log "grip values copied to clipboard"
[ "$(clipboard | head -1)" = "t: [0.020, -0.010, 0.510]," ] || fail "clipboard holds \"$(clipboard)\""
shot 02-admin-weapon-nudged-copied

click Admin:Weapon "Shield"
sleep 1
shot 03-admin-shield
click Admin:Shield "Dagger"
sleep 1
shot 04-admin-dagger
click Admin:Dagger "Cheat"
sleep 1
shot 05-admin-cheat

purse_shot purse-before
click Admin:Cheat "+1 Gold"
sleep 1
purse_shot purse-after
differ "$work/purse-before.png" "$work/purse-after.png" || fail "the purse did not change after +1 Gold"
shot 06-admin-gold-added

# The axe from the bag's third slot into the main hand, then the tuning panel in place of the admin one.
click Admin:Cheat "slot:2" 3
sleep 1
click Admin:Cheat "Admin"
click Admin:Cheat "Tune"
sleep 2
shot 07-tune-axe
click Tune "Move X +"
click Tune "Copy"
wait_log "held grip for Axe_01 copied to clipboard"
clipboard | grep -qF '"Axe_01@hand_r",' || fail "clipboard holds \"$(clipboard)\""
clipboard | grep -qF 'Grip { t: [-0.060, 0.080, 0.430]' || fail "clipboard holds \"$(clipboard)\""
shot 08-tune-nudged-copied

kill "$client_pid" 2>/dev/null
wait "$client_pid" 2>/dev/null
client_pid=""

# A player who is no administrator: the panel opened by the developer switch still sends the request,
# and the server refuses it.
start_client "$client" VELMORA_AUTOLOGIN="$player:Passw0rd:Pawn" VELMORA_ADDR="127.0.0.1:$port" \
  VELMORA_OPEN=admin,inventory
wait_state Game
find_window
sleep 4
shot 09-player-no-admin-button
click Admin:Weapon "Cheat"
purse_shot purse-before
click Admin:Cheat "+1 Gold"
sleep 1
purse_shot purse-after
differ "$work/purse-before.png" "$work/purse-after.png" && fail "the purse changed for a player"
shot 10-player-cheat-refused

echo "devtools e2e: ok ($shots)"
