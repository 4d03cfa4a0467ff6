// compare_run.h - qj --compare A B: what differs between two binaries, as
// runs of hex bytes or, with record formats, as values.
//
// Both files are read a block at a time with large reads (a regular file a
// block ahead, by a BlockReader), and the equal stretches are passed over
// 64 bytes a step at memory speed; memory stays a few blocks (and a
// record) whatever the files' size.
//
// The hex form prints, for each run of differing bytes,
//   OFFSET  OLD-HEX -> NEW-HEX
// where a run longer than `show_limit` bytes shows its first show_limit
// bytes of each side, then " ..." after each and " (N bytes)" at the end;
// then "N bytes differ in M runs.". The record form prints, for each value
// that differs,
//   OFFSET  record R item M: OLD -> NEW
// (" (number N)" after the item of a counted one), the texts as the dump
// shows the values, and the hex of both after them, as "(OLD-HEX ->
// NEW-HEX)", when the texts are the same; the common bytes of a record
// that a file ends inside show as "OFFSET  record R cut record: OLD-HEX ->
// NEW-HEX"; then "N values differ in M records.". In both forms, when one
// file ends before the other (within the range), a line before the last
// says "A ends at OFFSET; B has N more bytes from there." with the names.
#ifndef QJ_DRIVER_COMPARE_RUN_H_
#define QJ_DRIVER_COMPARE_RUN_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/command_line.h"
#include "format/record_format.h"
#include "platform/out_stream.h"

// The bytes of each file read at a time, unless a test asks for another.
enum { COMPARE_BLOCK_SIZE = 1 << 20 };

// What one compare reads and how it shows it.
struct CompareSetup {
  FILE* files[2];               // open for binary reading, at their start
  const char* names[2];         // for messages and the size line
  int64_t start_offset;         // where the compare begins in both
  int64_t count;                // bytes, or record groups with formats; < 0 all
  const RecordFormat* formats;  // none (0): the hex form
  int format_count;
  int64_t show_limit;  // bytes of a run or a cut record shown, 1 or more
  int quiet;           // 1: print nothing, stop at the first difference
  size_t block_size;   // bytes read from each file at a time, 1 or more
};

// Compares the two files as the setup says, printing on `out` (flushed
// before any message). Returns STATUS_OK when the compared ranges are the
// same, STATUS_DIFFERENT when they differ, STATUS_FILE after "%s: unable to
// seek.", "%s: read error." or "stdout: write error.", STATUS_MEMORY after
// "Not enough memory.".
int compare_streams(const CompareSetup* setup, OutStream* out);

// qj --compare: opens the two files that the command line names (or
// standard input and the one it names, after --compare=-), checks that the
// record formats can be compared, and compares them onto standard output.
// Returns the exit status: as compare_streams, STATUS_FILE after "%s:
// unable to open.", STATUS_COMMAND_LINE for formats that cannot be
// compared.
int compare_files(const RunOptions* options, char** argv);

#endif  // QJ_DRIVER_COMPARE_RUN_H_
