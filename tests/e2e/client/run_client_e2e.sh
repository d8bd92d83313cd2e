#!/usr/bin/env bash
# End-to-end run of the client under Xvfb against the local test server:
#   run_client_e2e.sh CLIENT TESTSERVER EXPECT_SHOT(0|1)
# 1) auto-login reaches the game, the screenshot is taken and shows the world (water on the left, grass,
#    the player's character at the centre), the timed quit exits with 0, the log file holds the banner,
#    and the password appears neither in the log nor on the console;
# 2) with VELMORA_CRASH_TEST the client exits non-zero and the crash report stands in its log file and on
#    the console.
set -uo pipefail
client="$1"
server="$2"
expect_shot="${3:-1}"
log_dir="$(dirname "$client")/logs"
source "$(dirname "$0")/../xvfb.sh"
source "$(dirname "$0")/../drive.sh"
fail() { echo "FAIL: $*"; echo "--- console"; cat "$work/console.out" 2>/dev/null; exit 1; }
newest_log() { ls -t "$log_dir"/velmoragame_*.log 2>/dev/null | head -1; }
# The share of pixels in a region (WxH+X+Y) for which an ImageMagick -fx test holds (r, g, b in 0..1).
share() { convert "$1" -crop "$2" +repage -scale 25% -fx "$3 ? 1 : 0" -format '%[fx:mean]' info:; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

start_testserver "$server"
xvfb_start || fail "Xvfb did not start"

password="E2e-Secret-$$"
before="$(newest_log)"
# Log files are named by the second; make sure this run gets its own.
sleep 1
# The shot waits until the island's models have loaded; the quit leaves time to write it.
(cd "$work" && VELMORA_AUTOLOGIN="e2e$$:$password" VELMORA_ADDR="127.0.0.1:$port" VELMORA_SCREENSHOT=5 \
  VELMORA_QUIT_AFTER=12 timeout 120 "$client" >"$work/console.out" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "client exited with $status"
log="$(newest_log)"
[ -n "$log" ] && [ "$log" != "$before" ] || fail "no new log file in $log_dir"
head -1 "$log" | grep -qx 'VelmoraGame client build C123S57 starting' || fail "banner missing in $log"
sed -n 4p "$log" | grep -q '^platform: linux ' || fail "banner platform line"
grep -q '\[state\] Game' "$log" || fail "the game state was not reached"
grep -q '\[dev\] screenshot -> shot.png' "$log" || fail "no screenshot request"
if [ "$expect_shot" = 1 ]; then
  shot="$work/shot.png"
  [ -s "$shot" ] || fail "shot.png not written"
  [ "$(identify -format '%wx%h' "$shot")" = 1920x1080 ] || fail "shot.png is not the window's picture"
  # The camera looks down on the new character at the spawn point: the sea and the bridge's water fill
  # the left third, grass most of the right half. Colour tests compare channels, so they hold under any
  # lighting but fail on a black, blank or menu screen.
  water="$(share "$shot" 640x1080+0+0 'b>r+0.08 && b>0.45')"
  grass="$(share "$shot" 960x1080+960+0 'g>r+0.08 && g>b+0.08')"
  at_least "$water" 0.25 || fail "no water on the left of the picture (share $water)"
  at_least "$grass" 0.30 || fail "no grass on the right of the picture (share $grass)"
  # The player's character stands at the centre: a new warrior's red tunic (hue within 11 degrees of red,
  # saturated, neither dark nor washed out; the chest and the ground nearby are brown, grey and green).
  red="$(convert "$shot" -crop 200x240+860+400 +repage -colorspace HSL \
    -fx 'g>0.35 && b>0.2 && b<0.8 && (r<0.03 || r>0.97) ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:)"
  at_least "${red:-0}" 100 || fail "no character at the centre of the picture ($red red pixels)"
fi
if grep -q -- "$password" "$log" "$work/console.out"; then fail "the password was written out"; fi

sleep 1
before="$(newest_log)"
(cd "$work" && VELMORA_CRASH_TEST= timeout 60 "$client" >"$work/console.out" 2>&1)
status=$?
[ "$status" -ne 0 ] || fail "crash test exited with 0"
log="$(newest_log)"
[ "$log" != "$before" ] || fail "no log file for the crash run"
grep -q '===== PANIC =====' "$log" || fail "no crash report in $log"
grep -q 'crash test' "$log" || fail "crash message missing"
grep -q '===== BACKTRACE =====' "$log" || fail "backtrace missing"
grep -q 'crash test' "$work/console.out" || fail "crash message missing on the console"
echo "client e2e: ok"
