#!/usr/bin/env bash
# read_input.sh - times qj reading a named file against the same file piped
# through cat, for one or more qj binaries run back to back, and prints the
# median seconds and MB/s of each.
#
# Usage: bench/read_input.sh QJ [QJ...]
#
# QJ_BENCH_MB MiB of random bytes (default 128) and their hex text go in a
# temporary directory (in the page cache once made). Each command runs
# QJ_BENCH_RUNS times (default 7), the binaries taking turns, so that a
# change in the load of a shared machine falls on all of them alike.
set -u
if (($# < 1)); then
  echo "usage: bench/read_input.sh QJ [QJ...]" >&2
  exit 1
fi
data_mb=${QJ_BENCH_MB:-128}
runs=${QJ_BENCH_RUNS:-7}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qj-read.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
head -c $((data_mb * 1048576)) /dev/urandom >"$tmp/data.bin"
"$1" -x -o "$tmp/data.bin" >"$tmp/data.hex" || exit 1
cat "$tmp/data.bin" "$tmp/data.hex" >/dev/null

commands=(
  'QJ D'
  'QJ < D'
  'cat D | QJ'
  'QJ -x -o D'
  'cat D | QJ -x -o'
  'QJ -r8W D'
  'cat D | QJ -r8W'
  'QJ -w < H'
  'cat H | QJ -w'
)

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-24s' "command"
for qj in "$@"; do printf ' %22s' "$(basename "$(dirname "$qj")")"; done
printf '\n'
for command in "${commands[@]}"; do
  declare -A times=()
  for ((i = 0; i < runs; ++i)); do
    for qj in "$@"; do
      line=${command//QJ/$qj}
      line=${line//[ ]D/ $tmp/data.bin}
      line=${line//[ ]H/ $tmp/data.hex}
      start=$(date +%s%N)
      bash -c "$line" >/dev/null
      end=$(date +%s%N)
      times[$qj]+="$(((end - start) / 1000)) "
    done
  done
  printf '%-24s' "$command"
  for qj in "$@"; do
    us=$(tr ' ' '\n' <<<"${times[$qj]}" | grep . | median)
    printf ' %9.3f s %7.0f MB/s' "$(awk -v u="$us" 'BEGIN{print u/1e6}')" \
      "$(awk -v u="$us" -v b=$((data_mb * 1048576)) 'BEGIN{print b/u}')"
  done
  printf '\n'
  unset times
done
