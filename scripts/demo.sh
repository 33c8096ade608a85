#!/usr/bin/env bash
# Installs what the demo needs, builds only its parts (the two libraries and the
# local build service), then runs the demo through the Python package: builds
# the demo project with a local build service, runs it on a virtual board,
# prints a summary of the samples and writes build/torvex-demo.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh --demo
cmake -S "$root" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target torvexpy torvexsim torvex-buildd
PYTHONPATH="$root/python" /usr/bin/python3 -m torvexpy demo --duration "${DEMO_SECONDS:-3}" --plot build/torvex-demo.png
