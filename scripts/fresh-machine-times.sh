#!/usr/bin/env bash
# Times the README's commands on a machine that has none of the project's packages: a Debian 12
# minimal root made with debootstrap, entered with chroot. Needs root and Debian's mirror.
#   fresh-machine-times.sh ROOT serve   time from a fresh clone until `make serve` answers
#   fresh-machine-times.sh ROOT test    time of `make test` after that
# ROOT is made when it does not exist. The clone is of this checkout's HEAD.
set -euo pipefail
root=${1:?usage: fresh-machine-times.sh ROOT serve|test}
what=${2:?usage: fresh-machine-times.sh ROOT serve|test}
here=$(cd "$(dirname "$0")/.." && pwd)
port=${PORT:-9399}

if [ ! -x "$root/bin/bash" ]; then
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mounted=()
cleanup() {
  pkill -f "quorvela-media-server -console -dir build/demo -bind 127.0.0.1 -port $port" 2>/dev/null || true
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
# The root a mount point of its own, as on a booted machine: `ip -n` remounts it as a slave.
mountpoint -q "$root" || { mount --bind "$root" "$root"; mounted+=("$root"); }
for fs in proc sys dev dev/pts; do
  mountpoint -q "$root/$fs" || { mount --bind "/$fs" "$root/$fs"; mounted+=("$root/$fs"); }
done
# /run of its own, as a booted machine has: network namespaces are kept there.
mkdir -p "$root/run"
mountpoint -q "$root/run" || { mount -t tmpfs tmpfs "$root/run"; mounted+=("$root/run"); }
mkdir -p "$root/tmp" && chmod 1777 "$root/tmp"

# What the machines this project builds on come with and a minimal root lacks: make and git for
# `make serve`; for `make test` also Node.js 20 with npm (NodeSource's, which Debian 12 does not
# package: copied from this machine).
chroot "$root" bash -c 'command -v make >/dev/null && command -v git >/dev/null ||
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends make git ca-certificates >/dev/null; }'
# This machine's own certificate authorities too (its way out to the npm registry may present one).
mkdir -p "$root/usr/local/share/ca-certificates"
cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
chroot "$root" bash -c 'command -v update-ca-certificates >/dev/null && update-ca-certificates >/dev/null 2>&1 || true'
if [ "$what" = test ]; then
  if [ ! -x "$root/usr/bin/node" ]; then
    cp "$(command -v node)" "$root/usr/bin/node"
    mkdir -p "$root/usr/lib/node_modules" && cp -a /usr/lib/node_modules/npm "$root/usr/lib/node_modules/"
    ln -sf ../lib/node_modules/npm/bin/npm-cli.js "$root/usr/bin/npm"
  fi
fi

case "$what" in
serve)
  rm -rf "$root/work/clone" && mkdir -p "$root/work"
  git clone -q "$here" "$root/work/clone"
  start=$(date +%s)
  chroot "$root" bash -c "cd /work/clone && PORT=$port make serve </dev/null" >"$root/work/serve.log" 2>&1 &
  until curl -fs -o /dev/null "http://127.0.0.1:$port/health"; do
    kill -0 $! 2>/dev/null || { cat "$root/work/serve.log"; echo "make serve ended without serving" >&2; exit 1; }
    sleep 1
  done
  echo "make serve: serving after $(( $(date +%s) - start )) s"
  ;;
test)
  start=$(date +%s)
  chroot "$root" env NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt npm_config_cafile=/etc/ssl/certs/ca-certificates.crt \
    bash -c "cd /work/clone && CI=true make test </dev/null" >"$root/work/test.log" 2>&1 \
    || { tail -40 "$root/work/test.log"; echo "make test failed after $(( $(date +%s) - start )) s" >&2; exit 1; }
  echo "make test: passed after $(( $(date +%s) - start )) s"
  ;;
esac
