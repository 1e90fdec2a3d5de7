#!/usr/bin/env bash
# The ASan wrapper (its path is the argument) over a stand-in test whose run passes and whose
# leak checker then crashes at exit, with a console that reads late, as ctest on a loaded machine
# may: nothing is read until the run has ended and the wrapper has decided (or, while it waits
# for its console, a while). The wrapper still finds the pass in its copy of the output, runs the
# test once more, and passes every line through.
set -u
wrapper=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/test" <<'TEST'
#!/usr/bin/env bash
dir=$(dirname "$0")
if [ -e "$dir/ran" ]; then
  echo "[  PASSED  ] 1 test (run again)"
  exit 0
fi
touch "$dir/ran"
# More than the console's pipe and one read of a tee hold, so the last lines wait for the
# console; less than that and the run's own pipe, so the run ends all the same.
for i in $(seq 1 1600); do echo "[       OK ] line $i of the first run, as a test prints them"; done
echo "[  PASSED  ] 1 test."
echo "Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0" >&2
echo "==1==LeakSanitizer has encountered a fatal error." >&2
touch "$dir/ended"
exit 1
TEST
chmod +x "$dir/test"

mkfifo "$dir/console"
"$wrapper" "$dir/test" > "$dir/console" 2> "$dir/stderr" &
wrapped=$!
{
  until [ -e "$dir/ended" ]; do sleep 0.05; done
  for _ in $(seq 1 40); do
    grep -q "running it once more" "$dir/stderr" && break
    kill -0 "$wrapped" 2> /dev/null || break
    sleep 0.05
  done
  cat
} < "$dir/console" > "$dir/stdout"
wait "$wrapped"
rc=$?

fail=0
expect() { if ! eval "$1"; then echo "FAILED: $2" >&2; fail=1; fi; }
expect '[ "$rc" -eq 0 ]' "the wrapper ended with $rc, not with the 0 of the run once more"
expect 'grep -q "running it once more" "$dir/stderr"' "the wrapper did not run the test again"
expect '[ "$(grep -c "of the first run" "$dir/stdout")" -eq 1600 ]' "not every line of the first run passed through"
expect 'grep -q "^\[  PASSED  \] 1 test\.$" "$dir/stdout"' "the first run's pass did not pass through"
expect 'grep -q "(run again)" "$dir/stdout"' "the second run's output did not pass through"
expect 'grep -q "^Tracer caught signal" "$dir/stderr"' "the first run's errors did not pass through"
[ "$fail" -eq 0 ] || { echo "--- stderr"; grep -v "^\[" "$dir/stderr"; } >&2
exit "$fail"
