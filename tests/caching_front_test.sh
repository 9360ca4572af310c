#!/usr/bin/env bash
# The caching front of deploy/ in front of the real server, both on loopback: a range is a miss,
# then a hit with the same bytes; a whole file through the cache equals the file; a replaced file
# is served fresh once its lifetime is up (two seconds here instead of the hour).
# Usage: caching_front_test.sh <executable>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"
command -v nginx >/dev/null || { echo "FAIL: nginx is missing (scripts/setup.sh installs nginx-light)"; exit 1; }
mkdir -p "$work/videos" "$work/cache" "$work/nginx"
chmod 755 "$work"
head -c $((3 << 20)) /dev/urandom >"$work/videos/clinic-advert.mp4"

ours=$(free_port); front=$(free_port)
"$exe" -console -dir "$work/videos" -bind 127.0.0.1 -port "$ours" 2>"$work/server.log" &
pids+=($!)
# The shipped configuration, pointed at this test's folders and ports, with a two-second lifetime.
sed -e "s|/var/cache/nginx/quorvela|$work/cache|" -e "s|192.0.2.10:9111|127.0.0.1:$ours|" \
    -e "s|listen 8080;|listen 127.0.0.1:$front;|" -e "s|proxy_cache_valid 200 206 1h;|proxy_cache_valid 200 206 2s;|" \
    "$here/../deploy/nginx-caching-front.conf" >"$work/nginx/front.conf"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  include $work/nginx/front.conf;
}
CONF
nginx -c "$work/nginx/nginx.conf" -g 'daemon off; user root;' 2>>"$work/nginx/error.log" &
pids+=($!)
for port in "$ours" "$front"; do
  for _ in $(seq 1 100); do curl -fs -o /dev/null "http://127.0.0.1:$port/health" && break; sleep 0.1; done
done

url="http://127.0.0.1:$front/clinic-advert.mp4"
status_of() { curl -s -o "$2" -D - -r "$1" "$url" | tr -d '\r' | awk -F': ' 'tolower($1) == "x-cache-status" { print $2 }'; }
check "a range is first a miss" [ "$(status_of 1000000-1000099 "$work/first")" = MISS ]
check "then a hit" [ "$(status_of 1000000-1000099 "$work/second")" = HIT ]
check "with the file's bytes" cmp -s "$work/second" <(tail -c +1000001 "$work/videos/clinic-advert.mp4" | head -c 100)
check "both times" cmp -s "$work/first" "$work/second"
curl -fs -o "$work/whole" "$url"
check "a whole file through the cache equals the file" cmp -s "$work/whole" "$work/videos/clinic-advert.mp4"

head -c $((3 << 20)) /dev/urandom >"$work/videos/replacement"
mv "$work/videos/replacement" "$work/videos/clinic-advert.mp4"
check "a replaced file is still the cached one within its lifetime" [ "$(status_of 0-99 "$work/cached")" = HIT ]
sleep 3
curl -fs -o "$work/fresh" "$url"
check "and fresh once it is up" cmp -s "$work/fresh" "$work/videos/clinic-advert.mp4"
check "the server logged what it served" grep -q "GET /clinic-advert.mp4 -> video/mp4" "$work/server.log"

[ $failed -eq 0 ] || cat "$work/nginx/error.log"
report
