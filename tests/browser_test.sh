#!/usr/bin/env bash
# Runs the browser tests against an executable: installs playwright-core (pinned) into the build
# folder once, makes the demo media, then drives Debian's Chromium headless.
# Usage: browser_test.sh <runner or ""> <executable> <build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner=$1 exe=$2 build=$3
tools="$build/browser-tools"
if [ ! -d "$tools/node_modules/playwright-core" ]; then
  mkdir -p "$tools"
  cp "$here/browser/package.json" "$here/browser/package-lock.json" "$tools/"
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error </dev/null)
fi
bash "$here/../scripts/make-demo.sh" "$build/demo" >/dev/null
export NODE_PATH="$tools/node_modules"
cp "$here/browser/setup_page.test.mjs" "$tools/"
QMS_RUNNER="$runner" QMS_EXE="$exe" QMS_DEMO="$build/demo" QMS_SHOTS="$build/screenshots" \
  node --test "$tools/setup_page.test.mjs"
