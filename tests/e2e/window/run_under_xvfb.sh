#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a window manager (borderless full screen needs one).
# Usage: run_under_xvfb.sh COMMAND [ARGS...]
set -u
source "$(dirname "$0")/../xvfb.sh"
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  xvfb_stop
}
trap cleanup EXIT

xvfb_start || exit 1

if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  sleep 0.3
fi

"$@"
