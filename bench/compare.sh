#!/usr/bin/env bash
# compare.sh - times qj against xxd and od on random data and prints a table.
#
# Usage: bench/compare.sh [build-dir]      (default build dir: build)
#
# Makes QJ_BENCH_MB MiB of random bytes (default 256) in a temporary
# directory, and a slice of at most 64 MiB for the slower peers; the mixed
# record row reads as many MiB of records made by qj_make_records, built
# beside qj. Each command
# runs QJ_BENCH_RUNS times (default 5; 3 for the peers and for any command
# that takes over 1.5 s) after one warm-up run, with its output thrown away,
# and the median time is shown. MB/s counts binary bytes (those dumped, or
# those written back from text), so that a dump and its write direction
# compare alike; the ratio is qj's MB/s over that of the peer row above it.
# Uses hyperfine when it is installed, otherwise its own timing loop.
set -u

build_dir=${1:-build}
qj=$build_dir/qj
if [[ ! -x $qj ]]; then
  echo "compare.sh: no qj binary at $qj (build it, or name the build dir)" >&2
  exit 1
fi
qj=$(cd "$(dirname "$qj")" && pwd)/qj

data_mb=${QJ_BENCH_MB:-256}
if ! [[ $data_mb =~ ^[0-9]+$ ]] || ((data_mb < 1)); then
  echo "compare.sh: QJ_BENCH_MB must be a whole number of MiB, 1 or more" >&2
  exit 1
fi
slice_mb=$((data_mb < 64 ? data_mb : 64))
qj_runs=${QJ_BENCH_RUNS:-5}
peer_runs=$((qj_runs < 3 ? qj_runs : 3))

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qj-compare.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
data=$tmp/data.bin
slice=$tmp/slice.bin

echo "Making $data_mb MiB of random data (slice of $slice_mb MiB)..." >&2
head -c $((data_mb * 1048576)) /dev/urandom >"$data"
head -c $((slice_mb * 1048576)) "$data" >"$slice"

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { if (NR == 0) exit 1;
          if (NR % 2) print v[(NR + 1) / 2];
          else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs the shell command $2 $1 times; prints the median seconds. Returns the
# command's exit status when its first (warm-up) run fails; its standard
# error is kept in $tmp/stderr.
time_command() {
  local runs=$1 command=$2
  local warm_start warm_end
  warm_start=$(date +%s.%N)
  bash -c "$command" >/dev/null 2>"$tmp/stderr" || return $?
  warm_end=$(date +%s.%N)
  # Slow commands get three runs, to keep the whole script to a few minutes.
  if ((runs > 3)) && awk -v s="$warm_start" -v e="$warm_end" \
    'BEGIN { exit !(e - s > 1.5) }'; then
    runs=3
  fi
  if command -v hyperfine >/dev/null 2>&1; then
    local json=$tmp/hyperfine.json
    hyperfine --style none --runs "$runs" --export-json "$json" \
      "$command" >/dev/null 2>&1 || return 1
    sed -n 's/.*"median": *\([0-9.eE+-]*\).*/\1/p' "$json" | head -n 1
    return 0
  fi
  local i start end
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s.%N)
    bash -c "$command" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
  done | median
}

size_of() { wc -c <"$1" | tr -d ' '; }

printf '%-44s %10s %10s %8s\n' "command" "median s" "MB/s" "ratio"
printf '%-44s %10s %10s %8s\n' "-------" "--------" "----" "-----"

last_rate=""  # MB/s of the last peer row, for the ratio of the qj row after it

