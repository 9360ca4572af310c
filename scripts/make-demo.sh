#!/usr/bin/env bash
# Makes the demo folder that `make serve` serves: a short sample video and a poster image.
set -euo pipefail
out=${1:-build/demo}
mkdir -p "$out"
if [ ! -s "$out/clinic-advert.mp4" ]; then
  ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=320x180:rate=25:duration=4" \
    -f lavfi -i "sine=frequency=440:duration=4" -c:v libx264 -pix_fmt yuv420p -c:a aac \
    -movflags +faststart -shortest "$out/clinic-advert.mp4"
fi
if [ ! -s "$out/welcome.webm" ]; then
  ffmpeg -loglevel error -y -f lavfi -i "smptebars=size=320x180:rate=25:duration=4" \
    -c:v libvpx -b:v 200k "$out/welcome.webm"
fi
if [ ! -s "$out/poster.png" ]; then
  ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=640x360:duration=1" -frames:v 1 "$out/poster.png"
fi
