#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in service on loopback
# and runs Tarvo AI against it (under a private X server when there is no
# display), with its data in build/stand-in-home. TARVO_AI_URL set beforehand
# points the program elsewhere instead, with the person's own data folder.
# Ctrl+C stops the program and everything this script started.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh tarvo-ai tarvo-stand-in-service

if [ -z "${TARVO_AI_URL:-}" ]; then
  port="${TARVO_SERVICE_PORT:-8765}"
  updates_port=$((port + 1))

  # A run against the stand-in keeps its data (device token, settings, web
  # data and caches) in a home of its own, so that the person's real token
  # never reaches the stand-in and the stand-in's token never stays behind.
  home="$PWD/build/stand-in-home"
  export XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
  data_dir="$XDG_DATA_HOME/ai.tarvo.TarvoAI"
  mkdir -p "$data_dir" "$home/tls"
  # The stand-in knows one device by a fixed test token: the program starts
  # linked to it (delete the file to try the sign-in).
  if [ ! -e "$data_dir/device-token" ]; then
    (umask 077 && printf '%s' 'stand-in-device-token' > "$data_dir/device-token")
  fi
  echo "This run keeps its data in $home (the stand-in's, not yours)."

  # Update checks go to the stand-in too, over HTTPS with a throwaway
  # certificate authority that only this run trusts.
  tls="$home/tls"
  if ! openssl x509 -checkend 86400 -noout -in "$tls/server.pem" >/dev/null 2>&1; then
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > "$tls/server.ext"
    {
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 30 -subj "/CN=Tarvo stand-in authority" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" &&
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=localhost" &&
      openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
        -out "$tls/server.pem" -days 30 -extfile "$tls/server.ext"
    } >"$tls/openssl.log" 2>&1 || { cat "$tls/openssl.log" >&2; echo "openssl could not make the stand-in's certificate" >&2; exit 1; }
  fi

  build/tests/service/tarvo-stand-in-service --port "$port" \
    --updates-port "$updates_port" --certificate "$tls/server.pem" --key "$tls/server.key" &
  service_pid=$!
  trap 'kill "$service_pid" 2>/dev/null || true' EXIT
  export TARVO_AI_URL="http://127.0.0.1:$port/"
  export TARVO_AUTH_URL="${TARVO_AUTH_URL:-http://localhost:$port/}"
  if [ -z "${TARVO_UPDATES_URL:-}" ]; then
    export TARVO_UPDATES_URL="https://127.0.0.1:$updates_port/" SSL_CERT_FILE="$tls/ca.pem"
  fi
  echo "The stand-in service runs at $TARVO_AI_URL (updates at $TARVO_UPDATES_URL)"
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "There is no desktop here (DISPLAY is not set): Tarvo AI runs on a private X server that nothing shows."
  echo "Run this command from a desktop session to see its window."
fi
echo "Tarvo AI is running; press Ctrl+C to stop it."
scripts/with-display.sh build/src/app/tarvo-ai