# row LABEL RUNS BYTES COMMAND [peer]: times COMMAND and prints its line.
# BYTES is the number of binary bytes that the command dumps or writes. A
# peer row remembers its rate; a qj row shows its ratio to the last peer.
row() {
  local label=$1 runs=$2 bytes=$3 command=$4 kind=${5:-qj}
  local seconds status
  seconds=$(time_command "$runs" "$command")
  status=$?
  if [[ $status -ne 0 || -z $seconds ]]; then
    local message
    message=$(head -n 1 "$tmp/stderr" 2>/dev/null)
    printf '%-44s %s\n' "$label" \
      "skipped: exited with status $status${message:+ ($message)}"
    [[ $kind == peer ]] && last_rate=""
    return
  fi
  local rate
  rate=$(awk -v b="$bytes" -v s="$seconds" \
    'BEGIN { if (s > 0) printf "%.1f", b / s / 1e6; else print "inf" }')
  local ratio="-"
  if [[ $kind == peer ]]; then
    last_rate=$rate
  elif [[ -n $last_rate ]]; then
    ratio=$(awk -v a="$rate" -v b="$last_rate" \
      'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }')
  fi
  printf '%-44s %10.3f %10s %8s\n' "$label" "$seconds" "$rate" "$ratio"
}

data_bytes=$(size_of "$data")
slice_bytes=$(size_of "$slice")
q() { printf '%q' "$1"; }

# Hex dump with offsets and characters.
row "xxd SLICE" "$peer_runs" "$slice_bytes" \
  "xxd $(q "$slice") >/dev/null" peer
row "qj FILE" "$qj_runs" "$data_bytes" "$(q "$qj") $(q "$data") >/dev/null"

# Hex only.
row "xxd -p SLICE" "$peer_runs" "$slice_bytes" \
  "xxd -p $(q "$slice") >/dev/null" peer
row "qj -x -o FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -x -o $(q "$data") >/dev/null"

# Hex text back to binary.
xxd -p "$slice" >"$tmp/slice.xxd"
row "xxd -r -p < SLICE.xxd" "$peer_runs" "$slice_bytes" \
  "xxd -r -p $(q "$tmp/slice.xxd") >/dev/null" peer
rm -f "$tmp/slice.xxd"
if "$qj" -x -o "$data" >"$tmp/data.hex"; then
  row "qj -w < FILE.hex" "$qj_runs" "$data_bytes" \
    "$(q "$qj") -w <$(q "$tmp/data.hex") >/dev/null"
else
  printf '%-44s %s\n' "qj -w < FILE.hex" "skipped: qj -x -o failed"
fi
rm -f "$tmp/data.hex"

# The default dump (offsets and characters) back to binary: the reader skips
# the columns, and should take at most twice the time of the bare text.
xxd "$slice" >"$tmp/slice.xxd"
row "xxd -r < SLICE.xxd" "$peer_runs" "$slice_bytes" \
  "xxd -r $(q "$tmp/slice.xxd") >/dev/null" peer
rm -f "$tmp/slice.xxd"
if "$qj" "$data" >"$tmp/data.txt"; then
  row "qj -w < FILE.txt (default dump)" "$qj_runs" "$data_bytes" \
    "$(q "$qj") -w <$(q "$tmp/data.txt") >/dev/null"
else
  printf '%-44s %s\n' "qj -w < FILE.txt (default dump)" "skipped: qj failed"
fi
rm -f "$tmp/data.txt"

# Records of eight hex words.
row "od -An -v -tx2 SLICE" "$peer_runs" "$slice_bytes" \
  "od -An -v -tx2 $(q "$slice") >/dev/null" peer
row "qj -r8W FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -r8W $(q "$data") >/dev/null"

# Records of signed words, floats and a double.
row "od -An -v -td2 SLICE" "$peer_runs" "$slice_bytes" \
  "od -An -v -td2 $(q "$slice") >/dev/null" peer
# Random floats printed without an exponent outgrow their line (qj then
# stops with status 3), so these records come from qj_make_records: the same
# size as the random data, with floats and doubles of moderate size.
records=$tmp/records.bin
make_records=$build_dir/qj_make_records
if [[ -x $make_records ]] && "$make_records" "$data_mb" >"$records"; then
  row "qj -r'4-w;2f;d' RECORDS" "$qj_runs" "$(size_of "$records")" \
    "$(q "$qj") '-r4-w;2f;d' $(q "$records") >/dev/null"
