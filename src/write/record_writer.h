// record_writer.h - the record writer: record text back into binary.
#ifndef QJ_WRITE_RECORD_WRITER_H_
#define QJ_WRITE_RECORD_WRITER_H_

#include <cstdint>

#include "base/settings.h"
#include "format/record_format.h"
#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Reads record text one record group at a time and writes the bytes it
// stands for, until the text ends (or a whole group reads no text). In
// formatted_mode the text stands after the header line, so that the line
// numbers of its messages count from 3. Returns STATUS_OK, or after its
// message the status of an error in the text (STATUS_RECORD_TEXT), of
// memory that cannot be had (STATUS_MEMORY), or of a binary file that
// refused to move where the text puts the next bytes ("NAME: unable to
// seek.", STATUS_FILE); the bytes before the error are in `binary`.
int write_records(const RecordFormat* formats, int format_count,
                  InStream* text, OutStream* binary, const Settings* settings);

// write_records for the plans of the formats, plans[0..plan_count).
int write_record_plans(const RecordPlan* plans, int plan_count,
                       InStream* text, OutStream* binary,
                       const Settings* settings);

// The text the record dump shows for one value of `item` whose bytes are
// bytes[0..size) (a whole field for a string item): its length, stored in
// text[0..capacity) as far as it fits, or -1 when the dump would show those
// bytes as no value. The driver hands the dump's own function down, so that
// the writer judges a value by exactly the text that the dump printed.
typedef int64_t (*ValueTextFunction)(const FormatItem* item,
                                     const unsigned char* bytes, int64_t size,
                                     char* text, int64_t capacity);

// One value whose bytes a write changes. The pointers hold only for the call
// that receives the change.
struct ValueChange {
  int64_t offset;                // of the value in the binary
  int64_t length;                // bytes of the value (a string's whole field)
  const unsigned char* old_bytes;
  int64_t old_length;            // bytes of it the binary holds (fewer at end)
  const unsigned char* new_bytes;
  int64_t line;                  // text line, from 1, the header included
  int64_t record;                // the record (pass of a format), from 1
  int item;                      // from 1; 0 for the bytes of a cut record
  int number;                    // the value of a counted item, from 1; else 0
  int type;                      // the item's ItemType; -1 for cut records
  int64_t text_at;               // where the value's text starts in the text
  const char* old_text;          // as the dump shows the old bytes; "" if none
  const char* new_text;          // as the text gives the value
  const char* name;              // the item's name; "" for none
};

// Changed values of one pass read from one line of text that follow each
// other in the binary, told at once: `values` of them, `length` bytes at
// `offset`, all of which the binary holds. The pointers hold only for the
// call.
struct ValueRun {
  int64_t offset;
  int64_t length;
  const unsigned char* old_bytes;
  const unsigned char* new_bytes;
  int64_t values;
  int64_t line;    // text line, from 1, the header included
  int64_t record;  // the record (pass of a format), from 1
};

// Receives each change, in the order of the binary's offsets within a run of
// the text. With `texts` 0 the change's old_text and new_text are "": a sink
// that keeps only bytes spares the writer the dump's text of every old value.
// Such a sink may also take runs: then the changed values of a line that
// follow each other come to take_run in one call, not to `take` one by one.
struct ChangeSink {
  void (*take)(void* context, const ValueChange* change);
  void* context;
  int texts;  // 1: old_text and new_text are filled
  void (*take_run)(void* context, const ValueRun* run) = nullptr;
};

// A sink for a compare that wants no change at all.
void ignore_change(void* context, const ValueChange* change);

// Where the bytes that the text stands for go, value by value. The text is
// scanned once into each value's bytes and the span of its text, and these
// go to one sink; the fast routes (a pass a line at a time, blocks of
// integers or floats, the window scans) feed the same sink.
//
//   SINK_CHECK    the text is only read: its errors are found, and the
//                 bytes go nowhere.
//   SINK_WRITE    the bytes go to `binary`, each where the text puts it.
//   SINK_COMPARE  each value is compared with the bytes that `current`
//                 holds where it goes: a value whose text comes to the same
//                 bytes as the dump's text of the bytes there (value_text)
//                 is left as it is, every other one is a change for
//                 `changes`. Nothing is written.
//   SINK_PATCH    compared as SINK_COMPARE, and the changes also written to
//                 `binary`.
//
// Only the fields that the sink names are read; the others may be zero.
enum WriteSink { SINK_CHECK, SINK_WRITE, SINK_COMPARE, SINK_PATCH };

struct WriteTarget {
  int sink;           // a WriteSink
  OutStream* binary;  // SINK_WRITE, SINK_PATCH
  InStream* current;  // SINK_COMPARE, SINK_PATCH: the binary from its first
                      // byte
  int64_t start;      // the binary offset where the text's first value goes
  ValueTextFunction value_text;  // SINK_COMPARE, SINK_PATCH
  ChangeSink changes;            // SINK_COMPARE, SINK_PATCH
  int quiet;                     // 1: errors print no message
  // Lines of a longer text before this one's first line (a section of a
  // layout's text): the line numbers of messages and changes count them.
  int64_t lines_before = 0;
  // SINK_COMPARE, SINK_PATCH: the records that the binary holds for this
  // text (a section of a layout's text, those its title counts). A record
  // past them finds no bytes there, so each of its values is a change,
  // however the bytes after them read.
  int64_t records_most = INT64_MAX;
};

// write_records for a target: the whole text is read unless an error or a
// refused move of the binary stops it.
int write_records_to(const RecordFormat* formats, int format_count,
                     InStream* text, const WriteTarget* target,
                     const Settings* settings);

// write_records_to for the plans of the formats, plans[0..plan_count).
int write_record_plans_to(const RecordPlan* plans, int plan_count,
                          InStream* text, const WriteTarget* target,
                          const Settings* settings);

// The buffers that the writer reads values into, grown to fit each format:
// the characters of a string (and of the dump's text of the old one), a
// string's whole field (new, old, and the old text's again), and the dump's
// text of an old value. A write keeps its own; the line checks of a dump
// share the caller's, zeroed at first, freed by free_write_buffers.
struct WriteBuffers {
  char* chars;
  char* old_chars;
  unsigned char* field;
  unsigned char* old_field;
  unsigned char* again_field;
  char* old_text;
  char* new_text;
  int64_t string_capacity;  // of chars and old_chars
  int64_t field_capacity;   // of the three fields
  int64_t text_capacity;    // of old_text and new_text
};

// Frees the buffers and zeroes *buffers.
void free_write_buffers(WriteBuffers* buffers);

// 1 when `text` (length bytes, one line of a dump without its offset) reads
// back as one pass of the format of `plan` over the bytes of `binary` from
// `start` (where the stream stands), value for value, with nothing changed
// and nothing left over. Prints nothing; *buffers grow as it needs.
int record_line_reads_back(WriteBuffers* buffers, const RecordPlan* plan,
                           const char* text, int64_t length, InStream* binary,
                           int64_t start, ValueTextFunction value_text);

#endif  // QJ_WRITE_RECORD_WRITER_H_
