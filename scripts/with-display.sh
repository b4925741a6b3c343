#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb) and a private session bus,
# unless a display is already there. Used for the window tests and by the
# README's commands on a machine without a desktop.
set -euo pipefail

if [ -z "${DISPLAY:-}" ] || [ "${TARVO_FORCE_XVFB:-}" = 1 ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$display_file")"
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$@"
fi
"$@"
