#!/usr/bin/env bash
# Refreshes the README's screenshot of cloudmerge: the window on a private X server of a laptop's
# screen (1366 x 768) after a sequence batch with ICP over six room captures with their colour
# images, as the GUI test that runs that batch takes it from the screen.
#   scripts/screenshot-cloudmerge.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshots/cloudmerge.png}")
scripts/install-deps.sh
scripts/build.sh plain -DDC_BUILD_TESTS=ON >/dev/null
mkdir -p "$(dirname "$out")"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
frame=build/plain/test-frames/cloudmerge/window_after_batch.png
rm -f "$frame"
# The captures' folder lies under TMPDIR, as a user's would under the home folder.
mkdir -p "$home/captures"
HOME=$home TMPDIR=$home/captures QT_NO_GLIB=1 LP_NUM_THREADS=0 \
  xvfb-run -a -s "-screen 0 1366x768x24 -nolisten tcp" \
  build/plain/bin/cloudmerge_app_tests \
  --gtest_filter=BatchWindowTest.AfterASequenceBatchTheWindowShowsTheLastCloudInItsColours >"$home/log.txt" 2>&1 ||
  { cat "$home/log.txt" >&2; exit 1; }
cp "$frame" "$out"
echo "$out"
