#!/usr/bin/env bash
# tests/wine/run.sh - builds qj.exe with MinGW-w64 and runs the command-line
# tests against it under Wine.
#
#   tests/wine/run.sh [i686] [x86_64]     (default: both)
#
# Needs cmake, ninja, g++ and GoogleTest for the (Linux) test program,
# g++-mingw-w64-i686 / g++-mingw-w64-x86-64 and wine (wine64 for x86_64,
# wine32 for i686). The test program runs each case through a small script
# that starts qj.exe under Wine (QJ_TEST_BINARY) and expects Windows line
# ends in text output (QJ_TEST_WINDOWS). Builds go to build-wine/; the Wine
# prefix is a fresh temporary one, removed at the end. Exits non-zero when
# any test fails.
#
# The 64-bit qj.exe runs through Wine's 64-bit loader directly, never
# through the `wine` wrapper, which goes through the 32-bit loader once
# wine32 is installed. Some machines cannot execute 32-bit programs at all:
# there the i686 qj.exe is still built (so it keeps compiling) but its
# suite is not run, and a line says so. QJ_WINE_32BIT=no takes that path
# on a machine that could run them.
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
filter+=':Find.*:Compare.*:NamedFields.*:NamedExport.*:DataSafety.*:Threads.*'
filter+=':InPlaceRecords.*:CountFields.*:InPlaceHex.*:ChangeLines.*'
filter+=':LineTextBound.*:FormatRoom.*:InPlaceHexLayouts.*'
# QJ_WINE_FILTER runs other suites instead (a GoogleTest filter).
filter=${QJ_WINE_FILTER:-$filter}

cmake -S . -B build-wine/tests -G Ninja -DQJ_BUILD_BENCH=OFF >/dev/null
cmake --build build-wine/tests -j"$jobs" --target qj_tests

# Whether this machine executes 32-bit x86 programs: a 96-byte static
# i386 program that only exits with status 42 (no loader, no library).
runs_32bit() {
  [ "${QJ_WINE_32BIT:-}" = no ] && return 1
  local probe status=0
  mkdir -p build-wine
  probe=$(mktemp build-wine/probe32.XXXXXX)
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'\
'\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'\
'\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00'\
'\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08'\
'\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00'\
'\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' \
    >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null || status=$?
  rm -f "$probe"
  [ "$status" -eq 42 ]
}

# Wine's 64-bit loader: Debian keeps it beside the 32-bit one.
wine64_loader=${QJ_WINE64:-/usr/lib/wine/wine64}
[ -x "$wine64_loader" ] || wine64_loader=$(command -v wine64 || true)
if [ -z "$wine64_loader" ]; then
  echo "tests/wine/run.sh: Wine's 64-bit loader is missing (apt-get install wine64)" >&2
  exit 1
fi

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
WINELOADER="$wine64_loader" "$wine64_loader" cmd /c exit \
  </dev/null >/dev/null 2>&1 || true

status=0
for arch in "${arches[@]}"; do
  build="build-wine/$arch"
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
    -DQJ_BUILD_TESTS=OFF -DQJ_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target qj

  if [ "$arch" = i686 ]; then
    if ! runs_32bit; then
      echo "== i686: qj.exe built; this machine cannot run 32-bit programs, so the i686 suite is not run"
      continue
    fi
    loader=(wine)
  else
    loader=(env WINELOADER="$wine64_loader" "$wine64_loader")
  fi

  wrapper="$root/$build/qj-wine"
  # Under load Wine now and then fails to start a program at all: it says
  # "Application could not be started", or (about one start in a few
  # thousand, seen with the 64-bit loader while many runs come and go) it
  # ends with status 1 and says nothing, which qj never does (each of its
  # errors has a message). Such a start, which ran nothing of qj, is tried
  # again, and counted in retried.log, which the suite's end reports.
  # Standard error is kept aside until the run that counts.
  retried="$root/$build/retried.log"
  rm -f "$retried"
  cat >"$wrapper" <<EOF
#!/bin/sh
err=\$(mktemp)
for try in 1 2 3; do
  ${loader[*]} "$root/$build/qj.exe" "\$@" 2>"\$err"
  status=\$?
  if [ \$status -ne 0 ] && grep -q "Application could not be started" "\$err"; then :
  elif [ \$status -eq 1 ] && [ ! -s "\$err" ]; then :
  else break
  fi
  echo "status \$status: qj \$*" >>"$retried"
done
cat "\$err" >&2
rm -f "\$err"
exit \$status
EOF
  chmod +x "$wrapper"
  version=$("$wrapper" --version </dev/null | tr -d '\r')
  echo "== $arch: $version under $("$wine64_loader" --version) (${loader[*]})"

  bits=0
  [ "$arch" = i686 ] && bits=1
  if ! QJ_TEST_BINARY="$wrapper" QJ_TEST_WINDOWS=1 QJ_TEST_32BIT=$bits \
      QJ_TEST_PROGRAM_NAME=qj.exe \
      build-wine/tests/qj_tests --gtest_filter="$filter" \
      --gtest_brief=1; then
    echo "== $arch: Wine tests FAILED"
    status=1
  fi
  if [ -s "$retried" ]; then
    echo "== $arch: $(wc -l <"$retried") starts of qj.exe that Wine failed were tried again:"
    sed 's/^/   /' "$retried"
  fi
done
exit $status
