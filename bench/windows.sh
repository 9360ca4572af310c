#!/usr/bin/env bash
# TVs paused mid-download, N at a time (BENCH_PAUSED, default "100 300 1000"), against:
#   - the Linux build;
#   - the Windows build under Wine (the console executable);
#   - bench/pending_writes.cpp under the same Wine: the least an Asio server does for a paused
#     download, with the kernel's own send buffering, again waiting for each connection in turn
#     (as the media server once did), and with the 256 KiB send buffer the media server sets, so
#     that what Wine costs shows apart from what the server adds.
# Each line comes from bench/paused_clients.py, on a fresh server. Loopback only. LINUX_EXE and
# WINDOWS_EXE name other builds to measure (an older one, say); BENCH_SERVERS picks which of
# "linux windows minimal minimal-one minimal-256k" run (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
counts=${BENCH_PAUSED:-100 300 1000}
servers=" ${BENCH_SERVERS:-linux windows minimal minimal-one minimal-256k} "
runner=$PWD/cmake/wine-run.sh
linux=${LINUX_EXE:-build/linux/quorvela-media-server}
windows=${WINDOWS_EXE:-build/windows/quorvela-media-server-console.exe}
minimal=build/windows/pending_writes.exe
for f in "$linux" "$windows" "$minimal"; do
  [ -x "$f" ] || { echo "missing $f: run make bench-windows" >&2; exit 1; }
done
source tests/checks.sh  # free_port
ulimit -n 65536 2>/dev/null || ulimit -n 8192

work=$(mktemp -d)
server=""
stop_server() {
  [ -n "$server" ] || return 0
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}
trap 'stop_server; rm -rf "$work"' EXIT
mkdir -p "$work/media"
head -c $((64 << 20)) /dev/urandom >"$work/media/big.mp4"
head -c 4096 /dev/urandom >"$work/media/small.mp4"
media_windows=$("$runner" winepath -w "$work/media" 2>/dev/null | tr -d '\r')
prefix=$(cd "${QMS_WINEPREFIX:-build/windows/wineprefix}" && pwd)

wineserver_pid() {
  local p
  for p in $(pgrep wineserver); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && { echo "$p"; return; }
  done
}

measure() {  # measure <label> <count> <command...>: starts the server, measures, stops it
  local label=$1 count=$2; shift 2
  local port; port=$(free_port)
  "${@//@PORT@/$port}" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 1 300); do curl -fs -o /dev/null "http://127.0.0.1:$port/small.mp4" && break; sleep 0.1; done
  local extra=()
  [ "$label" = linux ] || extra=("wineserver=$(wineserver_pid)")
  printf '%-34s ' "$label:"
  python3 bench/paused_clients.py "$port" "$count" "$server" "${extra[@]}"
  stop_server
}

for n in $counts; do
  [[ $servers != *" linux "* ]] ||
    measure linux "$n" "$linux" -console -dir "$work/media" -bind 127.0.0.1 -port @PORT@
  [[ $servers != *" windows "* ]] ||
    measure "windows under Wine" "$n" "$runner" "$windows" -console -dir "$media_windows" -bind 127.0.0.1 -port @PORT@
  [[ $servers != *" minimal "* ]] || measure "minimal Asio under Wine" "$n" "$runner" "$minimal" @PORT@
  [[ $servers != *" minimal-one "* ]] ||
    measure "minimal Asio, one accept at a time" "$n" "$runner" "$minimal" @PORT@ 0 one
  [[ $servers != *" minimal-256k "* ]] ||
    measure "minimal Asio, 256 KiB send buffer" "$n" "$runner" "$minimal" @PORT@ 262144
done
