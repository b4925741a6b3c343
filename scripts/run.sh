#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in service on loopback
# and runs Tarvo AI against it (under a private X server when there is no
# display), with its data in build/stand-in-home. TARVO_AI_URL set beforehand
# points the program elsewhere instead, with the person's own data folder.
# Ctrl+C stops the program, waits for it to end, and then stops everything
# else this script started.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -gt 0 ]; then
  echo "usage: $0" >&2
  echo "Builds Tarvo AI and runs it against the stand-in service; it takes no arguments (README.md lists its settings)." >&2
  exit 2
fi

if [ -z "${TARVO_AI_URL:-}" ]; then
  port="${TARVO_SERVICE_PORT:-8765}"
  # A port that is no number must never reach the program: an address that
  # does not parse sends it back to the real service.
  if ! [[ "$port" =~ ^[1-9][0-9]{0,4}$ ]] || [ "$port" -gt 65534 ]; then
    echo "TARVO_SERVICE_PORT is \"$port\", which is not a port number from 1 to 65534:" \
      "the stand-in service takes that port and its update service the next one." >&2
    exit 2
  fi
  updates_port=$((port + 1))
fi

scripts/install-deps.sh run
scripts/build.sh tarvo-ai tarvo-stand-in-service

# Whatever this script starts in the background leads a process group of its
# own (job control), so that Ctrl+C at the terminal reaches this script
# alone, which then stops them in order.
set -m

if [ -z "${TARVO_AI_URL:-}" ]; then
  # A run against the stand-in keeps its data (device token, settings, web
  # data and caches) and whatever GTK writes (configuration, state) in a home
  # of its own, so that the person's real token never reaches the stand-in,
  # the stand-in's token never stays behind, and the person's folders stay
  # as they were. Settings go to a file there rather than to the desktop's
  # settings service.
  home="$PWD/build/stand-in-home"
  export XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" GSETTINGS_BACKEND=keyfile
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
  trap 'kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true' EXIT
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

# On Ctrl+C (or SIGTERM, SIGHUP) the program is ended first and given the
# time to report what it was doing to the stand-in, which stops only after
# the program, its bus and its X server have ended.
display_pid=""
interrupted=""
stop_program() {
  interrupted="$1"
  [ -z "$display_pid" ] || kill -TERM "$display_pid" 2>/dev/null || true
}
trap 'stop_program 130' INT
trap 'stop_program 143' TERM
trap 'stop_program 129' HUP
scripts/with-display.sh build/src/app/tarvo-ai &
display_pid=$!
status=0
# A signal cuts a wait short: wait again until the program has ended.
while :; do
  wait "$display_pid" && status=0 || status=$?
  kill -0 "$display_pid" 2>/dev/null || break
done
exit "${interrupted:-$status}"
