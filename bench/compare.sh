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
# compare alike; the ratio is qj's MB/s over that of the best of the peer
# rows above it. The record rows have Perl unpack and Python struct loops
# for peers too, run on a slice of at most 16 MiB (they are slow); the
# start-up rows time 1000 runs on a 16-byte file, and one run on 1000 such
# files, and show runs (or files) a second.
# The float, mixed and export rows are also run with --threads=1, and on
# four cores (taskset -c 0-3) into /dev/null and through cat, beside the
# ceiling of that pipe for their text (the text itself through cat).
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

last_rate=""  # best MB/s of the peer rows just above, for the qj rows after
last_kind=qj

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
    if [[ $kind == peer && $last_kind != peer ]]; then
      last_rate=""
      last_kind=peer
    fi
    return
  fi
  local rate
  rate=$(awk -v b="$bytes" -v s="$seconds" \
    'BEGIN { if (s > 0) printf "%.1f", b / s / 1e6; else print "inf" }')
  local ratio="-"
  if [[ $kind == peer ]]; then
    # A peer row after a qj row starts a new group of peers.
    if [[ $last_kind != peer || -z $last_rate ]] ||
      awk -v a="$rate" -v b="$last_rate" 'BEGIN { exit !(a > b) }'; then
      last_rate=$rate
    fi
    last_kind=peer
  elif [[ -n $last_rate ]]; then
    ratio=$(awk -v a="$rate" -v b="$last_rate" \
      'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }')
  fi
  [[ $kind == peer ]] || last_kind=qj
  printf '%-44s %10.3f %10s %8s\n' "$label" "$seconds" "$rate" "$ratio"
}

data_bytes=$(size_of "$data")
slice_bytes=$(size_of "$slice")
q() { printf '%q' "$1"; }

# threaded_rows LABEL BYTES ARGS FILE: qj ARGS FILE on one thread, then on
# four cores (taskset -c 0-3) into /dev/null and through a pipe, and the
# pipe's ceiling for that text (the text itself, made once into a file, cat
# through a pipe). ARGS is quoted already.
threaded_rows() {
  local label=$1 bytes=$2 args=$3 file=$4
  row "$label --threads=1" "$qj_runs" "$bytes" \
    "$(q "$qj") --threads=1 $args $(q "$file") >/dev/null"
  command -v taskset >/dev/null 2>&1 || return 0
  row "$label, 4 cores" "$qj_runs" "$bytes" \
    "taskset -c 0-3 $(q "$qj") $args $(q "$file") >/dev/null"
  row "$label | cat, 4 cores" "$qj_runs" "$bytes" \
    "taskset -c 0-3 $(q "$qj") $args $(q "$file") | cat >/dev/null"
  if bash -c "$(q "$qj") $args $(q "$file")" >"$tmp/text.txt"; then
    row "  pipe ceiling: cat TEXT | cat" "$qj_runs" "$bytes" \
      "cat $(q "$tmp/text.txt") | cat >/dev/null"
  fi
  rm -f "$tmp/text.txt"
}

# Hex dump with offsets and characters.
row "xxd SLICE" "$peer_runs" "$slice_bytes" \
  "xxd $(q "$slice") >/dev/null" peer
row "qj FILE" "$qj_runs" "$data_bytes" "$(q "$qj") $(q "$data") >/dev/null"
# The same on one thread, from a pipe, and into a pipe (whose pace the
# output then follows).
row "qj --threads=1 FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") --threads=1 $(q "$data") >/dev/null"
row "cat FILE | qj" "$qj_runs" "$data_bytes" \
  "cat $(q "$data") | $(q "$qj") >/dev/null"
row "qj FILE | cat" "$qj_runs" "$data_bytes" \
  "$(q "$qj") $(q "$data") | cat >/dev/null"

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
  row "cat FILE.hex | qj -w" "$qj_runs" "$data_bytes" \
    "cat $(q "$tmp/data.hex") | $(q "$qj") -w >/dev/null"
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
row "cat FILE | qj -r8W" "$qj_runs" "$data_bytes" \
  "cat $(q "$data") | $(q "$qj") -r8W >/dev/null"

# Records of signed words, floats and a double.
row "od -An -v -td2 SLICE" "$peer_runs" "$slice_bytes" \
  "od -An -v -td2 $(q "$slice") >/dev/null" peer
