#!/usr/bin/env bash
# Runs a command N times in a row while every core is kept busy, as on CI's busy machine, and stops
# at the first failure. The busy loops end with the script, however it ends.
#   tests/under_load.sh 10 build/linux/qms_tests --gtest_brief=1
set -uo pipefail
runs=$1; shift
busy=()
trap 'kill "${busy[@]}" 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq "$(nproc)"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
for run in $(seq "$runs"); do
  start=$SECONDS
  if ! "$@"; then
    echo "under load: run $run of $runs failed: $*"
    exit 1
  fi
  echo "under load: run $run of $runs passed in $((SECONDS - start)) s"
done
