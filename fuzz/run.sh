#!/usr/bin/env bash
# Runs one fuzz target over its corpus in the tree, then on new inputs for a while, and fails when
# an input breaks a property or a sanitizer's rule.
# Usage: run.sh <target> <corpus in the tree> <seconds> <folder for what it finds>
# New inputs that reach further go into the folder for findings, never into the tree; an input
# that breaks something is kept there as crash-* (or timeout-*, oom-*): add it to the corpus once
# it is fixed, so that every later run tries it again.
set -uo pipefail
target=$1 corpus=$2 seconds=$3 found=$4
mkdir -p "$found/new" "$corpus"
log="$found/last-run.log"
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$found/" "$found/new" "$corpus" >"$log" 2>&1
status=$?
grep -E '^(stat::number_of_executed_units|property failed|==[0-9]+==ERROR|SUMMARY|INFO: seed corpus|artifact_prefix|Test unit written)' "$log"
[ $status -eq 0 ] || { tail -n 40 "$log"; echo "$(basename "$target"): failed (exit $status); the input is in $found"; }
exit $status
