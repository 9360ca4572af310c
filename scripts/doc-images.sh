#!/usr/bin/env bash
# Takes the pictures the guides show from the Windows build under Wine and puts them into
# docs/images: the install test photographs each message box as it answers it, the browser tests
# photograph the setup page. Both check what they photograph, so a picture is only taken of a page
# or box that is right. The setup page's pictures need the browser test's own network namespace (a
# Serving URL, port 9111 free, a small drive to warn about): run this as root.
# Usage: doc-images.sh (after make build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/windows/quorvela-media-server.exe ] || { echo "doc-images: build the Windows executables first (make build-windows)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "doc-images: run as root: the setup page is photographed in a network namespace of its own" >&2; exit 1; }
shots=build/windows/screenshots
# Afresh, so that a picture a test no longer takes cannot be copied from an earlier run.
rm -rf "$shots"
ctest --test-dir build/windows -R '^(windows_install_lifecycle|windows_setup_page_in_browser)$' --output-on-failure

# docs/images/<name> from the screenshot of the same name, or the one named after the colon.
pictures=(
  1-network-question.png
  2-network-question-yes.png
  3-network-setup-finished.png
  4-stopped.png
  5-removed.png
  6-boot-task-refused.png
  setup-page.png:setup-page-installed.png
  setup-page-activity.png
  setup-page-disk-warning.png
  setup-page-files-desktop.png:playability-windows-desktop-long-name.png
  setup-page-files-phone.png:playability-windows-phone-long-name.png
)
missing=0
for picture in "${pictures[@]}"; do
  name=${picture%%:*} from=${picture#*:}
  if [ -f "$shots/$from" ]; then
    cp "$shots/$from" "docs/images/$name"
  else
    echo "doc-images: the tests took no $from (for $name)" >&2
    missing=1
  fi
done
[ $missing = 0 ] || exit 1
echo "doc-images: docs/images now shows the Windows build of $(bash scripts/version.sh)"
