#!/usr/bin/env bash
# Installs what is missing, builds, and starts the capture program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh plain -DDC_BUILD_TESTS=OFF -DDC_BUILD_BENCH=OFF
if [ ! -x build/plain/bin/depthcapture ]; then
  echo "depthcapture is not built yet: its window does not exist in this version." >&2
  exit 1
fi
# The build's private OpenNI registry: a real sensor when one is attached, else the virtual one.
export OPEN_NI_INSTALL_PATH=$PWD/build/plain/openni
exec build/plain/bin/depthcapture
