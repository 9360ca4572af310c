#!/usr/bin/env bash
# The executable as scripts and the task scheduler see it: version, flag errors, exit statuses,
# and the -run mode's log file. Usage: cli_test.sh <runner or ""> <executable>
set -uo pipefail
runner=$1
exe=$2
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill $p 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
run() { ${runner:+"$runner"} "$exe" "$@"; }
# Starts the executable in the background and remembers the process itself (not a subshell that
# runs it), so the trap really stops it.
start() { ${runner:+"$runner"} "$exe" "$@" & pids+=($!); }
source "$(dirname "$0")/checks.sh"
wait_for() { for _ in $(seq 1 150); do [ -s "$1" ] && grep -q "$2" "$1" && return 0; sleep 0.2; done; return 1; }
mkdir -p "$work/videos"

out=$(run -version -port 1 2>"$work/err"); status=$?
version=$(bash "$(dirname "$0")/../scripts/version.sh")
check "-version prints the version alone" [ "$out" = "$version" ]
check "-version exits 0" [ $status -eq 0 ]
check "-version writes nothing to stderr" [ ! -s "$work/err" ]

run -nope >"$work/out" 2>"$work/err"; status=$?
check "an unknown flag exits 2" [ $status -eq 2 ]
check "an unknown flag names itself" grep -q "flag provided but not defined: -nope" "$work/err"
check "an unknown flag prints the generic usage" grep -q "^Usage of .*:$" "$work/err"

run -h >"$work/out" 2>"$work/err"; status=$?
check "-h exits 0 with the listing" [ $status -eq 0 ]
check "-h lists -port" grep -q "^  -port int$" "$work/err"

run -console -dir "$work/videos" -bind 127.0.0.1 -port 70000 >"$work/out" 2>"$work/err"; status=$?
check "a port above 65535 exits 1" [ $status -eq 1 ]
check "the listener's error is the last line" bash -c "tail -n 1 '$work/err' | grep -q 'listen tcp 127.0.0.1:70000: address 70000: invalid port'"

run -console -dir "$work/missing" -port "$(free_port)" >"$work/out" 2>"$work/err"; status=$?
check "a missing folder exits 1" [ $status -eq 1 ]
check "a missing folder is named" grep -q 'is not a readable folder' "$work/err"

port=$(free_port)
start -run -dir "$work/videos" -bind 127.0.0.1 -port "$port" -logdir "$work/logs/deep" -statedir "$work/state" >"$work/run.out" 2>&1
check "-run writes its start line to the log file" wait_for "$work/logs/deep/media-server.log" "serving .* on http://127.0.0.1:$port"
# Both builds discover this machine's real adapter, so the first state depends on the machine;
# with no pinned record it is never a probe of the real network.
check "-run starts the address watcher" wait_for "$work/logs/deep/media-server.log" "address watcher: "
check "-run leaves stdout quiet" [ ! -s "$work/run.out" ]

printf x >"$work/not-a-folder"
port=$(free_port)
start -run -dir "$work/videos" -bind 127.0.0.1 -port "$port" -logdir "$work/not-a-folder" -statedir "$work/state" >"$work/fallback.out" 2>&1
check "a log folder that cannot be made falls back to stdout" wait_for "$work/fallback.out" "could not open a log file in .*not-a-folder (.*); logging to stdout only"
check "and the server still starts" wait_for "$work/fallback.out" "serving .* on http://127.0.0.1:$port"

if [ -z "$runner" ]; then
  # Only natively: on Windows these would open message boxes.
  env -u PUBLIC "$exe" -run -logdir "$work/nolog" >"$work/out" 2>"$work/err"; status=$?
  check "-run without a folder exits 2" [ $status -eq 2 ]
  check "with the banner on stderr" grep -qF "Quorvela Clinic Media Server $version" "$work/err"
  check "and no log file" [ ! -e "$work/nolog" ]

  "$exe" word -console >"$work/out" 2>"$work/err"; status=$?
  check "a word before the flags stops the parse: install runs" grep -q "^Install failed.$" "$work/err"
  check "a one-shot action that failed exits 1" [ $status -eq 1 ]

  # No administrator prompt on this build: asking for the network back says so, and fails.
  "$exe" -net-undo -statedir "$work/state" >"$work/out" 2>"$work/err"; status=$?
  check "-net-undo without an administrator prompt exits 1" [ $status -eq 1 ]
  check "and says why" grep -q "^the administrator prompt failed: elevation is not supported on this build$" "$work/err"
fi

for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
wait 2>/dev/null
gone() { for _ in $(seq 1 50); do pgrep -f -- "-logdir $work/" >/dev/null || return 0; sleep 0.1; done; return 1; }
check "every server this test started has stopped" gone

report
