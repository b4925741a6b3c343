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
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "There is no desktop here (DISPLAY is not set): Tarvo AI runs on a private X server that nothing shows."
  echo "Run this command from a desktop session to see its window."
fi
echo "Tarvo AI is running; press Ctrl+C to stop it."
scripts/with-display.sh build/src/app/tarvo-ai
