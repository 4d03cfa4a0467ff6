// record_dump.h - the record dump: binary input as lines of record text.
#ifndef QJ_DUMP_RECORD_DUMP_H_
#define QJ_DUMP_RECORD_DUMP_H_

#include <cstdint>

#include "base/settings.h"
#include "format/record_format.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// How a record dump ended: STATUS_OK, or STATUS_MEMORY after its message
// ("Not enough memory to store record.", or "Buffer overflow; try increasing
// width by N." when a line outgrew its buffer on a pipe that no longer
// holds the record's bytes to show it again wider). After an overflow
// `drop_output` is 1: the record text would be cut, so what the output
// streams still hold is to be dropped; the blocks they have passed on were
// written before the message.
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

// The text that the dump shows for one value of `item` whose bytes are
// bytes[0..size) (a string item's whole field): its length, of which what
// fits is stored in text[0..capacity), or -1 when those bytes show as no
// value (a string that does not fit, or bytes that end too soon).
int64_t show_value_text(const FormatItem* item, const unsigned char* bytes,
                        int64_t size, char* text, int64_t capacity);

// In formatted mode, each complete record's line is given to this check
// before it is shown, with the input standing at the record's first byte
// (`start`); a line that fails is shown as a cut record instead. Null: no
// check. The driver sets it, so that the dump need not know the writer.
typedef int (*RecordLineCheck)(const RecordFormat* format, const char* text,
                               int64_t length, InStream* in, int64_t start);
extern RecordLineCheck record_line_check;

#endif  // QJ_DUMP_RECORD_DUMP_H_
