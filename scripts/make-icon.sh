#!/usr/bin/env bash
# The program's icon: the SVG drawn at 16, 32, 48 and 256 pixels and packed into one .ico.
# Usage: make-icon.sh <icon.svg> <out.ico>
set -euo pipefail
svg=$1 ico=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 48 256; do rsvg-convert -w "$size" -h "$size" "$svg" -o "$work/$size.png"; done
# The largest as PNG, as Windows stores it, rather than 256 KiB of bitmap.
icotool -c -o "$ico" "$work/16.png" "$work/32.png" "$work/48.png" --raw="$work/256.png"
