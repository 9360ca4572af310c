#!/usr/bin/env bash
# The elevated network setup as the installer and the administrator prompt start it, under Wine
# with a stand-in netsh.exe in the prefix's System32:
#   - the console build with -net-setup -no-pin writes a three-line result file, and netsh was
#     asked for the firewall rule;
#   - a request another account planted in %PUBLIC% changes nothing of the installer's command
#     line (its port, its token), nor of -net-setup run by hand (port 445 planted: only the
#     command line's or the default port reaches netsh), and is deleted;
#   - a launch without -net-setup never reads the shared folder: with a 100 MB request file, one
#     naming a network share or one stamped far in the future, it serves;
#   - -net-undo as the administrator prompt starts it (with the asking program's token) removes the
#     rule through netsh and drops the record; a request another account planted names nothing it
#     acts on, and no launch but -net-undo's gives anything back.
# Usage: net_setup_test.sh <wine runner> <console exe> <stand-in exe>
set -uo pipefail
runner=$1 console=$2 standin=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ -L "${handshake:-}" ]; then rm -f "$handshake"; mkdir -p "$handshake"; fi
  rm -f "${handshake:-/nonexistent}/net-setup.request" "${handshake:-/nonexistent}/net-setup-result.txt"
  # The prefix is shared with the other tests: Wine's own netsh.exe goes back in place.
  if [ -f "$work/netsh.exe.wine" ]; then cp "$work/netsh.exe.wine" "$system32/netsh.exe"; fi
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/checks.sh"
wait_for() { for _ in $(seq 1 150); do [ -s "$1" ] && grep -q "$2" "$1" && return 0; sleep 0.2; done; return 1; }
winpath() { "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { "$runner" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

system32=$(unixpath 'C:\windows\system32')
handshake="$(unixpath 'C:\users\Public')/Quorvela Media Server"
[ -d "$system32" ] && [ -n "$handshake" ] || { echo "FAIL: cannot find the prefix's folders"; exit 1; }
[ ! -f "$system32/netsh.exe" ] || cp "$system32/netsh.exe" "$work/netsh.exe.wine"
cp "$standin" "$system32/netsh.exe"
export WINEDLLOVERRIDES="netsh.exe=n"
export QMS_STANDIN_LOG; QMS_STANDIN_LOG=$(winpath "$work/netsh-runs.jsonl")
mkdir -p "$work/state" "$handshake"
rm -f "$handshake/net-setup.request" "$handshake/net-setup-result.txt"

# 1. What the administrator prompt starts.
"$runner" "$console" -net-setup -no-pin -statedir "$(winpath "$work/state")" -port 9111 -net-setup-token c0ffee >/dev/null 2>&1
result="$handshake/net-setup-result.txt"
check "the result file is written" [ -f "$result" ]
check "it holds the three lines and the token" [ "$(wc -l <"$result")" -eq 4 ]
check "the token from the command line last" [ "$(sed -n 4p "$result")" = "token=c0ffee" ]
check "first the time" grep -qE '^at=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$' <(sed -n 1p "$result")
check "then the firewall" [ "$(sed -n 2p "$result")" = "firewall=ok (TCP 9111 allowed)" ]
check "then the pin" [ "$(sed -n 3p "$result")" = "pin=skipped (-no-pin)" ]
check "netsh was asked for the rule" grep -qF '{"args":["advfirewall","firewall","add","rule","name=Quorvela Media Server","dir=in","action=allow","protocol=TCP","localport=9111","program=' "$work/netsh-runs.jsonl"
# The rule is for the program that runs the step (here the console build), by its full path.
check "the rule names the program" grep -qiF "\"program=$(winpath "$console" | sed 's/\\/\\\\/g')\"]" "$work/netsh-runs.jsonl"
check "the step logged to the state folder" grep -q "net-setup: firewall rule in place for TCP 9111" "$work/state/media-server.log"

# 2. A fresh request planted by another account, with its own port and a token of its own, beside
# the installer's command line: the command line is complete, and the request only goes away.
rm -f "$result" "$work/netsh-runs.jsonl"
request() {  # request <stamp> <state folder> [more lines]
  printf 'at=%s\nstatedir=%s\nport=9222\nno-pin=1\ntoken=beef\n%s' "$1" "$2" "${3:-}" >"$handshake/net-setup.request"
}
now() { date -u +%Y-%m-%dT%H:%M:%SZ; }
mkdir -p "$work/theirs"
request "$(now)" "$(winpath "$work/theirs")"
"$runner" "$console" -net-setup -no-pin -statedir "$(winpath "$work/state")" -port 9111 -net-setup-token c0ffee >/dev/null 2>&1
check "the command line's port, not the request's" [ "$(sed -n 2p "$result" 2>/dev/null)" = "firewall=ok (TCP 9111 allowed)" ]
check "the command line's token, not the request's" [ "$(sed -n 4p "$result" 2>/dev/null)" = "token=c0ffee" ]
check "the disagreement is logged" grep -q "net-setup: the request names port 9222 but the command line 9111; using the command line's" "$work/state/media-server.log"
check "nothing went to the planter's folder" [ ! -e "$work/theirs/media-server.log" ]
check "and the request is deleted" [ ! -e "$handshake/net-setup.request" ]

# 2b. -net-setup run by hand, as the watcher's log line tells staff to, without a token, and a fresh
# request another account planted naming port 445: the firewall is asked only for the command
# line's port or the default, never for the request's, and nothing goes to the request's folder.
plant445() {
  printf 'at=%s\nstatedir=%s\nport=445\nno-pin=1\n' "$(now)" "$(winpath "$work/theirs")" >"$handshake/net-setup.request"
}
rm -f "$result" "$work/netsh-runs.jsonl"
plant445
"$runner" "$console" -net-setup -no-pin -logdir "$(winpath "$work/by-hand")" >/dev/null 2>&1
check "by hand: the default port, not the request's" [ "$(sed -n 2p "$result" 2>/dev/null)" = "firewall=ok (TCP 9111 allowed)" ]
check "by hand: the stand-in was asked for the default port" grep -qF '"localport=9111"' "$work/netsh-runs.jsonl"
plant445
"$runner" "$console" -net-setup -no-pin -port 9333 -logdir "$(winpath "$work/by-hand")" >/dev/null 2>&1
check "by hand with -port: that port" [ "$(sed -n 2p "$result" 2>/dev/null)" = "firewall=ok (TCP 9333 allowed)" ]
check "by hand with -port: the stand-in was asked for it" grep -qF '"localport=9333"' "$work/netsh-runs.jsonl"
check "by hand: the stand-in never saw port 445" bash -c "! grep -qF 'localport=445' '$work/netsh-runs.jsonl'"
check "by hand: the request is deleted" [ ! -e "$handshake/net-setup.request" ]
check "by hand: nothing went to the request's folder" [ -z "$(ls -A "$work/theirs")" ]
check "by hand: the request's port is named and refused in the log" \
  grep -q "net-setup: the request names port 445; a port is never taken from the request, using 9111" "$work/by-hand/media-server.log"
check "by hand: the request's folder is named and refused in the log" \
  grep -q "net-setup: the request names the state folder .*; a folder is never taken from the request" "$work/by-hand/media-server.log"

# 3. What another account may leave in the shared folder. The console build started with no action
# flag is a plain launch: it serves and never reads the request.
mkdir -p "$work/videos"
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
serves_instead() {  # serves_instead <name> [flags]: starts, waits for the start line, stops it
  local name=$1; shift
  local port; port=$(free_port)
  rm -f "$result"
  "$runner" "$console" "$@" -dir "$(winpath "$work/videos")" -bind 127.0.0.1 -port "$port" -statedir "$(winpath "$work/state")" \
    -logdir "$(winpath "$work/logs-$name")" >"$work/$name.out" 2>&1 &
  local pid=$!; pids+=($pid)
  local log="$work/$name.out"
  [ "${1:-}" = -run ] && log="$work/logs-$name/media-server.log"
  check "$name: serves" wait_for "$log" "serving .* on http://127.0.0.1:$port"
  check "$name: no setup ran" [ ! -e "$result" ]
  peak=$(peak_kib $pid)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
}

request "$(now)" "$(winpath "$work/state")"
head -c $((100 << 20)) /dev/zero | tr '\0' '\n' >>"$handshake/net-setup.request"
serves_instead big-run -run
check "a task's -run does not read it: memory stays small" [ "${peak:-0}" -lt $((100 << 10)) ]
serves_instead big-plain
check "nor does a plain launch" [ "${peak:-0}" -lt $((100 << 10)) ]
check "which does not look at it at all" bash -c "! grep -q 'net-setup' '$work/big-plain.out'"

request "$(now)" '\\attacker\share'
serves_instead share
check "a request naming a network share is left alone" [ -e "$handshake/net-setup.request" ]

request "2200-01-01T00:00:00Z" "$(winpath "$work/state")"
serves_instead future
check "a request stamped in 2200 is not fresh" [ -e "$handshake/net-setup.request" ]

# 4. The handshake folder made a link to elsewhere (Wine shows a link on its Unix side as a
# reparse point, as Windows shows a junction): the elevated step neither reads nor deletes nor
# writes anything there.
rm -rf "$handshake"
mkdir -p "$work/elsewhere"
ln -s "$work/elsewhere" "$handshake"
request "$(now)" "$(winpath "$work/state")"
"$runner" "$console" -net-setup -no-pin -statedir "$(winpath "$work/state")" -port 9444 -net-setup-token c0ffee >/dev/null 2>&1
check "through a linked folder the request is left alone" [ -s "$work/elsewhere/net-setup.request" ]
check "and no result is written there" [ ! -e "$work/elsewhere/net-setup-result.txt" ]
check "the step says why" grep -q "net-setup: the handshake folder .* is a link (a junction or symbolic link); not using it" "$work/state/media-server.log"
check "the firewall step still ran with the command line's port" grep -q "net-setup: firewall rule in place for TCP 9444" "$work/state/media-server.log"
"$runner" "$console" -net-undo -statedir "$(winpath "$work/state")" -port 9444 -net-setup-token c0ffee >/dev/null 2>&1
check "the undo step writes nothing there either" [ ! -e "$work/elsewhere/net-undo-result.txt" ]
check "and says why" grep -q "net-undo: the handshake folder .* is a link (a junction or symbolic link); not using it" "$work/state/media-server.log"
rm -f "$handshake"
mkdir -p "$handshake"

# 5. Giving the network back, as the administrator prompt starts the step. The record names an
# address no adapter of this machine carries (TEST-NET-2), so the adapter itself is left as it is
# (whatever Wine shows of the host's); the rule goes by its name and the command line's port.
undo_result="$handshake/net-undo-result.txt"
mkdir -p "$work/undo"
printf '198.51.100.250\n' >"$work/undo/pinned-address.txt"
request "$(now)" "$(winpath "$work/theirs")"
printf '198.51.100.250\n' >"$work/theirs/pinned-address.txt"
rm -f "$work/netsh-runs.jsonl" "$undo_result"
"$runner" "$console" -net-undo -statedir "$(winpath "$work/undo")" -port 9555 -net-setup-token c0ffee >/dev/null 2>&1
undo_status=$?
check "the undo result is written" [ -f "$undo_result" ]
check "the rule is deleted by its name, for the command line's port" \
  grep -qF '{"args":["advfirewall","firewall","delete","rule","name=Quorvela Media Server","dir=in","protocol=TCP","localport=9555"]' "$work/netsh-runs.jsonl"
check "the firewall line says so" [ "$(sed -n 2p "$undo_result" 2>/dev/null)" = "firewall=ok (the rule for TCP 9555 removed)" ]
check "the token from the command line last" [ "$(tail -n 1 "$undo_result" 2>/dev/null)" = "token=c0ffee" ]
if grep -q '^address=ok' "$undo_result" 2>/dev/null; then
  check "an address no adapter carries: the record dropped, the adapter left" \
    grep -q '^address=ok (198.51.100.250 is no longer this machine.s address: .*; the adapter left as it is)$' "$undo_result"
  check "the record is gone" [ ! -e "$work/undo/pinned-address.txt" ]
  check "every outcome done: status 0" [ "$undo_status" -eq 0 ]
else
  # Wine found no LAN adapter here: the record stays for another try, and the status says so.
  check "no adapter found: the record kept" [ -e "$work/undo/pinned-address.txt" ]
  check "not done: status 1" [ "$undo_status" -eq 1 ]
fi
check "no adapter command ran" bash -c "! grep -q '\"interface\"' '$work/netsh-runs.jsonl'"
check "the planted request's folder is untouched" [ -e "$work/theirs/pinned-address.txt" ]
check "and the request is not this step's to consume" [ -e "$handshake/net-setup.request" ]
check "the step logged to the state folder" grep -q "net-undo: the firewall rule for TCP 9555 removed" "$work/undo/media-server.log"

# No launch but -net-undo's gives anything back, whatever lies in the shared folder.
rm -f "$work/netsh-runs.jsonl" "$undo_result" "$result"
"$runner" "$console" -net-setup -no-pin -statedir "$(winpath "$work/theirs")" -port 9111 -net-setup-token c0ffee >/dev/null 2>&1
check "-net-setup drops no record" [ -e "$work/theirs/pinned-address.txt" ]
check "and deletes only to add again" [ "$(grep -c '"delete"' "$work/netsh-runs.jsonl")" = 1 ]
serves_instead undo-planted
check "a plain launch gives nothing back" [ ! -e "$undo_result" ]
rm -f "$handshake/net-setup.request"

report
