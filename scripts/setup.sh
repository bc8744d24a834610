#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian packages; run as root).
# libncurses-dev: the terminal screen; tmux: the terminal's end-to-end tests.
set -euo pipefail
need=()
for pkg in g++ cmake ninja-build ccache libgtest-dev libgmock-dev libsqlite3-dev python3-dbf clang libncurses-dev tmux; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
