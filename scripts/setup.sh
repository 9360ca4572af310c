#!/usr/bin/env bash
# Installs, without prompts, the Debian packages a command needs. Quick when everything is already
# there: it only asks dpkg.
#   setup.sh serve: building the Linux server and making the demo folder (make serve);
#   setup.sh unit: that, and what building and running the native unit tests needs (make unit);
#   setup.sh (all): that, the Windows build, and everything the tests use (make test).
set -euo pipefail

# The Linux server and its header-only libraries, and ffmpeg for the demo's sample videos.
packages=(
  build-essential cmake ninja-build pkg-config git
  libboost1.81-dev nlohmann-json3-dev libkainjow-mustache-dev libfmt-dev node-qrcode-generator
  ffmpeg
)
profile=${1:-all}
case $profile in
  serve | unit | all) ;;
  *) echo "setup: unknown profile $profile (serve, unit or all)" >&2; exit 2 ;;
esac
# GoogleTest, and valgrind, which configuring the native tests looks for (the memcheck run).
[ "$profile" = serve ] || packages+=(googletest libgtest-dev valgrind)
if [ "$profile" = all ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
    wine wine64
    clang-16 libclang-rt-16-dev osslsigncode openssl librsvg2-bin icoutils zbar-tools
    curl iproute2 procps python3
    xvfb xdotool imagemagick nginx-light
    # The load generator of make bench.
    wrk
    # Media from other muxers than ffmpeg, for the probe's tests.
    mkvtoolnix gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly
    # JPEG XL pictures (cjxl, djxl), which ImageMagick 6 cannot write.
    libjxl-tools
    # The monitoring engine a group runs (and its promtool), to scrape the server in the tests;
    # Alertmanager (its amtool checks the shipped routing) and the blackbox exporter, which fetches
    # a file as a TV does.
    prometheus prometheus-alertmanager prometheus-blackbox-exporter
  )
  [ "${QMS_SETUP_BROWSER:-1}" = 1 ] && packages+=(chromium)
fi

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
# The tests start their own Prometheus, Alertmanager and blackbox exporter on loopback; the
# packages' services (listening on every address) are not wanted on a build machine.
for service in prometheus prometheus-alertmanager prometheus-blackbox-exporter; do
  if [[ " ${missing[*]} " == *" $service "* ]] && [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now "$service.service" >/dev/null 2>&1 || true
  fi
done
