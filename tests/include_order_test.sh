#!/usr/bin/env bash
# The rooms of src/ include downwards only: each room's code may include its own headers and those
# of the rooms listed after it. Tests may reach further (an end-to-end check of pinning reads the
# status page), so *_test files are not held to it.
set -euo pipefail
src="${1:?usage: include_order_test.sh SRC_DIR}"

# Top to bottom; a room may include any room below it.
order=(entry install server status media pinning network process http support)

status=0
for i in "${!order[@]}"; do
  room=${order[$i]}
  allowed=" ${order[*]:$i} "
  while IFS= read -r file; do
    while IFS= read -r included; do
      if [[ $allowed != *" $included "* ]]; then
        echo "$file includes $included/, a room above $room/"
        status=1
      fi
    done < <(sed -n 's|^#include "\([a-z_]*\)/.*|\1|p' "$file" | sort -u)
  done < <(find "$src/$room" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.in' \) ! -name '*_test.cpp')
done

# Every room is in the order above, so a new one cannot slip past the check.
for dir in "$src"/*/; do
  room=$(basename "$dir")
  if [[ " ${order[*]} " != *" $room "* ]]; then
    echo "$dir is not in the include order of $0"
    status=1
  fi
done
[[ $status == 0 ]] && echo "includes point downwards only: ${order[*]}"
exit $status
