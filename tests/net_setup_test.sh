#!/usr/bin/env bash
# The elevated network setup as the installer and the administrator prompt start it, under Wine
# with a stand-in netsh.exe in the prefix's System32:
#   - the console build with -net-setup -no-pin writes a three-line result file, and netsh was
#     asked for the firewall rule;
#   - the windowed build started with no flags finds a fresh request in %PUBLIC%, runs the setup
#     and deletes the request.
# Usage: net_setup_test.sh <wine runner> <console exe> <windowed exe> <stand-in exe>
set -uo pipefail
runner=$1 console=$2 windowed=$3 standin=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"
winpath() { "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { "$runner" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

system32=$(unixpath 'C:\windows\system32')
handshake="$(unixpath 'C:\users\Public')/Quorvela Media Server"
[ -d "$system32" ] && [ -n "$handshake" ] || { echo "FAIL: cannot find the prefix's folders"; exit 1; }
cp "$standin" "$system32/netsh.exe"
export WINEDLLOVERRIDES="netsh.exe=n"
export QMS_STANDIN_LOG; QMS_STANDIN_LOG=$(winpath "$work/netsh-runs.jsonl")
mkdir -p "$work/state" "$handshake"
rm -f "$handshake/net-setup.request" "$handshake/net-setup-result.txt"

# 1. What the administrator prompt starts.
"$runner" "$console" -net-setup -no-pin -statedir "$(winpath "$work/state")" -port 9111 >/dev/null 2>&1
result="$handshake/net-setup-result.txt"
check "the result file is written" [ -f "$result" ]
check "it holds exactly three lines" [ "$(wc -l <"$result")" -eq 3 ]
check "first the time" grep -qE '^at=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$' <(sed -n 1p "$result")
check "then the firewall" [ "$(sed -n 2p "$result")" = "firewall=ok (TCP 9111 allowed)" ]
check "then the pin" [ "$(sed -n 3p "$result")" = "pin=skipped (-no-pin)" ]
check "netsh was asked for the rule" grep -qF '{"args":["advfirewall","firewall","add","rule","name=Quorvela Media Server","dir=in","action=allow","protocol=TCP","localport=9111"],"tool":"netsh"}' "$work/netsh-runs.jsonl"
check "the step logged to the state folder" grep -q "net-setup: firewall rule in place for TCP 9111" "$work/state/media-server.log"

# 2. What a double-click finds after the installer staged a request.
rm -f "$result" "$work/netsh-runs.jsonl"
printf 'at=%s\nstatedir=%s\nport=9222\nno-pin=1\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(winpath "$work/state")" \
  >"$handshake/net-setup.request"
"$runner" "$windowed" >/dev/null 2>&1
check "the windowed build ran the setup" [ "$(sed -n 2p "$result" 2>/dev/null)" = "firewall=ok (TCP 9222 allowed)" ]
check "with the request's values" [ "$(sed -n 3p "$result" 2>/dev/null)" = "pin=skipped (-no-pin)" ]
check "and deleted the request" [ ! -e "$handshake/net-setup.request" ]

report
