#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in service on loopback
# and runs Tarvo AI against it (under a private X server when there is no
# display). TARVO_AI_URL set beforehand points the program elsewhere instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh tarvo-ai tarvo-stand-in-service

if [ -z "${TARVO_AI_URL:-}" ]; then
  port="${TARVO_SERVICE_PORT:-8765}"
  build/tests/service/tarvo-stand-in-service --port "$port" &
  service_pid=$!
  trap 'kill "$service_pid" 2>/dev/null || true' EXIT
  export TARVO_AI_URL="http://127.0.0.1:$port/"
  export TARVO_AUTH_URL="${TARVO_AUTH_URL:-http://localhost:$port/}"
fi
scripts/with-display.sh build/src/app/tarvo-ai
