#!/usr/bin/env bash
# Builds the demonstration program and runs it in the terminal, where it logs the demonstration
# user on by itself (give /NOAUTOLOG to type the user ID and password yourself).
#
# The data directory is $TW_DEMO_DIR, by default build/demo-data; when it holds no users table
# it is prepared first with `twadmin demo` (sample rows, the demonstration user, the source
# texts the viewers show).  Remove the directory to start again with fresh sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build twdemo twadmin
data=${TW_DEMO_DIR:-$root/build/demo-data}
if [ ! -e "$data/sysusers.dbf" ]; then
  ./build/twadmin demo "$data"
fi
cd "$data"
data=$(pwd)
# The configuration file (tarnwick.cfg) is the one of the data directory.
export TWKCONFIG="$data"
exec "$root/build/twdemo" "$@"
