# A private Xvfb display for an end-to-end script; source it, then:
#   xvfb_start [SCREEN]  starts Xvfb on a display number it picks itself (-displayfd, so two tests never
#                        race for one), exports DISPLAY and returns once the display answers (non-zero
#                        when it does not). SCREEN defaults to 1920x1080x24.
#   xvfb_stop            ends that Xvfb by its PID and waits for it; call it from the script's cleanup.
xvfb_pid=""

xvfb_start() {
  local screen="${1:-1920x1080x24}" number_file number=""
  number_file="$(mktemp)"
  # Xvfb writes the display number and a newline once it accepts connections.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ "$(wc -l <"$number_file")" -ge 1 ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  number="$(head -1 "$number_file")"
  rm -f "$number_file"
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "Xvfb on $DISPLAY does not answer" >&2
  return 1
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}
