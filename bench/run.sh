#!/usr/bin/env bash
# Measures this server against nginx (sendfile on, two workers; access log off, and on as we log
# every request), side by side on loopback, in rounds that alternate the servers:
#   - throughput: a 64 MiB file over 8 connections;
#   - requests per second: a 4 KiB file over 64 keep-alive connections, also against nginx with
#     its open-file cache on (off by default; it keeps descriptors open for a second);
#   - the CPU time per 4 KiB request of this server and of nginx, each against the floor: a bare
#     epoll loop (bench/bare_loop.c) that answers every request with a fixed reply from memory;
# then 1000 clients that start a large download and pause reading, while a new request is timed
# and the server's resident memory is read; then, on a fresh server over a folder of 50,000 files,
# a small GET's latency while status pages build, and the memory of 1000 idle connections after
# ~960 KB requests; then the setup page and a Prometheus scrape (with 256 TVs recorded) of 2,000
# posters and 200 videos. Installs nginx and wrk if they are missing. BENCH_ONLY=requests stops
# after the rounds (the file and request figures alone).
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/linux/quorvela-media-server}
bare_loop=${BARE_LOOP:-$(dirname "$exe")/bare_loop}
duration=${BENCH_SECONDS:-4}
rounds=${BENCH_ROUNDS:-5}
missing=()
for p in nginx-light wrk curl; do command -v "${p%-light}" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi
ulimit -n 65536 2>/dev/null || ulimit -n 8192

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/media"
chmod 755 "$work" "$work/media"  # nginx workers run as an unprivileged user
head -c $((64 << 20)) /dev/urandom >"$work/media/big.mp4"
head -c 4096 /dev/urandom >"$work/media/small.mp4"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ours=$(free_port); theirs=$(free_port); floor=$(free_port)

# Its log goes to a file, as nginx's access log does.
"$exe" -console -dir "$work/media" -bind 127.0.0.1 -port "$ours" 2>"$work/ours.log" &
pids+=($!); server_pid=$!
# nginx twice: with its access log off (its fastest), and on (as we log every request).
start_nginx() {  # start_nginx <name> <port> <access_log directive> [more http directives]
  mkdir -p "$work/$1"
  cat >"$work/$1/nginx.conf" <<CONF
worker_processes 2;
pid $work/$1/nginx.pid;
error_log $work/$1/error.log;
events { worker_connections 4096; }
http {
  access_log $3;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  ${4:-}
  types { video/mp4 mp4; }
  server { listen 127.0.0.1:$2; root $work/media; }
}
CONF
  nginx -c "$work/$1/nginx.conf" -g 'daemon off;' &
  pids+=($!)
}
logged=$(free_port)
start_nginx nginx "$theirs" off
theirs_pid=${pids[-1]}
start_nginx nginx-logged "$logged" "$work/nginx-logged/access.log"
cached=$(free_port)
start_nginx nginx-cached "$cached" off "open_file_cache max=1000 inactive=20s; open_file_cache_valid 1s;"
cached_pid=${pids[-1]}
# The floor: as many threads as the server has I/O loops on two cores.
"$bare_loop" "$floor" 2 &
pids+=($!); floor_pid=$!
for port in "$ours" "$theirs" "$logged" "$cached" "$floor"; do
  for _ in $(seq 1 100); do curl -fs -o /dev/null "http://127.0.0.1:$port/small.mp4" && break; sleep 0.1; done
done

wrk_value() {  # wrk_value <url> <connections> <field: Requests/sec | Transfer/sec>
  wrk -t2 -c"$2" -d"${duration}s" "$1" | awk -v f="$3" '$1 == f":" { print $2 }'
}
to_mib() {  # "1.23GB" -> MiB
  python3 -c "import sys,re; v=sys.argv[1]; n,u=re.match(r'([\d.]+)(\w+)',v).groups(); print(float(n)*{'B':1/2**20,'KB':1/1024,'MB':1,'GB':1024}[u])" "$1"
}
# The 4 KiB rate, and the server's CPU time (user and system, all its processes) per request over
# that run: the steadier measure on a noisy machine.
cpu_seconds() {  # cpu_seconds <pids...>: their CPU time so far, added up
  python3 -c "import sys; sys.path.insert(0, 'bench'); from measure import cpu_seconds; print(sum(cpu_seconds(int(p)) for p in sys.argv[1:]))" "$@"
}
with_workers() { echo "$1" $(pgrep -P "$1"); }
small_run() {  # small_run <port> <server pids...>  ->  "<requests/s> <CPU µs per request>"
  local port=$1 before rate after; shift
  before=$(cpu_seconds "$@")
  rate=$(wrk_value "http://127.0.0.1:$port/small.mp4" 64 Requests/sec)
  after=$(cpu_seconds "$@")
  python3 -c "import sys; r=float(sys.argv[1]); print(r, (float(sys.argv[3])-float(sys.argv[2]))*1e6/(r*float(sys.argv[4])))" \
    "$rate" "$before" "$after" "$duration"
}
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }

