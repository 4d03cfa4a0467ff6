#!/usr/bin/env bash
# tests/wine/run.sh - builds qj.exe with MinGW-w64 and runs the command-line
# tests against it under Wine.
#
#   tests/wine/run.sh [i686] [x86_64]     (default: both)
#
# Needs cmake, ninja, g++ and GoogleTest for the (Linux) test program,
# g++-mingw-w64-i686 / g++-mingw-w64-x86-64 and wine (wine32 for i686).
# The test program runs each case through a small script that starts
# "wine qj.exe" (QJ_TEST_BINARY) and expects Windows line ends in text
# output (QJ_TEST_WINDOWS). Builds go to build-wine/; the Wine prefix is a
# fresh temporary one, removed at the end. Exits non-zero when any test
# fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(i686 x86_64)
jobs=$(nproc)

# The command-line suites; the unit tests do not run qj and need no Wine.
filter='CommandLine.*:HexDump.*:HexWrite.*:Outputs.*:FormattedFile.*'
filter+=':RoundTrip.*:StandardStreams.*:Wildcards.*'
filter+=':RecordExport.*:Colour.*:Progress.*'
filter+=':Edit.*'
filter+=':InputKinds.*'

cmake -S . -B build-wine/tests -G Ninja -DQJ_BUILD_BENCH=OFF >/dev/null
cmake --build build-wine/tests -j"$jobs" --target qj_tests

export WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and asking for them
# slows the first start.
export WINEDLLOVERRIDES='mscoree,mshtml='
WINEPREFIX=$(mktemp -d /tmp/qj-wine.XXXXXX)
export WINEPREFIX
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap finish EXIT

# Start the server on its own, detached from our descriptors, so that no
# test's pipe stays open in it; then let the first start set up the prefix
# (it prints its messages on stderr, which no test should see).
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

status=0
for arch in "${arches[@]}"; do
  build="build-wine/$arch"
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
    -DQJ_BUILD_TESTS=OFF -DQJ_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target qj

  wrapper="$root/$build/qj-wine"
  # Under load Wine now and then fails to start a program at all ("Application
  # could not be started"); such a start, which ran nothing of qj, is tried
  # again. Standard error is kept aside until the run that counts.
  cat >"$wrapper" <<EOF
#!/bin/sh
err=\$(mktemp)
for try in 1 2 3; do
  wine "$root/$build/qj.exe" "\$@" 2>"\$err"
  status=\$?
  [ \$status -ne 0 ] && grep -q "Application could not be started" "\$err" || break
done
cat "\$err" >&2
rm -f "\$err"
exit \$status
EOF
  chmod +x "$wrapper"
  version=$("$wrapper" --version </dev/null | tr -d '\r')
  echo "== $arch: $version under $(wine --version)"

  bits=0
  [ "$arch" = i686 ] && bits=1
  if ! QJ_TEST_BINARY="$wrapper" QJ_TEST_WINDOWS=1 QJ_TEST_32BIT=$bits \
      QJ_TEST_PROGRAM_NAME=qj.exe \
      build-wine/tests/qj_tests --gtest_filter="$filter" \
      --gtest_brief=1; then
    echo "== $arch: Wine tests FAILED"
    status=1
  fi
done
exit $status
