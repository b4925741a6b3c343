#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in service on loopback
# and runs Tarvo AI against it (under a private X server when there is no
# display). TARVO_AI_URL set beforehand points the program elsewhere instead.
# Ctrl+C stops the program and everything this script started.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh tarvo-ai tarvo-stand-in-service

if [ -z "${TARVO_AI_URL:-}" ]; then
  port="${TARVO_SERVICE_PORT:-8765}"
  build/tests/service/tarvo-stand-in-service --port "$port" &
  service_pid=$!
  trap 'kill "$service_pid" 2>/dev/null || true' EXIT
  export TARVO_AI_URL="http://127.0.0.1:$port/"
  export TARVO_AUTH_URL="${TARVO_AUTH_URL:-http://localhost:$port/}"
  echo "The stand-in service runs at $TARVO_AI_URL"

  # The stand-in knows one device by a fixed test token. When the program
  # holds no device token yet, it gets this one, so that it starts linked to
  # the stand-in; a token already held is never touched.
  data_home="${XDG_DATA_HOME:-}"
  case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
  data_dir="$data_home/ai.tarvo.TarvoAI"
  if [ ! -e "$data_dir/device-token" ]; then
    mkdir -p "$data_dir"
    (umask 077 && printf '%s' 'stand-in-device-token' > "$data_dir/device-token")
    echo "Linked Tarvo AI to the stand-in service ($data_dir/device-token)."
  fi
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "There is no desktop here (DISPLAY is not set): Tarvo AI runs on a private X server that nothing shows."
  echo "Run this command from a desktop session to see its window."
fi
echo "Tarvo AI is running; press Ctrl+C to stop it."
scripts/with-display.sh build/src/app/tarvo-ai
