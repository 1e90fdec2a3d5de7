#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, then the
# ASan+UBSan and the TSan builds. GUI tests get a real X server from Xvfb.
#   scripts/run-tests.sh            all three builds, then a short run of the fuzz targets
#   scripts/run-tests.sh plain      one of: plain, asan, tsan, fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(plain asan tsan fuzz)
jobs=$(nproc)
failed=()

for b in "${builds[@]}"; do
  case $b in
    # Tests on even where the start script configured this build without them.
    plain) opts=(-DDC_BUILD_TESTS=ON) ;;
    # Sanitizer builds: -O1 and line tables only keep the PCL-heavy units quick to compile.
    asan) opts=(-DDC_SANITIZE=address -DDC_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1") ;;
    tsan) opts=(-DDC_SANITIZE=thread -DDC_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1") ;;
    fuzz) echo "== fuzz targets"; tests/fuzz/run-fuzz.sh || failed+=(fuzz); continue ;;
    *) echo "unknown build: $b" >&2; exit 2 ;;
  esac
  echo "== $b build"
  scripts/build.sh "$b" "${opts[@]}"
  echo "== $b tests"
  # TSan needs the address layout it was built for; setarch -R turns randomisation off.
  runner=()
  [ "$b" = tsan ] && runner=(setarch "$(uname -m)" -R)
  # A failing build's tests do not stop the others from running; the exit code reports it.
  # -noreset: by default the X server resets whenever its last client leaves, and a test that
  # connects during that reset is dropped ("could not connect to display"), which happens
  # between tests on a machine with few cores.
  (cd "build/$b" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${runner[@]}" \
     ctest --output-on-failure -j "$jobs") || failed+=("$b")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
