#!/usr/bin/env bash
# inject_test.sh - an in-place write stopped at the Nth call of each system
# call that touches its files leaves its binary either exactly as it was or
# exactly as the text makes it, once the next qj has run, and leaves no
# temporary file.
#
# Usage: tests/inject_test.sh QJ [hex|records] [OTHER_QJ]
#
# strace makes the Nth write, pwrite64, fsync, rename, unlink or openat of
# `qj -w -f` (N from 1 until the write runs through) fail with ENOSPC or
# EIO, or kill qj with SIGKILL or SIGTERM there. A failed write must give a
# non-zero status and either leave the binary as it was with no journal or
# keep the journal for the next qj; after a kill, `qj --recover` (by
# OTHER_QJ when given, another build whose journals must agree) must bring
# back the original or the written binary. Exits 1 on the first wrong file;
# exits 0 with a note when strace is not there.
set -uo pipefail

qj=$(realpath "$1")
mode=${2:-hex}
recoverer=$(realpath "${3:-$1}")
if ! command -v strace > /dev/null; then
  echo "inject test: no strace, skipped"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Three MiB, a tenth of its lines changed in the text.
head -c $((3 << 20)) /dev/urandom > before.bin
cp before.bin t.bin
if [ "$mode" = records ]; then
  "$qj" -f -r8W t.bin
  sed -i '3~10c\
0011 2233 4455 6677 8899 aabb ccdd eeff' t.qjt
else
  "$qj" -f t.bin
  sed -i '3~10c\
00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff ' t.qjt
fi
"$qj" -w -f t.qjt || exit 1
mv t.bin after.bin

state() {
  if cmp -s t.bin before.bin; then echo before
  elif cmp -s t.bin after.bin; then echo after
  else echo wrong; fi
}

# Files other than the binary, its text and the two references.
left_over() {
  ls -A | grep -v -x -e before.bin -e after.bin -e t.bin -e t.qjt -e err
}

runs=0
for how in error=ENOSPC error=EIO signal=KILL signal=TERM; do
  for call in write pwrite64 fsync rename unlink openat; do
    for ((n = 1; n <= 400; ++n)); do
      cp before.bin t.bin
      strace -f -o /dev/null -e trace="$call" -e inject="$call:$how:when=$n" \
        "$qj" -w -f t.qjt 2> err
      status=$?
      runs=$((runs + 1))
      if [ "$status" = 0 ]; then
        # The Nth call never came: the write ran through.
        if [ "$(state)" != after ]; then
          echo "inject test: $call $how $n: status 0 but the binary is $(state)" >&2
          exit 1
        fi
        break
      fi
      # A failed write or a caught signal leaves at most the committed
      # journal; a kill may leave the journal's temporary file too, which
      # the next qj removes.
      if [ "$how" != signal=KILL ]; then
        extra=$(left_over | grep -v -x t.bin.qj-undo)
        if [ -n "$extra" ]; then
          echo "inject test: $call $how $n: left behind: $extra" >&2
          exit 1
        fi
      fi
      if [ -e t.bin.qj-undo ]; then
        "$recoverer" --recover t.bin 2> /dev/null || {
          echo "inject test: $call $how $n: the recovery failed" >&2
          exit 1
        }
      elif [ "$how" = signal=KILL ]; then
        "$recoverer" --recover t.bin 2> /dev/null
      fi
      got=$(state)
      if [ "$got" = wrong ] || { [ "${how%%=*}" = error ] && [ "$got" = after ] &&
           [ "$call" != unlink ]; }; then
        echo "inject test: $call $how $n: the binary is $got" >&2
        cat err >&2
        exit 1
      fi
      extra=$(left_over)
      if [ -n "$extra" ]; then
        echo "inject test: $call $how $n: left behind: $extra" >&2
        exit 1
      fi
    done
  done
done
echo "inject test ($mode): $runs runs, every binary as it was or as written"
