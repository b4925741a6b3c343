#!/usr/bin/env bash
# Renders the application icons from the product mark (needs rsvg-convert,
# Debian package librsvg2-bin, and ImageMagick). The PNGs are committed, so
# building does not need this; run it again after editing ui/mark.svg.
# Each icon keeps a transparent margin of 1/16 of its size on every side.
set -euo pipefail
cd "$(dirname "$0")"

render() {
  local size=$1 name=$2 tile=$(($1 * 7 / 8))
  rsvg-convert -w "$tile" -h "$tile" ../ui/mark.svg |
    convert - -background none -gravity center -extent "${size}x${size}" -strip "PNG32:$name"
}

render 16 16x16.png
render 24 24x24.png
render 32 32x32.png
render 48 48x48.png
render 64 64x64.png
render 128 128x128.png
render 256 128x128@2x.png
render 512 icon.png
