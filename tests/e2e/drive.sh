# Driving the real client in a window with xdotool, for the end-to-end scripts; source it after xvfb.sh. Sourcing makes a scratch folder, $work, and a trap
# that on exit ends what was started and removes $work. `fail MESSAGE` shows the picture on the screen
# (as failed.png in $shots, when set), the client's options and the end of its console, and exits; a script may define its
# own after sourcing. `at` and `click` read the layout probe's lines from $work/layout.tsv (SCREEN,
# LABEL, X, Y, ...).
#   drive_setup CLIENT TESTSERVER LAYOUT_PROBE SHOT_DIR  (below)
#   start_testserver SERVER      runs the test server on a free port: sets server_pid and port
#   start_client CLIENT [VAR=value ...]
#                                runs the client from $work with those variables: sets client_pid; its
#                                console goes to $work/console.out
#   find_window                  waits for the client's window: sets wid
#   drive_stop                   ends the client, the server and Xvfb that were started (by PID)
server_pid="" client_pid="" port="" wid=""
work="$(mktemp -d)"
trap 'drive_stop; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && [ -n "${shots:-}" ] &&
    xwd -root -silent 2>/dev/null | convert xwd:- "$shots/failed.png" 2>/dev/null
  [ -f "$work/options.json" ] && { echo "--- options"; cat "$work/options.json"; }
  echo "--- console"; tail -40 "$work/console.out" 2>/dev/null
  exit 1
}

# drive_setup CLIENT TESTSERVER LAYOUT_PROBE SHOT_DIR: the arguments of a clicking run. Sets client,
# server and shots, writes the probe's lines to $work/layout.tsv, starts the test server and Xvfb.
drive_setup() {
  client="$1" server="$2" shots="$4"
  mkdir -p "$shots"
  "$3" >"$work/layout.tsv" 2>/dev/null || fail "layout probe failed"
  start_testserver "$server"
  xvfb_start || fail "Xvfb did not start"
}

start_testserver() {
  "$1" --port 0 >"$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
  port="$(grep -o 'listening on [^ ]*' "$work/server.out" | sed 's/.*://')"
  [ -n "$port" ] || fail "test server did not start"
}

start_client() {
  local client="$1"
  shift
  (cd "$work" && exec env "$@" "$client" >"$work/console.out" 2>&1) &
  client_pid=$!
}

find_window() {
  wid="$(xdotool search --sync --name 'VelmoraGame' | head -1)"
  [ -n "$wid" ] || fail "no client window"
}

drive_stop() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  client_pid="" server_pid=""
  xvfb_stop
}

# at SCREEN LABEL -> "x y"
at() {
  awk -F'\t' -v s="$1" -v l="$2" '$1 == s && $2 == l { print $3, $4; exit }' "$work/layout.tsv"
}

# Waits until the console holds the line "[state] NAME" at least N times (default 1).
wait_state() {
  local want="${2:-1}"
  for _ in $(seq 300); do
    [ "$(grep -c "\[state\] $1\$" "$work/console.out")" -ge "$want" ] && { sleep 0.5; return 0; }
    kill -0 "$client_pid" 2>/dev/null || fail "client ended while waiting for $1"
    sleep 0.1
  done
  fail "state $1 not reached"
}

# Waits until the console holds TEXT at least N times (default 1).
wait_log() {
  local want="${2:-1}"
  for _ in $(seq 100); do
    [ "$(grep -cF -- "$1" "$work/console.out")" -ge "$want" ] && return 0
    sleep 0.1
  done
  fail "log line \"$1\" missing"
}

# click SCREEN LABEL [BUTTON]: presses and releases a mouse button (default 1, the left) on a control.
click() {
  local xy button="${3:-1}"
  xy="$(at "$1" "$2")"
  [ -n "$xy" ] || fail "no control \"$2\" on $1"
  set -- $xy
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 0.2
  xdotool mousedown "$button"
  sleep 0.1
  xdotool mouseup "$button"
  sleep 0.3
}

type_text() { xdotool type --delay 40 "$1"; sleep 0.3; }

shot() { sleep 0.3; xwd -root -silent | convert xwd:- "$shots/$1.png" || fail "screenshot $1"; }
