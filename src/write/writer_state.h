// writer_state.h - the state of one record write, shared by the parts of
// the writer: record_writer.cc (passes, values and their routes),
// value_sinks.cc (where each value's bytes go) and cut_record.cc (the bytes
// of cut records). Internal to the writer.
#ifndef QJ_WRITE_WRITER_STATE_H_
#define QJ_WRITE_WRITER_STATE_H_

#include <cstdint>
#include <cstring>

#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "write/record_writer.h"
#include "write/shown_decimal.h"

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
  int kind;      // the target's WriteSink, set by aim_writer
  int compares;  // the values are compared with the binary's bytes, and
                 // each change goes to the target's change sink
  int writes;    // the values (or the changes) go to the target's output
  int texts;     // the changes carry the old and the new value's text
};

// Sets the writer's sink and what follows from it.
inline void aim_writer(Writer* w, const WriteTarget* target) {
  w->target = target;
  w->kind = target->sink;
  w->compares = w->kind == SINK_COMPARE || w->kind == SINK_PATCH;
  w->writes = w->kind == SINK_WRITE || w->kind == SINK_PATCH;
  w->texts = w->compares && target->changes.texts;
}

// `at` moved on by n >= 0 bytes: a move past 64 bits stops at the largest
// position, where a seek fails.
inline int64_t moved_on(int64_t at, int64_t n) {
  return n > INT64_MAX - at ? INT64_MAX : at + n;
}

// 1 when a[0..n) and b[0..n) hold the same bytes: the few bytes of a value
// or of a line's pass, compared in words.
inline int same_bytes(const unsigned char* a, const unsigned char* b,
                      int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    memcpy(&x, a + i, 8);
    memcpy(&y, b + i, 8);
    if (x != y) return 0;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

// The text line at text position `at`, from 1: the line ends that the text
// stream still holds before it are counted (the writer's line and
// counted_to move on).
int64_t line_at(Writer* w, int64_t at);

// Text as "%02x" pairs separated by spaces, for the bytes of a cut record.
void hex_text(const unsigned char* bytes, int64_t n, char* text,
              int64_t capacity);

// Reads what the binary holds at the writer's position, up to n bytes, into
// `old`; returns how many it holds (none in a record past
// target->records_most).
int64_t read_current(Writer* w, unsigned char* old, int64_t n);

// read_current that leaves the bytes where the binary's stream holds them
// when it holds all n at the writer's position: *at points there (until the
// stream moves), else at `old`, which they are read into.
inline int64_t current_bytes(Writer* w, unsigned char* old, int64_t n,
                             const unsigned char** at) {
  InStream* current = w->target->current;
  if (w->record <= w->target->records_most &&
      in_tell(current) == w->position && in_count(current) >= (size_t)n) {
    *at = in_bytes(current);
    in_consume(current, (size_t)n);
    return n;
  }
  *at = old;
  return read_current(w, old, n);
}

// Writes bytes[0..n) at the writer's position, moving the output there
// first.
void put_bytes(Writer* w, const unsigned char* bytes, int64_t n);

// Tells the sink of a change.
void report_change(Writer* w, int64_t n, const unsigned char* old,
                   int64_t old_length, const unsigned char* bytes, int item,
                   int number, int type, const char* old_text,
                   const char* new_text, int64_t text_at);

// The compare's sink for one value, bytes[0..n) (a string's whole field),
// whose text is text[text_from..text_to): a value that reads as the dump's
// text of the bytes the binary holds there leaves them as they are; any
// other is a change. Either way the writer moves on by n. Without a binary
// to compare, the bytes are only put (a write) or passed (a check).
void put_value(Writer* w, const FormatItem& item, int item_index, int number,
               const unsigned char* bytes, int64_t n, int64_t text_from,
               int64_t text_to);

// The compare's sink for a pass read a line at a time (see record_line.h):
// each value of bytes[0..line_bytes) as put_value puts it, over the bytes
// `old` that the binary holds there (all of them); spans and decimals as
// read_record_line_spans gives them, `line` the window's position where the
// stream stands.
void put_line_values(Writer* w, const unsigned char* bytes,
                     const unsigned char* old, const unsigned char* line,
                     const unsigned char* const* spans,
                     const TextDecimal* decimals);

// For a float, a double or a ten-byte value whose text starts where the
// text stands, with a binary to compare: 1 when the text is exactly the
// dump's text of the bytes there, which are then kept and the text passed;
// else 0, and nothing has moved.
int takes_as_shown(Writer* w, const FormatItem& item, int step);

// 1 once a write to the binary has failed, or it refused a move.
inline int output_failed(const Writer* w) {
  return w->seek_refused || (w->writes && w->target->binary->error);
}

// Moves the writer by n bytes (back when negative) without writing.
void skip_bytes(Writer* w, int64_t n);

// After a cut-record marker: writes the hex bytes that follow it (see
// cut_record.cc), `back` the text position of the marker.
void copy_cut_record(Writer* w, int64_t back);

#endif  // QJ_WRITE_WRITER_STATE_H_
