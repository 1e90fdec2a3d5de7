#!/usr/bin/env bash
# Builds the libFuzzer binaries (clang, build/fuzz, only the fuzz targets and what they link)
# and runs each for a bounded time; a crash fails the script. Skipped when clang is missing.
#   tests/fuzz/run-fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: fuzzing skipped"
  exit 0
fi
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -Wno-dev -DDC_FUZZ=ON -DDC_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz --target fuzz
for run in build/fuzz/fuzz/run-*.sh; do
  [ -e "$run" ] || continue
  echo "== fuzz $(basename "$run" .sh | sed 's/^run-//') for ${seconds}s"
  log=${run%.sh}.log
  # close_fd_mask=1: the readers' console lines stay out of the log.
  if ! "$run" -max_total_time="$seconds" -close_fd_mask=1 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 >"$log" 2>&1; then
    grep -q ERROR "$log" && sed -n '/ERROR/,$p' "$log" | head -n 60 || tail -n 40 "$log"
    echo "fuzz target failed: $run (log: $log)" >&2
    exit 1
  fi
  grep -E '^(Done|stat::new_units_added)' "$log" || true
done
