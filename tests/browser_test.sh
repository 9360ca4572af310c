#!/usr/bin/env bash
# Runs the browser tests against an executable: installs playwright-core and axe-core (pinned)
# into the build folder, makes the demo media, then drives Debian's Chromium headless.
# Usage: browser_test.sh <runner or ""> <executable> <build folder> [test file of tests/browser...]
# (every *.test.mjs when none is named)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner=$1 exe=$2 build=$3
shift 3
tools="$build/browser-tools"
# The browser driver needs Node.js 20 or later, which Debian 12 does not package: the machines
# this project builds on come with it.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "browser test: needs Node.js 20 or later with npm; this machine has $(node --version 2>/dev/null || echo none)" >&2
  exit 1
fi
# Installed again whenever the lockfile changed since the last install, so a build folder made
# before a package was added or moved on gets it.
if [ ! -d "$tools/node_modules" ] || ! cmp -s "$here/browser/package-lock.json" "$tools/package-lock.json"; then
  mkdir -p "$tools"
  cp "$here/browser/package.json" "$here/browser/package-lock.json" "$tools/"
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error </dev/null)
fi
bash "$here/../scripts/make-demo.sh" "$build/demo" >/dev/null
export NODE_PATH="$tools/node_modules"
cp "$here/browser/"*.mjs "$tools/"
tests=()
for name in "$@"; do tests+=("$tools/$name"); done
[ ${#tests[@]} -gt 0 ] || tests=("$tools/"*.test.mjs)
run=(env QMS_RUNNER="$runner" QMS_EXE="$exe" QMS_DEMO="$build/demo" QMS_SHOTS="$build/screenshots"
     QMS_MAKE_MEDIA="$here/media/make_media.sh" node --test --test-concurrency=1 "${tests[@]}")
# With root the test runs in a network namespace of its own, where a made-up link carries a
# private address: the page then has a Serving URL and a QR code to show whatever this machine's
# network is, and nothing can leave the namespace. Wine gets a prefix of its own there, so that its
# wineserver and the helper that lists interfaces start inside the namespace too. A mount namespace
# of its own holds a small drive (a 64 MiB tmpfs, gone with the namespace) for the page's warning
# of a nearly full disk.
if [ "$(id -u)" = 0 ] && unshare -nm true 2>/dev/null; then
  lan=192.168.77.5
  prefix="$build/wineprefix-browser"
  small="$build/small-drive"
  mkdir -p "$small"
  status=0
  unshare -nm bash -c 'ip link set lo up && ip link add qms-lan type veth peer name qms-peer &&
    ip addr add "$0/24" dev qms-lan && ip link set qms-lan up && ip link set qms-peer up &&
    mount -t tmpfs -o size=64m qms-small-drive "$2" &&
    exec env QMS_TEST_LAN="$0" QMS_WINEPREFIX="$1" QMS_SMALL_DRIVE="$2" "${@:3}"' "$lan" "$prefix" "$small" "${run[@]}" || status=$?
  [ -z "$runner" ] || WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  exit $status
fi
"${run[@]}"
