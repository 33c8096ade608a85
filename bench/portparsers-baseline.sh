#!/usr/bin/env bash
# portparsers-baseline.sh CHECKOUT: builds bench/PortParserBench.cpp against the
# port parsers of another checkout with a build in CHECKOUT/build (the main
# branch, say) and runs it and this checkout's build/bench/bench_portparsers
# one after the other, so both sets of figures come from the same machine state.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
baseline=${1:?usage: portparsers-baseline.sh CHECKOUT}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -DTORVEX_BASELINE_PARSERS -I"$baseline" -I"$baseline/include" "$root/bench/PortParserBench.cpp" \
  "$baseline/build/netlist/libtorvex_portparsers.a" -lpcre2-8 -lbenchmark -lpthread -o "$out/baseline"
for run in 1 2; do
  echo "== baseline ($baseline), run $run"
  "$out/baseline" --benchmark_min_time=0.3
  echo "== this checkout, run $run"
  "$root/build/bench/bench_portparsers" --benchmark_min_time=0.3
done
