#!/usr/bin/env bash
# fuzz.sh [target...]: builds the libFuzzer targets of tests/fuzz with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs each one (all
# targets listed in tests/fuzz/CMakeLists.txt, or the ones named) for a
# bounded time on a scratch copy of its seed corpus, so the committed corpus
# never grows by itself. Prints per target its executions per second and run
# length; any finding (crash, sanitizer report, broken property, leak, time
# or memory limit) makes the script fail. Inputs of findings are kept in
# <build dir>/findings/<target>/ for reproducing:
#   build-fuzz/tests/fuzz/fuzz_<target> <input>
#
# Environment:
#   TORVEX_FUZZ_SECONDS  run length per target (default 45; 0 runs each seed once)
#   TORVEX_FUZZ_JOBS     targets run side by side (default: the number of cores)
#   TORVEX_FUZZ_BUILD    build directory (default build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${TORVEX_FUZZ_SECONDS:-45}
jobs=${TORVEX_FUZZ_JOBS:-$(nproc)}
build=${TORVEX_FUZZ_BUILD:-$root/build-fuzz}

echo "== building fuzz targets in $build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTORVEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target torvex_fuzzers

declare -A max_len=()
listed=()
while read -r name length; do
  max_len[$name]=$length
  listed+=("$name")
done <"$build/fuzz-targets.txt"

targets=("$@")
((${#targets[@]})) || targets=("${listed[@]}")
for name in "${targets[@]}"; do
  [[ -n ${max_len[$name]:-} ]] || { echo "unknown fuzz target: $name (known: ${listed[*]})" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvex-fuzz.XXXXXX")
# Targets that write files (the result archive) run 2-3 times faster in RAM.
files=$scratch
[[ -d /dev/shm && -w /dev/shm ]] && files=$(mktemp -d /dev/shm/torvex-fuzz.XXXXXX)
trap 'rm -rf "$scratch" "$files"' EXIT
findings=$build/findings

# Runs one target; leaves "<executions> <exec/s> <seconds> <exit status>" in $scratch/<name>.result.
run_target() {
  local name=$1 work=$scratch/$1
  mkdir -p "$work/corpus" "$work/artifacts" "$files/$name.tmp"
  cp "$root/tests/fuzz/corpus/$name/"* "$work/corpus/"
  local start=$SECONDS status=0 options=(-max_total_time="$seconds")
  ((seconds > 0)) || options=(-runs=0)
  # Words of the format, for mutations a byte flip would hardly make.
  local dict=$root/tests/fuzz/dict/$name.dict
  [[ -f $dict ]] && options+=(-dict="$dict")
  # close_fd_mask=1: the log on standard output goes nowhere.
  TMPDIR=$files/$name.tmp \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_$name" "${options[@]}" -max_len="${max_len[$name]}" \
      -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || status=$?
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  echo "${runs:-?} ${rate:-?} $((SECONDS - start)) $status" >"$scratch/$name.result"
}

echo "== fuzzing ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
running=0
for name in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=()
printf '%-20s %12s %10s %8s  %s\n' target executions exec/s seconds result
for name in "${targets[@]}"; do
  read -r runs rate took status <"$scratch/$name.result"
  result=clean
  if [[ $status != 0 ]]; then
    result="FINDING (exit $status)"
    failed+=("$name")
  fi
  printf '%-20s %12s %10s %8s  %s\n' "$name" "$runs" "$rate" "$took" "$result"
done

for name in "${failed[@]}"; do
  rm -rf "${findings:?}/$name"
  mkdir -p "$findings/$name"
  cp "$scratch/$name/artifacts/"* "$findings/$name/" 2>/dev/null || true
  cp "$scratch/$name/log" "$findings/$name/log"
  echo
  echo "== $name: finding (inputs and log in $findings/$name)"
  grep -E -A 30 'ERROR: |fuzz check failed|runtime error|deadly signal' "$scratch/$name/log" | head -60 || tail -40 "$scratch/$name/log"
done
((${#failed[@]} == 0))
