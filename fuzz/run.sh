#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ (clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for the given seconds
# (default 45), side by side, up to one per processor. Each starts from its
# seed corpus in fuzz/corpus/<target>/, which is copied and never changed;
# what a run finds goes to build-fuzz/artifacts/<target>/ and its log to
# build-fuzz/logs/<target>.log. Fails when any target reports a crash, a
# leak, undefined behaviour, a timeout or running out of memory.
#
#   fuzz/run.sh [seconds] [target...]
#
# QJ_FUZZ_BUILD names another build folder (say, to build anew while a long
# run goes on in build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QJ_FUZZ_BUILD:-build-fuzz}

seconds=${1:-45}
shift || true
all_targets=(format_parser command_line record_dump record_writer round_trip
             formatted_file hex_dump in_place record_export window_scan
             record_line value_text compare find float_shortest
             undo_journal layout_parse layout_dump)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# The longest input each target is given.
max_len() {
  case $1 in
    format_parser) echo 256 ;;
    command_line) echo 1024 ;;
    hex_dump) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQJ_FUZZ=ON -DQJ_BUILD_TESTS=OFF \
  -DQJ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1

run_target() {
  local target=$1
  local work=$build/corpus/$target
  local artifacts=$build/artifacts/$target
  mkdir -p "$work" "$artifacts" "$build/logs"
  cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
  # A target may have a dictionary of words beside its source.
  local dict=()
  [ -f fuzz/"$target".dict ] && dict=(-dict=fuzz/"$target".dict)
  # The program's own messages and output are closed off (-close_fd_mask);
  # the sanitizers' reports still reach the log.
  "$build/${target}_fuzz" "${dict[@]}" -max_total_time="$seconds" -timeout=5 \
    -rss_limit_mb=2048 -max_len="$(max_len "$target")" -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" \
    >"$build/logs/$target.log" 2>&1
}

jobs=$(nproc)
pids=()
names=()
failed=0
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_target "$target" &
  pids+=($!)
  names+=("$target")
done

# A run that ended with a status but said nothing (no report, no input
# kept) is run once more, alone, and that run counts: seen on a loaded
# two-core machine after a clean "Done", and never reproduced.
said_nothing() {
  local target=$1
  ! grep -qE 'ERROR|SUMMARY|runtime error|Test unit written|deadly' \
    "$build/logs/$target.log" &&
    [ -z "$(ls -A "$build/artifacts/$target" 2>/dev/null)" ]
}

for i in "${!pids[@]}"; do
  target=${names[$i]}
  log=$build/logs/$target.log
  rc=0
  wait "${pids[$i]}" || rc=$?
  if [ "$rc" -ne 0 ] && said_nothing "$target"; then
    echo "$target: exited with status $rc and said nothing; running it again"
    cp "$log" "$log.first"
    rc=0
    run_target "$target" || rc=$?
  fi
  if [ "$rc" -eq 0 ]; then
    status=ok
  else
    status="FAILED (status $rc)"
    failed=1
  fi
  stats=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "$target: $status, ${runs:-?} runs; $stats"
  if [ "$rc" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20
  fi
done
exit "$failed"
