#!/usr/bin/env bash
# Installs what is missing, builds, and starts the cloud merge program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh plain -DDC_BUILD_TESTS=OFF -DDC_BUILD_BENCH=OFF
exec build/plain/bin/cloudmerge "$@"
