#!/usr/bin/env bash
# The real client against a hostile server, under Xvfb:
#   run_hostile_e2e.sh CLIENT HOSTILE_PEER
# Auto-login meets a refusal of close to a megabyte, a character list with an endless name, a world with
# houses and depleted nodes at the ends of the 32-bit range and monsters at NaN, then a stream of long
# refusals and chat lines. The client must reach the game, stay connected, take its screenshot and leave
# with status 0 at the timed quit (under the sanitizers: no finding, no leak of ours).
set -uo pipefail
client="$1"
peer="$2"
work="$(mktemp -d)"
source "$(dirname "$0")/../xvfb.sh"
peer_pid=""
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- console"; tail -c 4000 "$work/console.out" 2>/dev/null; exit 1; }

"$peer" 60 >"$work/peer.out" 2>&1 &
peer_pid=$!
for _ in $(seq 50); do grep -q 'listening on' "$work/peer.out" && break; sleep 0.1; done
port="$(grep -o 'listening on [^ ]*' "$work/peer.out" | sed 's/.*://')"
[ -n "$port" ] || fail "hostile peer did not start"
xvfb_start || fail "Xvfb did not start"

(cd "$work" && VELMORA_AUTOLOGIN="hostile$$:Passw0rd:Hero" VELMORA_ADDR="127.0.0.1:$port" VELMORA_SCREENSHOT=8 \
  VELMORA_QUIT_AFTER=14 timeout 180 "$client" >"$work/console.out" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "client exited with $status"
grep -q '\[state\] Game' "$work/console.out" || fail "the game state was not reached"
! grep -q 'connection ended' "$work/console.out" || fail "the connection ended before the quit"
grep -q '\[dev\] screenshot -> shot.png' "$work/console.out" || fail "no screenshot request"
# Kept for a look when asked: VELMORA_HOSTILE_SHOT=path copies the picture there.
if [ -n "${VELMORA_HOSTILE_SHOT:-}" ] && [ -s "$work/shot.png" ]; then cp "$work/shot.png" "$VELMORA_HOSTILE_SHOT"; fi
echo "hostile server e2e: ok"
