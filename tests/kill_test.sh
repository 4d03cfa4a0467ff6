#!/usr/bin/env bash
# kill_test.sh - an in-place write killed at random moments leaves its binary
# either exactly as it was or exactly as the text makes it, once the next qj
# has run.
#
# Usage: tests/kill_test.sh QJ [RUNS] [SEED] [hex|records]
#
# A 64 MiB binary is dumped as formatted hex text (or as records of eight
# hex words), a tenth of its values are
# changed in the text, and `qj -w -f` is started on a fresh copy of the
# binary RUNS times (default 200) and killed with SIGKILL after a delay drawn
# from a seeded schedule, somewhere between its start and a little past the
# time a whole write takes. After each kill, odd runs run `qj --recover` (one
# with a journal killed at a random moment first, then run again) and even
# runs the write again; the binary must then equal the original or the
# written one (after a rerun of the write, the written one), and no journal
# may be left. Then a journal left by a kill is tried against another owner,
# another file and a file changed since: each is refused and changes
# nothing. Prints what the kills hit; exits 1 on the first wrong file.
set -euo pipefail

qj=$(realpath "$1")
runs=${2:-200}
RANDOM=${3:-13}
mode=${4:-hex}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The binary, its text, and the text with every tenth line of values changed
# (each of those lines becomes the same sixteen bytes).
head -c $((64 << 20)) /dev/urandom > before.bin
cp before.bin target
if [ "$mode" = records ]; then
  "$qj" -f -r8W target
  sed -i '3~10c\
0011 2233 4455 6677 8899 aabb ccdd eeff' target.qjt
else
  "$qj" -f target
  sed -i '3~10c\
00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff ' target.qjt
fi
"$qj" -w -f target.qjt
mv target after.bin
if cmp -s before.bin after.bin; then
  echo "kill test: the text changes nothing" >&2
  exit 1
fi

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# How long a whole write takes.
cp before.bin target
start=$(now_ms)
"$qj" -w -f target.qjt
span=$(($(now_ms) - start + 1))
span=$((span + span / 10))

before=0 after=0 restored=0 recover_kills=0
for ((run = 1; run <= runs; ++run)); do
  cp before.bin target
  delay=$(((RANDOM * 32768 + RANDOM) % span))
  "$qj" -w -f target.qjt 2>/dev/null &
  pid=$!
  sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  if ((run % 2 == 1)) && [ -e target.qj-undo ]; then
    # A kill during the recovery itself: the next one finishes it.
    "$qj" --recover target 2>/dev/null &
    pid=$!
    sleep "0.0$(printf '%02d' $((RANDOM % 40)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    recover_kills=$((recover_kills + 1))
  fi
  if ((run % 2 == 1)); then
    message=$("$qj" --recover target 2>&1) || {
      echo "run $run (${delay} ms): qj --recover failed: $message" >&2
      exit 1
    }
    case $message in
      *"restored from an interrupted write."*) restored=$((restored + 1)) ;;
    esac
  else
    message=$("$qj" -w -f target.qjt 2>&1) || {
      echo "run $run (${delay} ms): the write again failed: $message" >&2
      exit 1
    }
    case $message in
      *"restored from an interrupted write."*) restored=$((restored + 1)) ;;
    esac
  fi
  if [ -e target.qj-undo ] || [ -e target.qj-undo.new ]; then
    echo "run $run (${delay} ms): a journal was left" >&2
    exit 1
  fi
  if cmp -s target before.bin && ((run % 2 == 1)); then
    before=$((before + 1))
  elif cmp -s target after.bin; then
    after=$((after + 1))
  else
    echo "run $run (${delay} ms): the binary is neither as before nor as" \
      "after" >&2
    exit 1
  fi
done

# A journal left by a kill: the write killed once its journal is there.
fail() {
  echo "kill test: $1" >&2
  exit 1
}
journal_left() {
  cp before.bin target
  "$qj" -w -f target.qjt 2>/dev/null &
  local pid=$! i=0
  until [ -e target.qj-undo ] || ((i++ > 2000)); do sleep 0.001; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -e target.qj-undo ] || fail "no journal was left to try"
  cp target killed.bin
}
refused() {  # refused NAME: the recovery of NAME fails and changes nothing
  local kept
  kept=$(cksum < "$1")
  if "$qj" --recover "$1" 2>/dev/null; then fail "$2: journal applied"; fi
  [ "$(cksum < "$1")" = "$kept" ] || fail "$2: the binary changed"
  [ -e "$1.qj-undo" ] || fail "$2: the journal went"
}

journal_left
if [ "$(id -u)" -eq 0 ] && chown nobody target.qj-undo 2>/dev/null; then
  refused target "a journal of another owner"
  chown root target.qj-undo
else
  echo "kill test: no second user here; the other owner is not tried" >&2
fi
cp target other.bin
cp target.qj-undo other.bin.qj-undo
refused other.bin "a journal of another file"
# A journaled byte (the first of the first changed line) that holds neither
# its old nor its new value: the file was written since.
old=$(od -An -tu1 -N1 before.bin | tr -d ' ')
new=$(od -An -tu1 -N1 after.bin | tr -d ' ')
third=0
while ((third == old || third == new)); do third=$((third + 1)); done
printf "$(printf '\\%03o' "$third")" | dd of=target conv=notrunc 2>/dev/null
refused target "a journal of a file changed since"
cp killed.bin target
"$qj" --recover target 2>/dev/null || fail "the journal, put right, refused"
cmp -s target before.bin || fail "the journal, put right, did not restore"

echo "kill test: $runs runs over ${span} ms: $before as before," \
  "$after as after, $restored restored from a journal, $recover_kills" \
  "recoveries killed; journals of another owner, file and content refused"
