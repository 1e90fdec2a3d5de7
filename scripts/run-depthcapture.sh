#!/usr/bin/env bash
# Installs what is missing, builds, and starts the capture program on whatever OpenNI finds: a
# real sensor when one is plugged in, otherwise the virtual sensor (the build's private OpenNI
# registry holds both; nothing is installed system-wide and no root is needed to run it).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "depthcapture needs a display: run this from a desktop session, or under xvfb-run" >&2
  exit 1
fi
scripts/install-deps.sh
scripts/build.sh plain -DDC_BUILD_TESTS=OFF -DDC_BUILD_BENCH=OFF
export OPEN_NI_INSTALL_PATH=$PWD/build/plain/openni
# The program finds its sound/ and docs/ folders and releaseLog.txt beside it from any folder; it
# runs in its own, where its calibration files go.
cd build/plain/bin
exec ./depthcapture
