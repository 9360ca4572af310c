#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix. The prefix is made on first use
# and one wineserver is kept alive, so each test pays for starting Wine only once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${QMS_WINEPREFIX:=$here/../build/windows/wineprefix}"
export WINEPREFIX=$(mkdir -p "$QMS_WINEPREFIX" && cd "$QMS_WINEPREFIX" && pwd)
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
if [ ! -f "$WINEPREFIX/.qms-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.qms-ready" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
      touch "$WINEPREFIX/.qms-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# A wineserver that lingers a minute spares every later start the server's own start-up.
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
"$wineserver" -p60 >/dev/null 2>&1 || true
exec "$wine" "$@"
