#!/usr/bin/env bash
# Installs, without prompts, every Debian package that building, serving the demo and testing need.
# Quick when everything is already there: it only asks dpkg.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64
  libboost1.81-dev nlohmann-json3-dev libkainjow-mustache-dev libfmt-dev googletest libgtest-dev
  clang-16 libclang-rt-16-dev osslsigncode openssl librsvg2-bin icoutils node-qrcode-generator zbar-tools
  curl ffmpeg iproute2 procps valgrind
  xvfb xdotool imagemagick nginx-light
)
[ "${QMS_SETUP_BROWSER:-1}" = 1 ] && packages+=(chromium)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq </dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
