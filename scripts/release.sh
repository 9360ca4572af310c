#!/usr/bin/env bash
# Makes the release folder from the two builds:
#   - the executables a clinic downloads, stripped of their symbols: quorvela-media-server.exe
#     (windowed), quorvela-media-server-console.exe and the Linux quorvela-media-server;
#   - the same three unstripped in debug/, for reading a crash report;
#   - SHA256SUMS over every file, and RELEASE.txt: the version, the build date, the commit and
#     what is inside.
# With SIGN_CERT (a PKCS#12 file) and SIGN_PASS set, the Windows executables are signed with
# osslsigncode before they are summed (no time stamp: that would need a time-stamping server).
# Usage: release.sh [folder] (default dist)
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${1:-dist}
linux=build/linux/quorvela-media-server
windowed=build/windows/quorvela-media-server.exe
console=build/windows/quorvela-media-server-console.exe
for f in "$linux" "$windowed" "$console"; do
  [ -f "$f" ] || { echo "release: $f is missing; run make build first" >&2; exit 1; }
done

rm -rf "$dist"
mkdir -p "$dist/debug"
cp "$linux" "$windowed" "$console" "$dist/debug/"
strip --strip-all -o "$dist/quorvela-media-server" "$linux"
x86_64-w64-mingw32-strip --strip-all -o "$dist/quorvela-media-server.exe" "$windowed"
x86_64-w64-mingw32-strip --strip-all -o "$dist/quorvela-media-server-console.exe" "$console"

signed="no (set SIGN_CERT and SIGN_PASS to sign)"
if [ -n "${SIGN_CERT:-}" ]; then
  [ -n "${SIGN_PASS+set}" ] || { echo "release: SIGN_CERT is set but SIGN_PASS is not" >&2; exit 1; }
  # The password goes through a private file, not the command line, where other users could read it.
  passfile=$(mktemp)
  trap 'rm -f "$passfile"' EXIT
  chmod 600 "$passfile"
  printf '%s' "$SIGN_PASS" >"$passfile"
  for exe in quorvela-media-server.exe quorvela-media-server-console.exe; do
    osslsigncode sign -pkcs12 "$SIGN_CERT" -readpass "$passfile" -h sha256 -n "Quorvela Media Server" \
      -in "$dist/$exe" -out "$dist/$exe.signed" >/dev/null
    mv "$dist/$exe.signed" "$dist/$exe"
  done
  signed="yes, with the certificate in $(basename "$SIGN_CERT")"
else
  echo "release: not signing (set SIGN_CERT to a PKCS#12 file and SIGN_PASS to its password to sign)"
fi

version=$("$linux" -version)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
size() { stat -c %s "$1"; }
cat >"$dist/RELEASE.txt" <<TXT
Quorvela Clinic Media Server $version
Built $(date -u +%Y-%m-%dT%H:%M:%SZ) from commit $commit.
Signed: $signed

quorvela-media-server.exe          $(size "$dist/quorvela-media-server.exe") bytes  what a clinic double-clicks (Windows)
quorvela-media-server-console.exe  $(size "$dist/quorvela-media-server-console.exe") bytes  the same in a console window, for troubleshooting
quorvela-media-server              $(size "$dist/quorvela-media-server") bytes  the server for Linux (-console)
debug/                             the three unstripped, with their symbols
SHA256SUMS                         the SHA-256 of every file here

To check a download on Windows, in PowerShell:
  (Get-FileHash .\\quorvela-media-server.exe -Algorithm SHA256).Hash
and compare it with the line for it in SHA256SUMS. On Linux: sha256sum -c SHA256SUMS
TXT
(cd "$dist" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs sha256sum >SHA256SUMS)
echo "release: $dist holds $version ($(size "$dist/quorvela-media-server.exe") bytes for the windowed executable)"