else
  printf '%-44s %s\n' "qj -r'4-w;2f;d' RECORDS" \
    "skipped: no $make_records"
fi
rm -f "$records"
# The random records themselves, with exponents:
row "qj -r'4-w;2f:e;d:e' FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") '-r4-w;2f:e;d:e' $(q "$data") >/dev/null"

# Records of eight 32-bit and eight 64-bit unsigned decimals, and of eight
# half floats. MB/s counts bytes, so -r8q, with twice the bytes a value and
# about twice the digits, stands beside -r8l as an equal.
row "od -An -v -tu4 SLICE" "$peer_runs" "$slice_bytes" \
  "od -An -v -tu4 $(q "$slice") >/dev/null" peer
row "qj -r8l FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -r8l $(q "$data") >/dev/null"
row "od -An -v -tu8 SLICE" "$peer_runs" "$slice_bytes" \
  "od -An -v -tu8 $(q "$slice") >/dev/null" peer
row "qj -r8q FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -r8q $(q "$data") >/dev/null"
last_rate=""
row "qj -r8h FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -r8h $(q "$data") >/dev/null"

# Record text back to binary (no peer).
last_rate=""
if "$qj" -r8W "$data" >"$tmp/data.r8W" 2>/dev/null; then
  row "qj -w -r8W < FILE.r8W" "$qj_runs" "$data_bytes" \
    "$(q "$qj") -w -r8W <$(q "$tmp/data.r8W") >/dev/null"
else
  printf '%-44s %s\n' "qj -w -r8W < FILE.r8W" "skipped: qj -r8W failed"
fi
rm -f "$tmp/data.r8W"
# The moderate-float records of qj_make_records, written back from their dump.
if [[ -x $make_records ]] && "$make_records" "$data_mb" >"$records" &&
  "$qj" '-r4-w;2f;d' "$records" >"$tmp/records.txt" 2>/dev/null; then
  row "qj -w -r'4-w;2f;d' < RECORDS.txt" "$qj_runs" "$(size_of "$records")" \
    "$(q "$qj") -w '-r4-w;2f;d' <$(q "$tmp/records.txt") >/dev/null"
else
  printf '%-44s %s\n' "qj -w -r'4-w;2f;d' < RECORDS.txt" \
    "skipped: no records dump"
fi
rm -f "$records" "$tmp/records.txt"
for format in 8q 8h; do
  if "$qj" -r$format "$data" >"$tmp/data.r$format" 2>/dev/null; then
    row "qj -w -r$format < FILE.r$format" "$qj_runs" "$data_bytes" \
      "$(q "$qj") -w -r$format <$(q "$tmp/data.r$format") >/dev/null"
  else
    printf '%-44s %s\n' "qj -w -r$format < FILE.r$format" \
      "skipped: qj -r$format failed"
  fi
  rm -f "$tmp/data.r$format"
done

# In-place write-back of formatted hex text (no peer): two texts of the
# slice, each changing every tenth line of values, written in turn, so that
# every write changes a tenth of the binary. This is the row the undo
# journal costs on.
last_rate=""
mkdir "$tmp/in_place"
cp "$slice" "$tmp/in_place/target"
if (cd "$tmp/in_place" && "$qj" -f target); then
  sed '3~10c\
00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff ' \
    "$tmp/in_place/target.qjt" >"$tmp/in_place/a.qjt"
  sed '3~10c\
ff ee dd cc bb aa 99 88 77 66 55 44 33 22 11 00 ' \
    "$tmp/in_place/target.qjt" >"$tmp/in_place/b.qjt"
  rm -f "$tmp/in_place/target.qjt"
  row "qj -w -f SLICE.qjt (a tenth changed)" "$qj_runs" \
    "$((2 * slice_bytes))" \
    "cd $(q "$tmp/in_place") && $(q "$qj") -w -f a.qjt && $(q "$qj") -w -f b.qjt"
else
  printf '%-44s %s\n' "qj -w -f SLICE.qjt (a tenth changed)" \
    "skipped: qj -f failed"
fi
rm -rf "$tmp/in_place"
