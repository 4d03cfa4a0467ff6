// writer_state.h - the state of one record write, shared by the parts of
// the writer: record_writer.cc (passes, values, the targets) and
// cut_record.cc (the bytes of cut records). Internal to the writer.
#ifndef QJ_WRITE_WRITER_STATE_H_
#define QJ_WRITE_WRITER_STATE_H_

#include <cstdint>

#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "write/record_writer.h"

// What a write does with each value, decided once from its WriteTarget.
enum TargetKind {
  TARGET_READ,   // the text is only read: nothing to compare, nothing written
  TARGET_WRITE,  // every value written as it comes
  TARGET_CHECK,  // compared with the binary, nothing written
  TARGET_PATCH,  // compared with the binary, and the values that differ
                 // written
};

// The kind of a target: with a binary to compare or not, with an output or
// not.
inline int target_kind(const WriteTarget* target) {
  if (target->current != nullptr)
    return target->binary != nullptr ? TARGET_PATCH : TARGET_CHECK;
  return target->binary != nullptr ? TARGET_WRITE : TARGET_READ;
}

// The state of one write: where it stands in the binary and in the text.
struct Writer {
  const WriteTarget* target;
  WriteBuffers* buffers;  // grown to fit each format
  InStream* text;
  int64_t position;    // the binary offset of the next byte
  int64_t out_at;      // where the output stands, with a binary to compare
  int64_t counted_to;  // text position up to which line ends are counted
  int64_t line;        // the text line at counted_to, from 1
  int64_t changes;     // values changed so far
  int64_t record;      // passes begun so far
  int64_t ignored_end;  // the end of the last bytes that T_IGNORE items took
  // The plan of the format that the buffers were last made to fit: they are
  // made again only when another format comes.
  const RecordPlan* fitted;
  int written;  // 1 once a changed value has been written
  // The line that the error message names: the line of the record being
  // read, reckoned from the records read so far (from 3 after the header
  // of a formatted file, else from 1).
  int64_t text_line;
  // 1 when the passes of a fitted format whose line_bytes is above 0 are
  // tried a line at a time first; 0: every pass goes through the per-item
  // scans (also once a compared binary has ended, until another format is
  // fitted).
  int by_lines;
  int seek_refused;  // 1 once the binary refused a move: the write stops
  // line_width, where a cut record's hex lines have a character column
  // (the record dump's outside formatted mode); else 0.
  int column_width;
  // The last integer value an item of one value scanned, in the bits
  // field_count reads: the count a later "{field}" item takes from the text.
  // The scans of a compared binary keep it only where wants_value is set
  // (for a count field).
  uint64_t last_value;
  int wants_value;
  int kind;      // a TargetKind, set by aim_writer
  int compares;  // the values are compared with the binary's bytes
  int writes;    // the values go to the target's output
  int reports;   // the changes go to the target's sink
};

// Sets the writer's kind and what follows from it.
inline void aim_writer(Writer* w, const WriteTarget* target) {
  w->target = target;
  w->kind = target_kind(target);
  w->compares = w->kind == TARGET_CHECK || w->kind == TARGET_PATCH;
  w->writes = w->kind == TARGET_WRITE || w->kind == TARGET_PATCH;
  w->reports = w->compares && target->changes != nullptr;
}

// `at` moved on by n >= 0 bytes: a move past 64 bits stops at the largest
// position, where a seek fails.
inline int64_t moved_on(int64_t at, int64_t n) {
  return n > INT64_MAX - at ? INT64_MAX : at + n;
}

// Text as "%02x" pairs separated by spaces, for the bytes of a cut record.
void hex_text(const unsigned char* bytes, int64_t n, char* text,
              int64_t capacity);

// Reads what the binary holds at the writer's position, up to n bytes, into
// `old`; returns how many it holds.
int64_t read_current(Writer* w, unsigned char* old, int64_t n);

// Writes bytes[0..n) at the writer's position, moving the output there
// first.
void put_bytes(Writer* w, const unsigned char* bytes, int64_t n);

// Tells the sink of a change.
void report_change(Writer* w, int64_t n, const unsigned char* old,
                   int64_t old_length, const unsigned char* bytes, int item,
                   int number, int type, const char* old_text,
                   const char* new_text, int64_t text_at);

// Moves the writer by n bytes (back when negative) without writing.
void skip_bytes(Writer* w, int64_t n);

// After a cut-record marker: writes the hex bytes that follow it (see
// cut_record.cc), `back` the text position of the marker.
void copy_cut_record(Writer* w, int64_t back);

#endif  // QJ_WRITE_WRITER_STATE_H_
