# Shared by the test scripts: `check <description> <command...>` counts a pass or prints the
# failure; `report` prints the closing "N passed, N failed" line and fails the script on any failure.
passed=0 failed=0
check() {
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
report() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
