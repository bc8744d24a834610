#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang over the instrumented library and runs each
# for a while: SECONDS per target (default 180), seeded from the reference files in
# tests/data.  Prints libFuzzer's closing lines ("Done N runs in S second(s)"); a crash, a
# sanitizer report or a hang stops the run and leaves the input in the work folder.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
data=tests/data/xbase-runtime
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_FUZZ=ON -DTW_BENCH=OFF >/dev/null
ninja -C build-fuzz fuzz_open_walk fuzz_check_dump fuzz_expr_typeof

work=$(mktemp -d "${TMPDIR:-/tmp}/twfuzz.XXXXXX")
echo "work folder: $work"
# Seeds: each reference table with its memo and one of its indexes, split as fuzz_files.h reads.
mkdir -p "$work/tables" "$work/expr"
n=0
for pair in FIXT:FXNAME FIXT:FXFOR FIXT:FXDSCC FIXM:FMCOMP FIXM:FMUNIQ FIXB:BXID; do
  table=${pair%%:*} index=${pair##*:}
  memo=$data/$table.dbt
  { cat "$data/$table.dbf"; printf '\n--\n'; [ -f "$memo" ] && cat "$memo"; printf '\n--\n'
    cat "$data/$index.ntx"; } > "$work/tables/seed$((n += 1))"
done
printf '%s' "IF(DELETED(),'Z','A')+UPPER(NAME)+STR(QTY,4,0)" > "$work/expr/seed1"
printf '%s' "DESCEND(DTOS(BORN)) + SUBSTR(CODE, 2, 3)" > "$work/expr/seed2"
printf '%s' "{|x| x * 2 + VAL('12.5') }" > "$work/expr/seed3"

run() {  # target corpus extra-options...
  local target=$1 corpus=$2
  shift 2
  (cd "$work" && "$OLDPWD/build-fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 "$@" "$corpus") 2>&1 | tee "$work/$target.log" \
     | grep -E "^Done|^stat::number_of_executed_units|ERROR|SUMMARY|Test unit written" || true
}
run open_walk "$work/tables" -max_len=65536
run check_dump "$work/tables" -max_len=65536 -close_fd_mask=3
run expr_typeof "$work/expr" -max_len=512
