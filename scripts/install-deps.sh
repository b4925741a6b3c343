#!/usr/bin/env bash
# Installs the Debian packages that Tarvo AI needs. "run" installs what
# building and running the program (with the stand-in service, on a private
# X server when there is no desktop) needs; "test", or no argument, adds the
# test, benchmark and fuzzing tools. Safe to run again: it only installs
# what is missing.
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev libsodium-dev
  libicu-dev libbrotli-dev libarchive-dev libfmt-dev
  libcpp-httplib-dev
  xvfb xauth dbus-daemon dbus-x11 at-spi2-core
  xdg-utils pkexec openssl
)
test_packages=(
  libgtest-dev libgmock-dev libxtst-dev
  xdotool imagemagick minisign bindfs desktop-file-utils
  clang libclang-rt-14-dev
)

usage() {
  echo "usage: $0 [run|test]" >&2
  exit 2
}
[ "$#" -le 1 ] || usage
case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) usage ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
