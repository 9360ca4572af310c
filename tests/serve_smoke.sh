#!/usr/bin/env bash
# Starts the real executable with -console on a free loopback port over a temporary folder and
# checks what a TV sees: a whole file, a byte range, a 404 and the health answer.
# Usage: serve_smoke.sh <runner or ""> <executable>
set -euo pipefail
runner=$1
exe=$2
work=$(mktemp -d)
pid=""  # set once the server starts; the trap runs on every exit, also one before that
trap '[ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; } || true; rm -rf "$work"' EXIT
videos="$work/Quorvela Vidéos"
mkdir -p "$videos"
head -c 100000 /dev/urandom >"$videos/clinic advert.mp4"
printf unicode >"$videos/vidéo.mp4"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
${runner:+"$runner"} "$exe" -console -dir "$videos" -bind 127.0.0.1 -port "$port" 2>"$work/log" &
pid=$!
for _ in $(seq 1 150); do
  curl -fs "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
  sleep 0.2
done
fail() { echo "FAIL: $*"; echo "--- server log"; cat "$work/log"; exit 1; }
url="http://127.0.0.1:$port/clinic%20advert.mp4"
curl -fs "$url" -o "$work/whole" || fail "GET of the file"
cmp -s "$work/whole" "$videos/clinic advert.mp4" || fail "whole body differs"
curl -fs -r 100-199 "$url" -o "$work/part" -D "$work/headers" || fail "range GET"
grep -qi '^content-range: bytes 100-199/100000' "$work/headers" || fail "Content-Range missing"
cmp -s "$work/part" <(tail -c +101 "$videos/clinic advert.mp4" | head -c 100) || fail "range body differs"
[ "$(curl -fs "http://127.0.0.1:$port/vid%C3%A9o.mp4")" = unicode ] || fail "non-ASCII file name"
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/missing.mp4")
[ "$code" = 404 ] || fail "missing file gave $code"
curl -fs "http://127.0.0.1:$port/health" | grep -q '"status":"ok"' || fail "health"
grep -q 'GET /clinic advert.mp4 -> video/mp4 (100000 bytes)' "$work/log" || fail "log line"
echo "1 passed, 0 failed"
