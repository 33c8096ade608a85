#!/usr/bin/env bash
# Installs what is needed, then builds and runs the whole test suite twice:
# a normal build (followed by the Python package's tests and a 40 s soak of
# the board path) and an AddressSanitizer + UndefinedBehaviorSanitizer build;
# then the threaded board path (controller, device and protocol tests) once
# more under ThreadSanitizer, building only those tests; last, every fuzz
# target runs for a bounded time (scripts/fuzz.sh; TORVEX_FUZZ_SECONDS per
# target, 0 only replays the seed corpus).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  echo "== building $dir"
  bash scripts/build.sh "$dir" "$@"
  echo "== testing $dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The Python package and the torvex command, against the normal build (the
# package finds build/api/libtorvexpy.so). pytest's 5 means nothing was
# collected: a failure here, not a pass.
echo "== testing the Python package"
status=0
PYTHONPATH="$root/python" /usr/bin/python3 -m pytest -q python/tests || status=$?
if ((status == 5)); then
  echo "pytest collected no tests" >&2
  exit 1
fi
((status == 0)) || exit "$status"

# A bounded soak of the board path over a damaged link: every fault knob of the
# virtual bridge is on by default (damaged bytes, short and timed-out writes,
# timed-out reads). Longer runs on demand: build/tools/soak/torvex-soak --seconds N.
echo "== soak"
build/tools/soak/torvex-soak --seconds 40

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DTORVEX_SANITIZE=address,undefined -DTORVEX_BUILD_BENCH=OFF

# ThreadSanitizer: optimised (it slows threads down less) and only the tests of
# the board path's threads and of the sessions on top of them, to keep the
# pass short on two cores.
tsan_tests=(controller_tests device_tests protocol_tests api_session_tests)
echo "== building build-tsan (${tsan_tests[*]})"
cmake -S "$root" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_SANITIZE=thread \
  -DTORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target "${tsan_tests[@]}"
echo "== testing build-tsan"
labels=$(IFS='|'; echo "^(${tsan_tests[*]})\$")
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L "$labels"

echo "== fuzzing"
bash scripts/fuzz.sh
