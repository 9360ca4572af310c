#!/usr/bin/env bash
# The version this tree builds, from its newest release tag: on a commit tagged v0.9.0 it is
# "0.9.0"; three commits later "0.9.0+3.gabc1234" (the count since the tag and the commit). A tree
# with no such tag, or no git at all, carries the version in CMakeLists.txt's project().
# With --numbers it prints the four numbers a Windows version resource takes instead
# ("0,9,0,3"). Usage: version.sh [--numbers] [repository folder, default this one]
set -euo pipefail
numbers=0
[ "${1:-}" = --numbers ] && { numbers=1; shift; }
repo=${1:-$(cd "$(dirname "$0")/.." && pwd)}

fallback=$(sed -n 's/^project([a-z_]* VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$repo/CMakeLists.txt" | head -n 1)
base=${fallback:-0.0.0} count=0 hash=""
if described=$(git -C "$repo" describe --tags --long --match 'v[0-9]*.[0-9]*.[0-9]*' 2>/dev/null); then
  # v0.9.0-3-gabc1234; the tag itself may hold dashes only after its three numbers.
  hash=${described##*-}
  rest=${described%-*}
  count=${rest##*-}
  tag=${rest%-*}
  if [[ $tag =~ ^v([0-9]+)\.([0-9]+)\.([0-9]+)$ ]]; then
    base="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}"
  else
    count=0 hash=""
  fi
fi

if [ $numbers -eq 1 ]; then
  echo "${base//./,},$count"
elif [ "$count" -gt 0 ]; then
  echo "$base+$count.$hash"
else
  echo "$base"
fi
