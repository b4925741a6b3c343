#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb) and a private session bus,
# unless a display is already there. Used for the window tests and by the
# README's commands on a machine without a desktop. Whatever it started is
# stopped when the command ends, fails or is interrupted.
set -uo pipefail

xvfb_pid=""
command_pid=""
display_file=""

stop_started() {
  if [ -n "$command_pid" ]; then
    # The whole group: the session bus runner leaves its child behind.
    kill -TERM -- "-$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  [ -z "$display_file" ] || rm -f "$display_file"
}
trap stop_started EXIT
# The command runs in the background, in a process group of its own (job
# control), so that a signal to this script is handled at once and reaches
# everything the command started.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ -z "${DISPLAY:-}" ] || [ "${TARVO_FORCE_XVFB:-}" = 1 ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$display_file")"
fi

set -m
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "$@" <&0 &
else
  "$@" <&0 &
fi
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
