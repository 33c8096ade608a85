#!/usr/bin/env bash
# test.sh [--quick]: installs what is needed, then builds and runs the whole
# test suite twice: a normal build (followed by the Python package's tests, the
# install checks and a 40 s soak of the board path) and an AddressSanitizer +
# UndefinedBehaviorSanitizer build; then the threaded board path (controller,
# device and protocol tests) once more under ThreadSanitizer, building only
# those tests; last, every fuzz target runs for a bounded time
# (scripts/fuzz.sh; TORVEX_FUZZ_SECONDS per target, 0 only replays the seed
# corpus). The builds are the CMake presets default, asan and tsan.
#
# --quick is the developer's loop: no package installation, the normal build,
# its tests and the Python package's tests, nothing else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
quick=0
[[ ${1:-} == --quick ]] && quick=1
((quick)) || bash scripts/install-deps.sh

# The include arrows between folders, and the check's own tests: seconds.
echo "== include arrows"
/usr/bin/python3 scripts/check_includes.py
/usr/bin/python3 -m pytest -q scripts/check_includes_test.py

jobs=$(nproc)
run_suite() {
  local preset=$1
  echo "== building preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== testing preset $preset"
  ctest --preset "$preset" -j "$jobs"
}

run_suite default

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
# The demo converter's test bench, through the package's pytest plugin.
PYTHONPATH="$root/python" /usr/bin/python3 -m pytest -q -p torvexpy.pytest examples/demo-bench
if ((quick)); then
  echo "quick checks passed"
  exit 0
fi

# The installed library, headers and Python package, used from a staging
# prefix as a user would (C example, find_package, pip install, torvex demo).
echo "== install"
bash scripts/check-install.sh build

# A bounded soak of the board path over a damaged link: every fault knob of the
# virtual bridge is on by default (damaged bytes, short and timed-out writes,
# timed-out reads). Longer runs on demand: build/tools/soak/torvex-soak --seconds N.
echo "== soak"
build/tools/soak/torvex-soak --seconds 40

run_suite asan

# ThreadSanitizer: optimised (it slows threads down less) and only the tests of
# the board path's threads and of the sessions on top of them, to keep the
# pass short on two cores.
tsan_tests=(controller_tests device_tests protocol_tests api_session_tests)
echo "== building build-tsan (${tsan_tests[*]})"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target "${tsan_tests[@]}"
echo "== testing build-tsan"
labels=$(IFS='|'; echo "^(${tsan_tests[*]})\$")
ctest --preset tsan -j "$jobs" -L "$labels"

# 30 s a target keeps the whole run within half an hour on two cores; longer
# runs on demand (TORVEX_FUZZ_SECONDS=600 bash scripts/fuzz.sh).
echo "== fuzzing"
TORVEX_FUZZ_SECONDS=${TORVEX_FUZZ_SECONDS:-30} bash scripts/fuzz.sh
