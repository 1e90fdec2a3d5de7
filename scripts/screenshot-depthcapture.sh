#!/usr/bin/env bash
# Refreshes the README's screenshot: depthcapture on the virtual sensor in a private X server of
# the window's size, first-start settings, after a person has been tracked for a while.
#   scripts/screenshot-depthcapture.sh [OUT.png [SECONDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshots/depthcapture.png}")
secs=${2:-12}
scripts/install-deps.sh
scripts/build.sh plain >/dev/null
mkdir -p "$(dirname "$out")"

home=$(mktemp -d)
display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1000x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$home"' EXIT
sleep 1

(cd build/plain/bin &&
  DISPLAY=$display HOME=$home XDG_CONFIG_HOME=$home/.config DC_VSENSOR=on \
  OPEN_NI_INSTALL_PATH=$PWD/../openni exec ./depthcapture >"$home/console.txt" 2>&1) &
program=$!
sleep "$secs"
if ! kill -0 "$program" 2>/dev/null; then
  echo "depthcapture ended early:" >&2
  cat "$home/console.txt" >&2
  exit 1
fi
DISPLAY=$display import -window root "$out"
kill -TERM "$program"
wait "$program" || true
echo "$out"
