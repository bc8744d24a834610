#!/usr/bin/env bash
# Builds the demonstration program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build twdemo
exec ./build/twdemo "$@"
