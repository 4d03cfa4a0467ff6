#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages, through apt-get
# as root or with sudo), then builds qj with its tests and runs every test.
# Extra arguments go to ctest. QJ_BUILD_DIR picks the build folder (build/),
# QJ_JOBS the parallel jobs (all processors).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          python3 mandoc groff-base tmux binutils
          vim-tiny)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=${QJ_BUILD_DIR:-build}
jobs=${QJ_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DQJ_BUILD_TESTS=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure "$@"
