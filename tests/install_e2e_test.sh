#!/usr/bin/env bash
# The product's main path under Wine, with real message boxes on a virtual display: a double-click
# from Downloads (answering No to the network question), an install again answering Yes, an install
# once more with a pinned address that moved (asked again), then -stop, -start, -uninstall giving
# the network back, -net-undo alone and -install-boot, each with its exit status. The Task
# Scheduler, taskkill, PowerShell, netsh and the browser are stand-ins in the prefix's System32; the
# scheduler keeps and runs tasks, so the installed server really starts and answers, and netsh keeps
# the firewall rules it is given. Screenshots of each box go to <screenshots>.
# Usage: install_e2e_test.sh <wine runner> <windowed exe> <stand-in exe> <screenshots folder>
set -uo pipefail
runner=$(realpath "$1") windowed=$(realpath "$2") standin=$(realpath "$3") shots=$4
work=$(mktemp -d)
mkdir -p "$shots"
source "$(dirname "$0")/checks.sh"
winpath() { "$runner" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { "$runner" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
if curl -s -o /dev/null --max-time 2 http://127.0.0.1:9111/; then
  echo "FAIL: something already listens on port 9111, the port a double-click installs on"; exit 1
fi

# The prefix's folders, as the program sees them.
drive_c=$(unixpath 'C:\')
prefix=$(cd -P "$drive_c/.." && pwd)
system32=$(unixpath 'C:\windows\system32')
local_windows=$("$runner" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
user_local=$(unixpath "$local_windows")
public=$(unixpath 'C:\users\Public')
installed_dir="$user_local/Quorvela Media Server"
installed="$installed_dir/quorvela-media-server.exe"
videos="$public/Quorvela Videos"
[ -d "$system32" ] && [ -n "$user_local" ] || { echo "FAIL: cannot find the prefix's folders"; exit 1; }

# Wine's server: stopped before (a desktop started earlier without a display would swallow the
# boxes) and after (everything this test started ends with it).
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
stop_wine() { WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null; WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null; }

# A virtual display for the message boxes; everything started here stops at the end.
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  stop_wine
  # Start Wine's own background processes again, with nothing of anyone's output: a later test's
  # first Wine program would otherwise start them holding that test's output pipes open.
  (unset DISPLAY; "$runner" cmd /c exit </dev/null >/dev/null 2>&1)
  kill $xvfb 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 1 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getmouselocation >/dev/null 2>&1 || { echo "FAIL: the virtual display $display did not start"; exit 1; }

# The stand-ins, and a clean slate from any earlier run.
stop_wine
mkdir -p "$system32/WindowsPowerShell/v1.0"
for tool in netsh.exe schtasks.exe taskkill.exe winebrowser.exe WindowsPowerShell/v1.0/powershell.exe; do
  cp "$standin" "$system32/$tool"
done
export WINEDLLOVERRIDES="netsh.exe,schtasks.exe,taskkill.exe,powershell.exe,winebrowser.exe=n"
mkdir -p "$work/tasks"
export QMS_STANDIN_TASKS; QMS_STANDIN_TASKS=$(winpath "$work/tasks")
export QMS_STANDIN_LOG; QMS_STANDIN_LOG=$(winpath "$work/runs.jsonl")
export QMS_STANDIN_NETSH_STATE; QMS_STANDIN_NETSH_STATE=$(winpath "$work/netsh")
rules() { cat "$work/netsh/firewall-rules.txt" 2>/dev/null; }
rm -rf "$installed_dir" "$videos" "$public/Quorvela Media Server"
ran() { grep -c "$1" "$work/runs.jsonl" 2>/dev/null || true; }
# A path the clinic guide gives: the first code span of its first line that holds the text given
# (a row of one of its tables), as a path in this prefix.
guide="$(dirname "$0")/../docs/clinic-guide.md"
guide_path() {
  local given
  given=$(grep -m1 -F "$1" "$guide" | sed -n 's/^[^`]*`\([^`]*\)`.*/\1/p')
  [ -n "$given" ] && unixpath "${given//%LOCALAPPDATA%/$local_windows}"
}
# Some effects come from processes started without waiting (the browser): give them ten seconds.
eventually() { for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done; return 1; }

# Waits for the message box, photographs it and presses `key`. The box is modal: the program
# waits for the answer.
answer_box() {  # answer_box <key> <picture name>
  local key=$1 w=""
  for _ in $(seq 1 300); do
    w=$(xdotool search --name '^Quorvela Media Server$' 2>/dev/null | head -n 1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  [ -n "$w" ] || { echo "no message box appeared for $2"; return 1; }
  sleep 0.5
  import -window "$w" "$shots/$2.png" 2>/dev/null || import -window root "$shots/$2.png" 2>/dev/null
  xdotool key --window "$w" "$key" 2>/dev/null
  # This box, not any: the next may follow at once (the uninstall's summary, then its confirmation).
  for _ in $(seq 1 100); do xdotool search --name '^Quorvela Media Server$' 2>/dev/null | grep -qx "$w" || return 0; sleep 0.1; done
  echo "the box for $2 did not close"; return 1
}
# Whether a box's picture holds the program's icon: the pale green of its TV's screen (#e3f6e8),
# which neither the box nor any system icon has.
shows_icon() {
  local n
  n=$(convert "$1" -alpha off -fill black +opaque '#e3f6e8' -fill white -opaque '#e3f6e8' \
        -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null) || return 1
  [ "${n:-0}" -ge 40 ]
}
lacks_icon() { ! shows_icon "$1"; }
# Runs the program in the background and waits for it (bounded).
start_program() { (cd "$1" && shift && exec "$runner" "$@") >>"$work/program.log" 2>&1 & program=$!; }
# Waits for the program (bounded) and keeps its exit status in $status.
finish_program() {
  for _ in $(seq 1 900); do kill -0 "$program" 2>/dev/null || { wait "$program"; status=$?; return 0; }; sleep 0.1; done
  echo "the program did not end"; kill "$program"; status=""; return 1
}
exits() { [ "${status:-}" = "$1" ]; }
task_state() { cat "$work/tasks/$(printf '%s' "$1" | tr 'A-Z' 'a-z' | od -An -tx1 | tr -d ' \n').state" 2>/dev/null; }
task_xml() { echo "$work/tasks/$(printf '%s' "$1" | tr 'A-Z' 'a-z' | od -An -tx1 | tr -d ' \n').xml"; }
healthy() { curl -fs --max-time 3 http://127.0.0.1:9111/health >/dev/null; }
# The account's name as the program sees it. A cmd started while Wine's server is still coming up
# (a fresh prefix) can print nothing, so ask again, and fall back to the name Wine takes it from.
wine_user=""
for _ in 1 2 3 4 5; do
  wine_user=$("$runner" cmd /c echo %USERNAME% 2>/dev/null | tr -d '\r')
  [ -n "$wine_user" ] && [ "$wine_user" != "%USERNAME%" ] && break
  wine_user=""
  sleep 1
done
logon_task="Quorvela Media Server - ${wine_user:-$(id -un)}"

# 1. A double-click from Downloads; No to the network question. Another account has left a fresh
# request in the shared folder, with a folder, a port and a pin choice of its own: a double-click
# installs all the same, and acts on nothing of it.
mkdir -p "$work/Downloads" "$public/Quorvela Media Server"
planted="$public/Quorvela Media Server/net-setup.request"
printf 'at=%s\nstatedir=C:\\users\\Public\\theirs\nport=4444\nno-pin=1\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$planted"
cp "$planted" "$work/planted.request"
cp "$windowed" "$work/Downloads/quorvela-media-server.exe"
start_program "$work/Downloads" ./quorvela-media-server.exe
check "the network question is asked (No)" answer_box n 1-network-question
check "the question carries the program's icon" shows_icon "$shots/1-network-question.png"
check "the install ends" finish_program
check "No is still success: status 0" exits 0
check "the program is copied for the user" cmp -s "$windowed" "$installed"
check "the videos folder is made" [ -d "$videos" ]
check "the shortcut script ran" grep -q "Quorvela Videos.lnk')); \$d.TargetPath = 'C:.*\"tool\":\"powershell.exe\"" "$work/runs.jsonl"
xml=$(task_xml "$logon_task")
check "the logon task is kept as UTF-16 LE with a byte order mark" [ "$(head -c 2 "$xml" | od -An -tx1 | tr -d ' ')" = fffe ]
iconv -f UTF-16 -t UTF-8 "$xml" >"$work/task.xml" 2>/dev/null
check "and parses as XML" python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$xml"
check "its arguments hold the quoted videos folder" grep -qF '<Arguments>-run -dir &#34;C:\users\Public\Quorvela Videos&#34; -port 9111 -logdir' "$work/task.xml"
check "the scheduler started the installed server" healthy
check "the setup page was opened" eventually grep -qF '{"args":["http://127.0.0.1:9111"],"tool":"winebrowser.exe"}' "$work/runs.jsonl"
head -c 100000 /dev/urandom >"$videos/clinic-advert.mp4"
check "the served folder answers a range" bash -c "[ \"\$(curl -fs -r 0-99 http://127.0.0.1:9111/clinic-advert.mp4 | wc -c)\" = 100 ]"
check "the install line is logged" grep -q "installing v$(bash "$(dirname "$0")/../scripts/version.sh") for .* into C:\\\\users\\\\.*quorvela-media-server.exe as task \"$logon_task\"; serving C:\\\\users\\\\Public\\\\Quorvela Videos" "$work/program.log"
check "the server logs to the per-user folder" grep -q "serving C:\\\\users\\\\Public\\\\Quorvela Videos" "$installed_dir/media-server.log"
check "where the clinic guide says the log is" grep -q "serving C:.*Quorvela Videos on http://0.0.0.0:9111" "$(guide_path '| By a double-click (for a user) |')"
check "and where it says the installed program is" cmp -s "$windowed" "$(guide_path '| The installed program |')"
check "and the videos folder" [ -d "$(guide_path '| The videos |')" ]
check "no network setup was asked for" [ "$(ran '"tool":"netsh.exe","args":\["advfirewall","firewall","add"')" = 0 ]
check "the planted request was not acted on" cmp -s "$planted" "$work/planted.request"
check "and no setup result was written" [ ! -e "$public/Quorvela Media Server/net-setup-result.txt" ]
rm -f "$planted"

# 2. The install again from the installed copy, -no-pin, and Yes: the elevated copy opens the firewall.
start_program "$installed_dir" ./quorvela-media-server.exe -install -no-pin
check "the network question is asked (Yes)" answer_box y 2-network-question-yes
check "the summary is shown" answer_box Return 3-network-setup-finished
check "the summary carries the program's icon" shows_icon "$shots/3-network-setup-finished.png"
check "the install ends" finish_program
check "the firewall opened: status 0" exits 0
result="$public/Quorvela Media Server/net-setup-result.txt"
check "the elevated copy opened the firewall" [ "$(sed -n 2p "$result" 2>/dev/null)" = "firewall=ok (TCP 9111 allowed)" ]
check "and skipped the pin" [ "$(sed -n 3p "$result" 2>/dev/null)" = "pin=skipped (-no-pin)" ]
check "the result is where the clinic guide says" cmp -s "$result" "$(guide_path "| The last network setup's result |")"
check "netsh was asked for the rule" [ "$(ran '"args":\["advfirewall","firewall","add","rule"')" = 1 ]
check "and keeps it" grep -q $'^Quorvela Media Server\t9111\t' <(rules)
check "the server answers again" healthy

# 2b. A pinned address that moved: the install asks again, and the elevated step chooses afresh
# rather than keep the old record. The record names an address of TEST-NET-2, which no adapter
# here has; the status page, which judges the record on each request, then says which address
# Wine shows this machine's adapter with. Wine's SendARP answers nothing, so the new choice stops
# at the check that ARP works, before the adapter is touched (the unit test
# StandInTest.ARepinAndTheNetworkGivenBackReachNetsh shows netsh seeing the new address).
moved=198.51.100.250
printf '%s\n' "$moved" >"$installed_dir/pinned-address.txt"
lan=$(curl -fs --max-time 20 http://127.0.0.1:9111/status.json | python3 -c '
import json, re, sys
s = json.load(sys.stdin)
m = re.fullmatch(r"pinned \S+ but the adapter now has (\d+\.\d+\.\d+\.\d+)", s.get("addressDetail", ""))
print(m.group(1) if s.get("addressHealth") == "ip-changed" and m else "")' 2>/dev/null)
if [ -n "$lan" ]; then
  start_program "$installed_dir" ./quorvela-media-server.exe -install
  check "a moved pin: the network question is asked again (Yes)" answer_box y 2b-network-question-repin
  check "the summary is shown" answer_box Return 2b-network-setup-repin-finished
  check "the install ends" finish_program
  check "the elevated step chose afresh" grep -q "pin-address: the pinned address $moved is ip-changed (pinned $moved but the adapter now has $lan); choosing afresh" "$installed_dir/media-server.log"
  check "and did not keep the old record" bash -c "! grep -q 'pin-address: already pinned at $moved' '$installed_dir/media-server.log'"
  check "Wine's SendARP stops the choice before the adapter" grep -q '^pin=failed: ARP probing does not work here' "$result"
  check "so the address was not set: status 1" exits 1
  check "and no adapter command ran" [ "$(ran '"args":\["interface"')" = 0 ]
else
  echo "note: Wine shows no LAN adapter here; the re-pin and the adapter's return are not shown"
  rm -f "$installed_dir/pinned-address.txt"
fi

# 3. -stop and -start.
start_program "$installed_dir" ./quorvela-media-server.exe -stop
check "-stop confirms" answer_box Return 4-stopped
check "-stop ends" finish_program
check "-stop: status 0" exits 0
check "the task is disabled" [ "$(task_state "$logon_task")" = disabled ]
check "the server is gone" bash -c '! curl -fs --max-time 2 http://127.0.0.1:9111/health >/dev/null'
opened_before=$(ran '"tool":"winebrowser.exe"')
start_program "$installed_dir" ./quorvela-media-server.exe -start
check "-start ends" finish_program
check "-start: status 0" exits 0
check "the task is enabled" [ "$(task_state "$logon_task")" = enabled ]
check "the server is healthy" healthy
pages_opened() { [ "$(ran '"tool":"winebrowser.exe"')" = "$1" ]; }
check "the setup page was opened again" eventually pages_opened $((opened_before + 1))

# 4. -uninstall, run from the installed copy itself, giving the network back: the firewall rule, and
# the pin (here the address the adapter has, as after a pin that held).
[ -n "$lan" ] && printf '%s\n' "$lan" >"$installed_dir/pinned-address.txt"
start_program "$installed_dir" ./quorvela-media-server.exe -uninstall
check "-uninstall asks to give the network back (Yes)" answer_box y 5-give-network-back
check "the network was given back" answer_box Return 5-network-given-back
check "-uninstall confirms" answer_box Return 5-removed
check "-uninstall ends" finish_program
check "-uninstall: status 0" exits 0
check "the rule was deleted by its name" [ "$(ran '"args":\["advfirewall","firewall","delete","rule","name=Quorvela Media Server","dir=in","protocol=TCP","localport=9111"\]')" -ge 1 ]
check "and is gone" [ -z "$(rules)" ]
undo_result="$public/Quorvela Media Server/net-undo-result.txt"
if [ -n "$lan" ]; then
  check "the adapter was set back to automatic addressing" grep -qE '"args":\["interface","ipv4","set","address","name=[0-9]+","source=dhcp"\]' "$work/runs.jsonl"
  check "and its DNS servers" grep -qE '"args":\["interface","ipv4","set","dnsservers","name=[0-9]+","source=dhcp"\]' "$work/runs.jsonl"
  check "the pinned record is gone" [ ! -e "$installed_dir/pinned-address.txt" ]
  check "the result says so" grep -q "^address=ok $lan given back: .* is on automatic addressing (DHCP)$" "$undo_result"
fi
check "the running program scheduled its own removal" grep -q "scheduled removal of C:.*quorvela-media-server.exe once this process exits" "$work/program.log"
check "the task is deleted" [ ! -e "$xml" ]
check "the shortcuts were removed from both places" [ "$(ran 'Remove-Item -ErrorAction SilentlyContinue')" = 2 ]
gone() { for _ in $(seq 1 150); do [ -e "$installed" ] || return 0; sleep 0.1; done; return 1; }
check "the installed program is removed within about ten seconds" gone
check "the videos folder stays" [ -f "$videos/clinic-advert.mp4" ]
check "the log stays" [ -f "$installed_dir/media-server.log" ]
check "nothing serves any more" bash -c '! curl -fs --max-time 2 http://127.0.0.1:9111/health >/dev/null'

# 4b. -net-undo alone, from the downloaded file: one prompt, and the summary. Nothing is left to
# give back now, and that is done too.
start_program "$work/Downloads" ./quorvela-media-server.exe -net-undo
check "-net-undo shows what it gave back" answer_box Return 5b-net-undo
check "-net-undo ends" finish_program
check "-net-undo: status 0" exits 0
check "it said there was nothing left" grep -q '^address=ok (no pinned address recorded; the adapter left as it is)$' "$undo_result"

# 5. -install-boot would have the system account run this file every minute, so only a file and
# folder that administrators alone can change will do. Wine gives every file its user as owner (no
# administrators' folder to be had here), so the refusal is what can be seen: its box (in the
# pictures) names the folder and a safe place, and no task is registered. (The registration
# itself: LifecycleTest.BootInstall.)
mkdir -p "$work/boot videos"
start_program "$work" "$windowed" -install-boot -dir "boot videos"
check "-install-boot refuses a program other accounts can change" answer_box Return 6-boot-task-refused
check "a failure keeps the system's error icon" lacks_icon "$shots/6-boot-task-refused.png"
check "-install-boot ends" finish_program
check "a failure: status 1" exits 1
check "no boot task was registered" [ ! -e "$(task_xml QuorvelaMediaServer)" ]
check "nothing was copied" [ ! -e "$installed" ]
check "nothing was started" [ "$(ran '"/run","/tn","QuorvelaMediaServer"')" = 0 ]

if [ $failed -gt 0 ]; then
  echo "--- program output"; cat "$work/program.log"; echo "--- tool runs"; cat "$work/runs.jsonl"
  echo "--- the per-user log"; cat "$installed_dir/media-server.log" 2>/dev/null
  echo "--- the last results"; cat "$result" "$undo_result" 2>/dev/null
fi
report
