#!/usr/bin/env bash
# Installs what is needed, builds, plugs in a virtual board and runs the demo
# project on it: boot, stream a read list, change a setpoint, print samples.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build/examples/board_demo/board_demo examples/demo-project "" "${DEMO_SECONDS:-3}"