# Random floats printed without an exponent outgrow their field (the line
# widens, hundreds of digits long), which measures something else, so these
# records come from qj_make_records: the same size as the random data, with
# floats and doubles of moderate size.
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
  row "cat FILE.r8W | qj -w -r8W" "$qj_runs" "$data_bytes" \
    "cat $(q "$tmp/data.r8W") | $(q "$qj") -w -r8W >/dev/null"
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

# In-place write-back against a plain write of the same text into a new
# file, on tmpfs (/dev/shm) where it is there, so that the journal's syncs
# cost next to nothing: a binary of the slice's size, its formatted dump as
# hex text, as records of eight hex words and as the mixed records, with
# every tenth line of values changed (a.qjt: hex digits turned, decimals
# moved by one), and the dump itself (b.qjt);
# each timed command writes a.qjt and then b.qjt, so that every write
# changes a tenth of the binary. The plain rows write the body of a.qjt
# (the text after the header and its empty line) twice into a new file in
# the same folder. The ratio column of an in-place row is its rate over the
# plain write's: 1.0x would cost no more than a plain write.
place_root=$tmp
[[ -d /dev/shm && -w /dev/shm ]] && place_root=/dev/shm
place=$(mktemp -d "$place_root/qj-compare-place.XXXXXX")
# in_place_rows LABEL BINARY [FORMAT]: the plain and the in-place row.
in_place_rows() {
  local label=$1 binary=$2 format=${3:-} option=() hex=1
  [[ -n $format ]] && option=("-r$format")
  [[ $format == *W* || -z $format ]] || hex=0
  cp "$binary" "$place/target"
  if ! (cd "$place" && "$qj" -f "${option[@]}" target) ||
    ! awk -v hex="$hex" 'NR > 2 && NR % 10 == 3 && NF > 0 {
             for (i = 1; i <= NF; ++i) {
               v = $i
               if (hex && v ~ /^[0-9a-f]+$/) $i = substr(v, 2) substr(v, 1, 1)
               else if (v ~ /^-?[0-9]+$/) $i = (v > 0 ? v - 1 : v + 1)
             }
           } { print }' "$place/target.qjt" >"$place/a.qjt"; then
    printf '%-44s %s\n' "qj -w -f $label.qjt" "skipped: qj -f failed"
    return
  fi
  mv "$place/target.qjt" "$place/b.qjt"
  tail -n +3 "$place/a.qjt" >"$place/body.txt"
  last_rate=""
  row "qj -w ${option[*]:+${option[*]} }< BODY > NEW ($label)" "$qj_runs" \
    "$((2 * $(size_of "$binary")))" \
    "cd $(q "$place") && $(q "$qj") -w ${option[*]:+$(q "${option[0]}")} <body.txt >new.bin && $(q "$qj") -w ${option[*]:+$(q "${option[0]}")} <body.txt >new.bin" \
    peer
  row "qj -w -f $label.qjt, a tenth changed" "$qj_runs" \
    "$((2 * $(size_of "$binary")))" \
    "cd $(q "$place") && $(q "$qj") -w -f a.qjt && $(q "$qj") -w -f b.qjt"
  rm -f "$place"/*
}
in_place_rows SLICE "$slice"
in_place_rows SLICE8W "$slice" 8W
if [[ -x $make_records ]] && "$make_records" "$slice_mb" >"$records"; then
  in_place_rows RECORDS "$records" "4-w;2f;d"
fi
rm -f "$records"
rm -rf "$place"

# The second round of record rows: each with od where od has a like form,
# and a Perl unpack and a Python struct loop printing the same fields, on
# a slice of at most 16 MiB.
script_mb=$((data_mb < 16 ? data_mb : 16))
script_slice=$tmp/script_slice.bin
head -c $((script_mb * 1048576)) "$data" >"$script_slice"
script_bytes=$(size_of "$script_slice")
have_perl=0; command -v perl >/dev/null 2>&1 && have_perl=1
have_python=0; command -v python3 >/dev/null 2>&1 && have_python=1

# perl_row LABEL RECORD_BYTES UNPACK PRINTF FILE: a Perl loop over records.
perl_row() {
  ((have_perl)) || return 0
  row "$1" "$peer_runs" "$(size_of "$5")" \
    "perl -e 'open my \$f, \"<:raw\", \$ARGV[0] or die; local \$/ = \\$2;
      while (<\$f>) { last if length(\$_) < $2;
        printf \"$4\\n\", unpack(\"$3\", \$_) }' $(q "$5")" peer
}

# python_row LABEL FORMAT PRINTF FILE: a Python struct loop over records.
python_row() {
  ((have_python)) || return 0
  row "$1" "$peer_runs" "$(size_of "$4")" \
    "python3 -c 'import struct, sys
s = struct.Struct(\"$2\"); d = open(sys.argv[1], \"rb\").read()
w = sys.stdout.write
for t in s.iter_unpack(d[:len(d) // s.size * s.size]): w(\"$3\\n\" % t)
' $(q "$4")" peer
}

# Eight hex words.
row "od -An -v -tx2 SLICE" "$peer_runs" "$slice_bytes" \
  "od -An -v -tx2 $(q "$slice") >/dev/null" peer
perl_row "perl unpack v8 SMALL" 16 "v8" \
  "%04x %04x %04x %04x %04x %04x %04x %04x" "$script_slice"
python_row "python struct <8H SMALL" "<8H" \
  "%04x %04x %04x %04x %04x %04x %04x %04x" "$script_slice"
row "qj -r8W FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -r8W $(q "$data") >/dev/null"
row "qj -r8W FILE | cat" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -r8W $(q "$data") | cat >/dev/null"
threaded_rows "qj -r8W FILE" "$data_bytes" "-r8W" "$data"

# One 32-bit unsigned decimal a line.
row "od -An -v -tu4 -w4 SLICE" "$peer_runs" "$slice_bytes" \
  "od -An -v -tu4 -w4 $(q "$slice") >/dev/null" peer
perl_row "perl unpack V SMALL" 4 "V" "%10u" "$script_slice"
python_row "python struct <I SMALL" "<I" "%10u" "$script_slice"
row "qj -rl FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -rl $(q "$data") >/dev/null"

# One double a line with an exponent.
row "od -An -v -tf8 -w8 SMALL" "$peer_runs" "$script_bytes" \
  "od -An -v -tf8 -w8 $(q "$script_slice") >/dev/null" peer
perl_row "perl unpack d SMALL" 8 "d" "%14.3e" "$script_slice"
python_row "python struct <d SMALL" "<d" "%14.3e" "$script_slice"
row "qj -rd:e FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -rd:e $(q "$data") >/dev/null"
threaded_rows "qj -rd:e FILE" "$data_bytes" "-rd:e" "$data"

# One float a line without an exponent, of moderate size (random floats
# outgrow their field).
floats=$tmp/floats.bin
if [[ -x $make_records ]] && "$make_records" "$data_mb" floats >"$floats" &&
  head -c $((script_mb * 1048576)) "$floats" >"$tmp/floats_small.bin"; then
  row "od -An -v -tf4 -w4 FLOATS_SMALL" "$peer_runs" \
    "$(size_of "$tmp/floats_small.bin")" \
    "od -An -v -tf4 -w4 $(q "$tmp/floats_small.bin") >/dev/null" peer
  perl_row "perl unpack f FLOATS_SMALL" 4 "f" "%11.3f" "$tmp/floats_small.bin"
  python_row "python struct <f FLOATS_SMALL" "<f" "%11.3f" \
    "$tmp/floats_small.bin"
  row "qj -rf FLOATS" "$qj_runs" "$(size_of "$floats")" \
    "$(q "$qj") -rf $(q "$floats") >/dev/null"
  threaded_rows "qj -rf FLOATS" "$(size_of "$floats")" "-rf" "$floats"
else
  printf '%-44s %s\n' "qj -rf FLOATS" "skipped: no $make_records"
fi
rm -f "$floats" "$tmp/floats_small.bin"

# Signed words, floats and a double, of moderate size.
if [[ -x $make_records ]] && "$make_records" "$data_mb" >"$records" &&
  head -c $((script_mb * 1048576 / 24 * 24)) "$records" \
    >"$tmp/records_small.bin"; then
  row "od -An -v -td2 RECORDS_SMALL" "$peer_runs" \
    "$(size_of "$tmp/records_small.bin")" \
    "od -An -v -td2 $(q "$tmp/records_small.bin") >/dev/null" peer
  perl_row "perl unpack s4f2d RECORDS_SMALL" 24 "s<4f<2d<" \
    "%6d %6d %6d %6d %11.3f %11.3f %14.3f" "$tmp/records_small.bin"
  python_row "python struct <4h2fd RECORDS_SMALL" "<4h2fd" \
    "%6d %6d %6d %6d %11.3f %11.3f %14.3f" "$tmp/records_small.bin"
  row "qj -r'4-w;2f;d' RECORDS" "$qj_runs" "$(size_of "$records")" \
    "$(q "$qj") '-r4-w;2f;d' $(q "$records") >/dev/null"
  # The same records as JSON Lines and as CSV, against the same peers.
  row "qj --json -r'4-w;2f;d' RECORDS" "$qj_runs" "$(size_of "$records")" \
    "$(q "$qj") --json '-r4-w;2f;d' $(q "$records") >/dev/null"
  row "qj --csv -r'4-w;2f;d' RECORDS" "$qj_runs" "$(size_of "$records")" \
    "$(q "$qj") --csv '-r4-w;2f;d' $(q "$records") >/dev/null"
  # On one thread, and on four cores.
  threaded_rows "qj -r'4-w;2f;d' RECORDS" "$(size_of "$records")" \
    "'-r4-w;2f;d'" "$records"
  threaded_rows "qj --json -r'4-w;2f;d' RECORDS" "$(size_of "$records")" \
    "--json '-r4-w;2f;d'" "$records"
  threaded_rows "qj --csv -r'4-w;2f;d' RECORDS" "$(size_of "$records")" \
    "--csv '-r4-w;2f;d'" "$records"
  # Its own dump written back, with a Python struct.pack loop over the
  # same text of the small slice.
  if "$qj" '-r4-w;2f;d' "$records" >"$tmp/records.txt" &&
    "$qj" '-r4-w;2f;d' "$tmp/records_small.bin" >"$tmp/records_small.txt"
  then
    if ((have_python)); then
      row "python struct.pack <4h2fd < RECORDS_SMALL.txt" "$peer_runs" \
        "$(size_of "$tmp/records_small.bin")" \
        "python3 -c 'import struct, sys
p = struct.Struct(\"<4h2fd\").pack; w = sys.stdout.buffer.write
for line in sys.stdin.buffer:
  f = line.split(); w(p(*[int(x) for x in f[:4]], *[float(x) for x in f[4:]]))
' <$(q "$tmp/records_small.txt")" peer
    fi
    row "qj -w -r'4-w;2f;d' < RECORDS.txt" "$qj_runs" \
      "$(size_of "$records")" \
      "$(q "$qj") -w '-r4-w;2f;d' <$(q "$tmp/records.txt") >/dev/null"
  fi
  rm -f "$tmp/records.txt" "$tmp/records_small.txt"
else
  printf '%-44s %s\n' "qj -r'4-w;2f;d' RECORDS" "skipped: no $make_records"
fi
rm -f "$records" "$tmp/records_small.bin"

# Length-prefixed strings on random bytes: nearly every record mismatches.
row "od -An -v -c SLICE" "$peer_runs" "$slice_bytes" \
  "od -An -v -c $(q "$slice") >/dev/null" peer
row "qj -r8p FILE" "$qj_runs" "$data_bytes" \
  "$(q "$qj") -r8p $(q "$data") >/dev/null"

# The eight hex words written back, with a Python struct.pack loop over the
# same text.
if "$qj" -r8W "$script_slice" >"$tmp/small.r8W" 2>/dev/null &&
  "$qj" -r8W "$data" >"$tmp/data.r8W" 2>/dev/null; then
  if ((have_python)); then
    row "python struct.pack <8H < SMALL.r8W" "$peer_runs" "$script_bytes" \
      "python3 -c 'import struct, sys
p = struct.Struct(\"<8H\").pack; w = sys.stdout.buffer.write
for line in sys.stdin.buffer: w(p(*[int(x, 16) for x in line.split()]))
' <$(q "$tmp/small.r8W")" peer
  fi
  row "qj -w -r8W < FILE.r8W" "$qj_runs" "$data_bytes" \
    "$(q "$qj") -w -r8W <$(q "$tmp/data.r8W") >/dev/null"
fi
rm -f "$tmp/small.r8W" "$tmp/data.r8W" "$script_slice"

# qj --find on the whole file: reading it (cat) and grep with the same
# bytes are the peers. Random data holds none of these patterns, so each
# command ends with the status of nothing found (5 for qj, 1 for grep),
# which counts as done here.
row "cat FILE" "$qj_runs" "$data_bytes" "cat $(q "$data") >/dev/null" peer
row "grep -obUaP BYTES FILE" "$peer_runs" "$data_bytes" \
  "LC_ALL=C grep -obUaP '\\x49\\x48\\x44\\x52\\x0d\\x0a' $(q "$data") \
     >/dev/null || [ \$? -eq 1 ]" peer
# find_row PATTERN [OPTION...]: qj --find on the whole file.
find_row() {
  local args="" a
  for a in "$@"; do args+=" $(q "$a")"; done
  row "qj --find $* FILE" "$qj_runs" "$data_bytes" \
    "$(q "$qj") --find$args $(q "$data") >/dev/null || [ \$? -eq 5 ]"
}
find_row '"IHDR" 0d 0a'
find_row '4d 5a ?? ?? 50 45'
find_row 'l=305419896'
find_row '"ihdr" 0d 0a' --find-ignore-case
find_row '"IHDR" 0d 0a' -x

# Two files compared (qj --compare): a copy of the data, where the whole
# file is equal, and one with 1% of its bytes changed at random places,
# listed a run a line. Both listings go through a pipe: cmp finds out that
# its output is /dev/null and then stops at the first difference. MB/s
# counts the bytes of one file.
last_rate=""
cp "$data" "$tmp/same.bin"
row "cmp FILE COPY" "$peer_runs" "$data_bytes" \
  "cmp $(q "$data") $(q "$tmp/same.bin")" peer
row "qj --compare FILE COPY" "$qj_runs" "$data_bytes" \
  "$(q "$qj") --compare $(q "$data") $(q "$tmp/same.bin")"
rm -f "$tmp/same.bin"
if ((have_python)) && python3 -c 'import random, sys
d = bytearray(open(sys.argv[1], "rb").read()); r = random.Random(28)
for _ in range(len(d) // 100): d[r.randrange(len(d))] ^= 0x5a
open(sys.argv[2], "wb").write(d)' "$data" "$tmp/changed.bin"; then
  last_rate=""
  row "cmp -l FILE CHANGED (1%) | cat" "$peer_runs" "$data_bytes" \
    "cmp -l $(q "$data") $(q "$tmp/changed.bin") | cat" peer
  row "qj --compare FILE CHANGED (1%) | cat" "$qj_runs" "$data_bytes" \
    "$(q "$qj") --compare $(q "$data") $(q "$tmp/changed.bin") | cat"
  row "qj --compare -r8W FILE CHANGED (1%) | cat" "$qj_runs" "$data_bytes" \
    "$(q "$qj") --compare -r8W $(q "$data") $(q "$tmp/changed.bin") | cat"
else
  printf '%-44s %s\n' "qj --compare FILE CHANGED (1%)" "skipped: no python3"
fi
rm -f "$tmp/changed.bin"

# Start-up: 1000 runs on a 16-byte file, and one run on 1000 of them. The
# rate column shows runs (or files) a second.
head -c 16 "$data" >"$tmp/small16"
mkdir "$tmp/many"
for ((i = 0; i < 1000; ++i)); do cp "$tmp/small16" "$tmp/many/f$i"; done
startup_row() {
  local label=$1 kind=$2 command=$3
  row "$label" 3 1000000000 "$command" "$kind"
}
startup_row "xxd SMALL16, 1000 runs (runs/s)" peer \
  "for i in {1..1000}; do xxd $(q "$tmp/small16"); done"
startup_row "qj SMALL16, 1000 runs (runs/s)" qj \
  "for i in {1..1000}; do $(q "$qj") $(q "$tmp/small16"); done"
startup_row "od 1000 FILES of 16 bytes (files/s)" peer \
  "od $(q "$tmp/many")/f* >/dev/null"
startup_row "qj 1000 FILES of 16 bytes (files/s)" qj \
  "$(q "$qj") $(q "$tmp/many")/f* >/dev/null"
rm -rf "$tmp/many" "$tmp/small16"

