#!/usr/bin/env bash
# Where the -run server logs when a level of its log folder is a link another account could have
# put there: nothing is made, renamed or deleted where the link leads, the server logs next to its
# state instead and says so in its log and in /status.json.
#   - a level of -logdir a link (both builds);
#   - the default log folder's first level a link: under Wine C:\ProgramData\Quorvela made a link on
#     the prefix's Unix side (Wine shows it as a reparse point, as Windows shows a junction); on
#     Linux, where the default is the temporary folder, TMPDIR a link;
#   - under Wine, with no link, the default folder below C:\ProgramData is made and used.
# Usage: log_folder_test.sh <runner or ""> <executable>
set -uo pipefail
runner=$1 exe=$2
work=$(mktemp -d)
pids=()
moved_aside=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "${quorvela:-}" ]; then
    if [ -L "$quorvela" ]; then rm -f "$quorvela"; else rm -rf "$quorvela"; fi
    [ -z "$moved_aside" ] || mv "$moved_aside" "$quorvela"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/checks.sh"
wait_for() { for _ in $(seq 1 150); do [ -s "$1" ] && grep -q "$2" "$1" && return 0; sleep 0.2; done; return 1; }
# The path as the program is given it and shows it: the Windows form under Wine.
native() { if [ -n "$runner" ]; then "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; else printf '%s' "$1"; fi; }
# What /status.json says of one key ("" when it is not there).
status_key() { curl -fs --max-time 60 "http://127.0.0.1:$1/status.json" | python3 -c "import json, sys; print(json.load(sys.stdin).get('$2', ''))"; }
# Everything in a folder, with sizes and contents: what the link's target held before and after.
snapshot() { (cd "$1" && find . -printf '%p %s %y\n' | sort && cat ./* 2>/dev/null); }
mkdir -p "$work/videos"

# Starts -run with `flags`, waits for its start line in the state folder's log, and leaves its pid.
serve() {  # serve <name> [flags...]
  local name=$1; shift
  port=$(free_port)
  mkdir -p "$work/state-$name"
  ${runner:+"$runner"} "$exe" -run -dir "$(native "$work/videos")" -bind 127.0.0.1 -port "$port" \
    -statedir "$(native "$work/state-$name")" "$@" >"$work/$name.out" 2>&1 &
  server=$!; pids+=($server)
}
stop() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
# A folder of another account's, with the files a rotation would touch.
theirs() {  # theirs <folder>
  mkdir -p "$1"
  printf 'theirs\n' >"$1/media-server.log"
  printf 'oldest\n' >"$1/media-server.4.log"
}

# 1. A level of -logdir a link.
theirs "$work/theirs"
ln -s "$work/theirs" "$work/linked"
before=$(snapshot "$work/theirs")
serve named -logdir "$(native "$work/linked/logs")"
state=$(native "$work/state-named")
log="$work/state-named/media-server.log"
check "-logdir through a link: the server logs next to its state" wait_for "$log" "serving .* on http://127.0.0.1:$port"
check "and says why first" grep -qF "log: not logging into $(native "$work/linked/logs"): $(native "$work/linked") is a link (a junction or symbolic link), which may lead anywhere; give -logdir the folder itself, not a way through a link; logging into $state instead" "$log"
check "/status.json shows where the log is" [ "$(status_key "$port" logHint)" = "$state" ]
check "and why" bash -c "[[ \"\$1\" == 'not logging into '*' is a link '*'; logging into '* ]]" _ "$(status_key "$port" logProblem)"
stop
check "nothing was made, renamed or deleted where the link leads" [ "$(snapshot "$work/theirs")" = "$before" ]

# 2. The default log folder's first level a link.
theirs "$work/theirs-default"
before=$(snapshot "$work/theirs-default")
if [ -n "$runner" ]; then
  drive_c=$("$runner" winepath -u 'C:\' 2>/dev/null | tr -d '\r')
  [ -d "$drive_c/ProgramData" ] || { echo "FAIL: cannot find the prefix's ProgramData"; exit 1; }
  quorvela="$drive_c/ProgramData/Quorvela"
  # The prefix is shared: a folder an earlier run left there goes back at the end.
  if [ -e "$quorvela" ] || [ -L "$quorvela" ]; then moved_aside="$work/quorvela-before"; mv "$quorvela" "$moved_aside"; fi
  ln -s "$work/theirs-default" "$quorvela"
  serve default
  usual='C:\ProgramData\Quorvela\ClinicServer\logs'
  why='C:\ProgramData\Quorvela is a link (a junction or symbolic link), which may lead anywhere; an administrator can delete it; the server then makes the log folder with permissions of its own when it next starts'
else
  ln -s "$work/theirs-default" "$work/tmp-linked"
  TMPDIR="$work/tmp-linked" serve default
  usual="$work/tmp-linked"
  why="$work/tmp-linked is a link (a junction or symbolic link), which may lead anywhere; give -logdir a folder that only this account can change"
fi
state=$(native "$work/state-default")
log="$work/state-default/media-server.log"
check "the default folder through a link: the server logs next to its state" wait_for "$log" "serving .* on http://127.0.0.1:$port"
check "and says why first" grep -qF "log: not logging into $usual: $why; logging into $state instead" "$log"
check "/status.json shows where the log is" [ "$(status_key "$port" logHint)" = "$state" ]
check "and why" [ "$(status_key "$port" logProblem)" = "not logging into $usual: $why; logging into $state instead" ]
stop
check "nothing was made, renamed or deleted where the link leads" [ "$(snapshot "$work/theirs-default")" = "$before" ]

# 3. Under Wine, the default folder as it should be: made level by level below C:\ProgramData, and
# used. (Wine gives every folder its user as owner and no access list of Windows' own: the owner
# and permission checks themselves are the table tests'.)
if [ -n "$runner" ]; then
  rm -f "$quorvela"
  serve usual
  check "the default folder is made and used" wait_for "$quorvela/ClinicServer/logs/media-server.log" "serving .* on http://127.0.0.1:$port"
  check "with nothing said of it" bash -c "! grep -q '^.\{20\}log: ' '$quorvela/ClinicServer/logs/media-server.log'"
  check "/status.json shows it" [ "$(status_key "$port" logHint)" = "$usual" ]
  # The boot task runs the server with no -logdir, as here: where the clinic guide sends the reader.
  guide_log=$(grep -m1 -F '| As a boot task |' "$(dirname "$0")/../docs/clinic-guide.md" | sed -n 's/^[^`]*`\([^`]*\)`.*/\1/p')
  check "the clinic guide gives that log ($guide_log)" [ "$guide_log" = "$usual\\media-server.log" ]
  check "with no problem" [ -z "$(status_key "$port" logProblem)" ]
  stop
  check "nothing went next to the state" [ ! -e "$work/state-usual/media-server.log" ]
fi

report
