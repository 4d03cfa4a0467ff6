// record_dump.h - the record dump: binary input as lines of record text.
#ifndef QJ_DUMP_RECORD_DUMP_H_
#define QJ_DUMP_RECORD_DUMP_H_

#include <cstdint>

#include "base/settings.h"
#include "dump/hex_dump.h"
#include "format/record_format.h"
#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// How a record dump ended: STATUS_OK, or STATUS_MEMORY after its message
// ("Not enough memory to store record.", "Record line too wide: ..." when
// the lines' buffers would pass DUMP_TEXT_MOST together, or "Buffer
// overflow; try increasing width by N." when a line outgrew its buffer on a
// pipe that no longer holds the record's bytes to show it again wider).
// After an overflow `drop_output` is 1: the record text would be cut, so
// what the output streams still hold is to be dropped; the blocks they have
// passed on were written before the message.
struct DumpResult {
  int status;
  int drop_output;
};

// Shows record groups (one use of each format, in order) until display_count
// groups are shown (negative: no limit), the input ends, or a whole group
// reads no byte, as the settings ask. A line wider than its buffer widens
// it, as printf widens a field; the dump stops when memory runs out.
DumpResult dump_records(const RecordFormat* formats, int format_count,
                        InStream* in, OutStream* out, int64_t display_count,
                        const Settings* settings);

// 1 when the text buffers of a dump of formats[0..format_count), each
// format's text_size, fit DUMP_TEXT_MOST together; else 0 after the
// message. A dump of formats that do not fit stops at its first use of the
// format past the limit, so the driver asks this before it opens a file.
int record_lines_fit(const RecordFormat* formats, int format_count);

// The check of a formatted line: reads_back(context, ...) is 1 when `text`
// (length bytes, the line of the record of `plan` that starts at `start`,
// where `in` then stands) reads back as that record's very bytes. The
// driver hands down the writer's reading over the dump's value text, with
// the writer's buffers as the context, so that the dump need not know the
// writer.
struct RecordLineCheck {
  int (*reads_back)(void* context, const RecordPlan* plan, const char* text,
                    int64_t length, InStream* in, int64_t start);
  void* context;
};

// What a record dump works with besides its plans, streams and settings,
// owned by the caller.
struct RecordDumpContext {
  // In formatted mode, each complete record's line whose plan has
  // needs_check set is given to this check before it is shown, and a line
  // that fails is shown as a cut record instead. Null: no check.
  const RecordLineCheck* check;
  HexContext* hex;   // where the hex lines of cut records are read
  int general_only;  // 1: records that hold strings take the general way
                     // alone, not the one from the bytes at hand (for the
                     // tests that hold the two against each other)
  int quiet;         // 1: memory that cannot be had ends the dump with
                     // STATUS_MEMORY but no message (for a part of a dump
                     // that is made again where its message is due)
};

// dump_records for the plans of the formats, plans[0..plan_count).
DumpResult dump_record_plans(const RecordPlan* plans, int plan_count,
                             InStream* in, OutStream* out,
                             int64_t display_count, const Settings* settings,
                             const RecordDumpContext* context);

// dump_record_plans for groups that may go on from groups already shown
// (first_group 0: the first is set apart by a blank line, as any group
// after the first is), so that a dump can be made in parts, one after the
// other, each from where the one before it stopped.
DumpResult dump_record_groups(const RecordPlan* plans, int plan_count,
                              InStream* in, OutStream* out,
                              int64_t display_count, const Settings* settings,
                              const RecordDumpContext* context,
                              int first_group);

// The text that the dump shows for one value of `item` whose bytes are
// bytes[0..size) (a string item's whole field): its length, of which what
// fits is stored in text[0..capacity), or -1 when those bytes show as no
// value (a string that does not fit, or bytes that end too soon).
int64_t show_value_text(const FormatItem* item, const unsigned char* bytes,
                        int64_t size, char* text, int64_t capacity);

#endif  // QJ_DUMP_RECORD_DUMP_H_
