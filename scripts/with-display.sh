#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb) and a private session bus,
# unless a display (or a bus) is already there. Used for the window tests and
# by the README's commands on a machine without a desktop.
#
#   scripts/with-display.sh [--] COMMAND [ARGUMENT...]
#
# Whatever it started is stopped when the command ends, fails or is
# interrupted, in order: an interrupted command gets SIGTERM and up to 10 s
# to end, so that a program can finish its work through the bus and on the
# display, and only then do the bus and the X server stop. A first argument
# that starts with "-" is no command: it prints the usage and exits 2, unless
# it is "--", which ends the options.
set -uo pipefail

usage() {
  echo "usage: $0 [--] COMMAND [ARGUMENT...]" >&2
  echo "Runs COMMAND with a private X server and session bus when there is no display." >&2
  exit 2
}
if [ "${1:-}" = "--" ]; then
  shift
elif [[ "${1:-}" == -* ]]; then
  usage
fi
[ "$#" -gt 0 ] || usage

grace_tenths=100
xvfb_pid=""
bus_pid=""
command_pid=""
command_ended=""
work=""

# Ends the process group that PID leads and waits for PID: SIGTERM first,
# SIGKILL when it is still there after the grace period.
end_group() {
  local pid="$1" waited=0
  kill -TERM -- "-$pid" 2>/dev/null
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$grace_tenths" ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

stop_started() {
  # A second Ctrl+C must not cut the clean-up short.
  trap '' INT TERM HUP
  if [ -n "$command_ended" ]; then
    # What the command left behind in its group.
    kill -TERM -- "-$command_pid" 2>/dev/null
  elif [ -n "$command_pid" ]; then
    end_group "$command_pid"
  fi
  [ -z "$bus_pid" ] || end_group "$bus_pid"
  [ -z "$xvfb_pid" ] || end_group "$xvfb_pid"
  [ -z "$work" ] || rm -rf "$work"
}
trap stop_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Every process started here leads a process group of its own (job control):
# a signal from the terminal reaches only this script, which stops them one
# after the other.
set -m
work=$(mktemp -d)

# wait_for_line FILE WHAT: the first line that FILE receives within 10 s.
wait_for_line() {
  for _ in $(seq 100); do
    [ -s "$1" ] && break
    sleep 0.1
  done
  [ -s "$1" ] || { echo "$2 did not start" >&2; exit 1; }
  head -n1 "$1"
}

if [ -z "${DISPLAY:-}" ] || [ "${TARVO_FORCE_XVFB:-}" = 1 ]; then
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  DISPLAY=":$(wait_for_line "$work/display" Xvfb)" || exit 1
  export DISPLAY
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # The services that the bus starts (accessibility, settings) keep their
  # files in a home of the bus's own, never in the person's.
  mkdir -p "$work/bus-home"
  HOME="$work/bus-home" XDG_CONFIG_HOME="$work/bus-home/.config" XDG_DATA_HOME="$work/bus-home/.local/share" \
    XDG_CACHE_HOME="$work/bus-home/.cache" XDG_STATE_HOME="$work/bus-home/.local/state" \
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
  bus_pid=$!
  DBUS_SESSION_BUS_ADDRESS=$(wait_for_line "$work/bus" "The session bus") || exit 1
  export DBUS_SESSION_BUS_ADDRESS
fi

"$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_ended=1
exit "$status"
