#!/usr/bin/env bash
# make release end to end: with a throw-away self-signed certificate the Windows executables are
# signed and verify; the sums check, with the clinic guide's own commands too; the stripped console
# executable serves under Wine as the build's does; the executables keep their icon and version
# resources; the version follows the newest release tag; without a certificate the release says it
# is not signing.
# Usage: release_test.sh <wine runner>
set -uo pipefail
runner=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvela test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:'p@ss w0rd' -out "$work/test.p12" >/dev/null 2>&1
check "a test certificate is made" [ -s "$work/test.p12" ]

SIGN_CERT="$work/test.p12" SIGN_PASS='p@ss w0rd' bash "$top/scripts/release.sh" "$work/dist" >"$work/signed.out" 2>&1
check "the signed release is made" [ -s "$work/dist/SHA256SUMS" ]
for exe in quorvela-media-server.exe quorvela-media-server-console.exe; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/dist/$exe" >"$work/verify.out" 2>&1
  check "$exe carries a signature that verifies" grep -q "Signature verification: ok" "$work/verify.out"
done
check "the sums check" bash -c "cd '$work/dist' && sha256sum --quiet -c SHA256SUMS"
# The clinic guide's checks of a download, as a clinic runs them: its PowerShell command is the one
# RELEASE.txt gives, SHA256SUMS has the line it tells the clinic to compare with (the hash
# Get-FileHash prints in capitals, then the name), and its Linux command passes on a folder with
# only the download and its sums, and fails once a byte of the download has changed.
guide="$top/docs/clinic-guide.md"
powershell=$(grep -m1 -F 'Get-FileHash' "$guide")
check "the guide's PowerShell command is the one RELEASE.txt gives" grep -qF -- "$powershell" "$work/dist/RELEASE.txt"
hash=$(sha256sum "$work/dist/quorvela-media-server.exe" | cut -d' ' -f1 | tr a-f A-F)
check "SHA256SUMS's line for the download starts with that hash, letter case aside" grep -qix "$hash  quorvela-media-server.exe" "$work/dist/SHA256SUMS"
linux=$(grep -m1 '^sha256sum ' "$guide")
mkdir "$work/download"
cp "$work/dist/quorvela-media-server.exe" "$work/dist/SHA256SUMS" "$work/download/"
check "the guide's Linux command ($linux) passes on the download alone" bash -c "cd '$work/download' && [ \"\$($linux)\" = 'quorvela-media-server.exe: OK' ]"
printf x >>"$work/download/quorvela-media-server.exe"
check "and fails once the download has changed" bash -c "cd '$work/download' && ! $linux >/dev/null 2>&1"
check "RELEASE.txt says it is signed" grep -q "^Signed: yes" "$work/dist/RELEASE.txt"
check "the password is not in the notes" bash -c "! grep -q 'p@ss' '$work/dist/RELEASE.txt' '$work/signed.out'"
small=$(stat -c %s "$work/dist/quorvela-media-server.exe") full=$(stat -c %s "$work/dist/debug/quorvela-media-server.exe")
check "the windowed executable is stripped ($small of $full bytes)" [ "$small" -lt $((full * 3 / 4)) ]
check "the stripped console executable serves under Wine" bash "$top/tests/serve_smoke.sh" "$runner" "$work/dist/quorvela-media-server-console.exe"
check "and gives its version" [ "$("$runner" "$work/dist/quorvela-media-server-console.exe" -version 2>/dev/null | tr -d '\r')" = "$(bash "$top/scripts/version.sh")" ]

version=$("$top/build/linux/quorvela-media-server" -version)
for exe in quorvela-media-server.exe quorvela-media-server-console.exe; do
  check "$exe keeps its icon" bash -c "wrestool -l '$work/dist/$exe' | grep -q 'type=group_icon'"
  wrestool -x --raw -t 16 "$work/dist/$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' ' ' | tr -s ' ' >"$work/resource.txt"
  check "$exe's version resource says $version" grep -qF "ProductVersion $version" "$work/resource.txt"
done

# The version from the newest release tag, in a repository of its own.
repo="$work/repo"
git init -q "$repo"
printf 'project(x VERSION 1.2.3 LANGUAGES CXX)\n' >"$repo/CMakeLists.txt"
commit() { git -C "$repo" -c user.email=t@t -c user.name=t commit -q --allow-empty -m "$1"; }
git -C "$repo" add CMakeLists.txt && commit one
check "without a tag the project's version" [ "$(bash "$top/scripts/version.sh" "$repo")" = 1.2.3 ]
git -C "$repo" tag v0.9.0
check "on a tag v0.9.0: 0.9.0" [ "$(bash "$top/scripts/version.sh" "$repo")" = 0.9.0 ]
commit two && commit three
hash=$(git -C "$repo" rev-parse --short HEAD)
check "two commits later: the count and the commit after it" [ "$(bash "$top/scripts/version.sh" "$repo")" = "0.9.0+2.g$hash" ]
check "and the resource's four numbers" [ "$(bash "$top/scripts/version.sh" --numbers "$repo")" = 0,9,0,2 ]
git -C "$repo" tag v-not-a-release
check "a tag that is not vX.Y.Z is not a release" [ "$(bash "$top/scripts/version.sh" "$repo")" = "0.9.0+2.g$hash" ]

bash "$top/scripts/release.sh" "$work/plain" >"$work/plain.out" 2>&1
check "without a certificate it says it is not signing" grep -q "release: not signing" "$work/plain.out"
check "and the unsigned sums check too" bash -c "cd '$work/plain' && sha256sum --quiet -c SHA256SUMS"
check "RELEASE.txt then says so as the guide quotes it" grep -q "^Signed: no" "$work/plain/RELEASE.txt"
report