# Rounds that alternate the servers, so that a slow spell of the machine falls on both sides; the
# summary takes the median of each round's ratio.
median() { python3 -c "import sys,statistics; print(f'{statistics.median(map(float, sys.argv[1:])):.2f}')" "$@"; }
big_ratios=() small_ratios=() logged_big_ratios=() logged_small_ratios=() cached_small_ratios=()
ours_cpu=() theirs_cpu=() cached_cpu=() floor_cpu=() ours_floor_ratios=() theirs_floor_ratios=()
for round in $(seq 1 "$rounds"); do
  ours_big=$(to_mib "$(wrk_value "http://127.0.0.1:$ours/big.mp4" 8 Transfer/sec)")
  theirs_big=$(to_mib "$(wrk_value "http://127.0.0.1:$theirs/big.mp4" 8 Transfer/sec)")
  logged_big=$(to_mib "$(wrk_value "http://127.0.0.1:$logged/big.mp4" 8 Transfer/sec)")
  read -r ours_small us <<<"$(small_run "$ours" "$server_pid")"; ours_cpu+=("$us")
  read -r theirs_small us <<<"$(small_run "$theirs" $(with_workers "$theirs_pid"))"; theirs_cpu+=("$us")
  logged_small=$(wrk_value "http://127.0.0.1:$logged/small.mp4" 64 Requests/sec)
  read -r cached_small us <<<"$(small_run "$cached" $(with_workers "$cached_pid"))"; cached_cpu+=("$us")
  read -r _ us <<<"$(small_run "$floor" "$floor_pid")"; floor_cpu+=("$us")
  ours_floor_ratios+=("$(ratio "${ours_cpu[-1]}" "${floor_cpu[-1]}")")
  theirs_floor_ratios+=("$(ratio "${theirs_cpu[-1]}" "${floor_cpu[-1]}")")
  big_ratios+=("$(ratio "$ours_big" "$theirs_big")")
  small_ratios+=("$(ratio "$ours_small" "$theirs_small")")
  logged_big_ratios+=("$(ratio "$ours_big" "$logged_big")")
  logged_small_ratios+=("$(ratio "$ours_small" "$logged_small")")
  cached_small_ratios+=("$(ratio "$ours_small" "$cached_small")")
  printf 'round %s: 64 MiB ours %5.0f, nginx %5.0f, nginx logging %5.0f MiB/s; 4 KiB ours %6.0f, nginx %6.0f, nginx logging %6.0f, nginx caching files %6.0f req/s\n' \
    "$round" "$ours_big" "$theirs_big" "$logged_big" "$ours_small" "$theirs_small" "$logged_small" "$cached_small"
  printf '         CPU per 4 KiB request: ours %.1f, nginx %.1f, nginx caching files %.1f µs\n' \
    "${ours_cpu[-1]}" "${theirs_cpu[-1]}" "${cached_cpu[-1]}"
  printf '         against the bare epoll loop (%.1f µs): ours %s×, nginx %s×\n' \
    "${floor_cpu[-1]}" "${ours_floor_ratios[-1]}" "${theirs_floor_ratios[-1]}"
done
printf '64 MiB file, 8 connections:   ours/nginx %s (median of %s rounds; goal >= 0.95), ours/nginx logging %s\n' \
  "$(median "${big_ratios[@]}")" "$rounds" "$(median "${logged_big_ratios[@]}")"
printf '4 KiB file, 64 connections:   ours/nginx %s (median of %s rounds; goal >= 1.00), ours/nginx logging %s, ours/nginx caching files %s\n' \
  "$(median "${small_ratios[@]}")" "$rounds" "$(median "${logged_small_ratios[@]}")" "$(median "${cached_small_ratios[@]}")"
printf 'CPU per 4 KiB request:        ours %s µs, nginx %s µs, nginx caching files %s µs (medians)\n' \
  "$(median "${ours_cpu[@]}")" "$(median "${theirs_cpu[@]}")" "$(median "${cached_cpu[@]}")"
printf 'CPU per 4 KiB request against the bare epoll loop (%s µs): ours %s×, nginx %s× (medians of the rounds'"'"' ratios)\n' \
  "$(median "${floor_cpu[@]}")" "$(median "${ours_floor_ratios[@]}")" "$(median "${theirs_floor_ratios[@]}")"
[ "${BENCH_ONLY:-}" = requests ] && exit 0

python3 bench/paused_clients.py "$ours" 1000 "$server_pid"

# Fresh servers over a large folder, so each figure is the server's own.
mkdir -p "$work/many"
cp "$work/media/small.mp4" "$work/many/"
python3 -c "import sys; [open(f'{sys.argv[1]}/clip-{i:05d}.mp4', 'w').close() for i in range(50000)]" "$work/many"
for mode in status idle; do
  port=$(free_port)
  "$exe" -console -dir "$work/many" -bind 127.0.0.1 -port "$port" 2>/dev/null &
  pid=$!; pids+=($pid)
  for _ in $(seq 1 100); do curl -fs -o /dev/null "http://127.0.0.1:$port/health" && break; sleep 0.1; done
  python3 bench/hardening.py "$mode" "$port" "$pid" 1000
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
# The setup page of 2,000 posters and 200 videos (a third with the index at the end): the first
# view probes every file, a cached view reads none.
mkdir -p "$work/posters"
bash tests/media/make_media.sh "$work/generated" >/dev/null
for i in $(seq -w 1 1000); do
  cp "$work/generated/poster.png" "$work/posters/poster-$i.png"
  cp "$work/generated/poster.jpg" "$work/posters/photo-$i.jpg"
done
for i in $(seq -w 1 200); do
  if [ $((10#$i % 3)) = 0 ]; then cp "$work/generated/index-at-end.mp4" "$work/posters/clip-$i.mp4"
  else cp "$work/generated/h264-aac.mp4" "$work/posters/clip-$i.mp4"; fi
done
python3 bench/status_page.py "$exe" "$work/posters"
# A Prometheus scrape of the same folder with a full record of 256 TVs: first and cached.
python3 bench/metrics_scrape.py "$exe" "$work/posters"
# Long videos from other muxers: a 35-minute fragmented screen recording (thousands of boxes), a
# live WebM, and three small files. What the first view reads of them is bounded by the probe.
mkdir -p "$work/long"
cp "$work/generated/fragmented-35min.mp4" "$work/generated/gst-qtmux.mov" "$work/generated/poster.png" \
   "$work/generated/mkvmerge-cues.webm" "$work/long/"
python3 bench/status_page.py "$exe" "$work/long"
# 100 mixed files, every kind the tests make (videos, sound alone, pictures, transport and program
# streams, copies under way, zero-filled copies, text) in turn: each is probed on the first view,
# and the sample reads past a file's structure count in what it read.
mkdir -p "$work/mixed"
kinds=("$work/generated"/*)
for i in $(seq 0 99); do
  kind=${kinds[$((i % ${#kinds[@]}))]}
  cp "$kind" "$work/mixed/$(printf '%03d' "$i")-$(basename "$kind")"
done
python3 bench/status_page.py "$exe" "$work/mixed"
# Clients that never read a 5,000-file setup page (about 1.3 MB).
mkdir -p "$work/pages"
cp "$work/media/small.mp4" "$work/pages/"
python3 -c "import sys; [open(f'{sys.argv[1]}/waiting-room-loop-{i:05d}.mp4', 'w').close() for i in range(5000)]" "$work/pages"
port=$(free_port)
"$exe" -console -dir "$work/pages" -bind 127.0.0.1 -port "$port" 2>/dev/null &
pid=$!; pids+=($pid)
for _ in $(seq 1 100); do curl -fs -o /dev/null "http://127.0.0.1:$port/health" && break; sleep 0.1; done
python3 bench/hardening.py unread "$port" "$pid" 300
kill "$pid"; wait "$pid" 2>/dev/null || true
# Floods of connections from many loopback addresses (idle keep-alive, never-ending chunked GETs,
# unfinished headers), each on a fresh server, with a TV asking throughout: the test's own figures.
python3 tests/hostile_clients_test.py "" "$exe" | grep -v '^[0-9]* passed'
