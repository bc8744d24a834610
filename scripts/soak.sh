#!/usr/bin/env bash
# A longer run of the driver's kill and load tests than the test suite makes: the kill test
# with many random kill points (TW_KILL_SEEDS, default 500) and the load test repeated
# (ROUNDS, default 20).  Uses an existing build folder (default: build).
#   scripts/soak.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seeds="${TW_KILL_SEEDS:-500}"
rounds="${ROUNDS:-20}"
ninja -C "$build" test_twadmin >/dev/null
echo "kill test: $seeds seeds, shared and exclusive use"
TW_KILL_SEEDS="$seeds" "$build/test_twadmin" --gtest_filter='Durability.AWriterKilled*'
echo "load test: $rounds rounds"
"$build/test_twadmin" --gtest_filter='Durability.WritersReaders*' --gtest_repeat="$rounds" \
  | grep -E '^\[  (PASSED|FAILED)' | sort | uniq -c
