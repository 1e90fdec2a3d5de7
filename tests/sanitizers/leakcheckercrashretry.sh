#!/usr/bin/env bash
# Runs a test of the ASan build. The leak checker's own scan at exit now and then crashes
# ("Tracer caught signal 11" in its pointer scan, "LeakSanitizer has encountered a fatal error")
# when a thread the test has already ended is still going away; the test itself has passed by
# then. Only that crash, after a run whose every test passed, is run once more, and it says so.
out=$(mktemp) err=$(mktemp) status=$(mktemp)
trap 'rm -f "$out" "$err" "$status"' EXIT
# The output streams on as it comes, and a copy of each stream is whole before it is read: bash
# waits for every command of a pipeline (of process substitutions only for the last one made),
# so both tees have written everything once this line is done, however slowly the console reads.
{ { "$@"; echo $? > "$status"; } 2>&1 1>&3 3>&- | tee "$err" >&2 3>&-; } 3>&1 | tee "$out"
rc=$(cat "$status")
rc=${rc:-1}
if [ "$rc" -ne 0 ] && grep -q "^Tracer caught signal" "$err" &&
   grep -q "LeakSanitizer has encountered a fatal error" "$err" &&
   grep -q "^\[  PASSED  \]" "$out" && ! grep -q "^\[  FAILED  \]" "$out"; then
  echo "The leak checker crashed at exit after the test passed: running it once more" >&2
  "$@"
  rc=$?
fi
exit "$rc"
