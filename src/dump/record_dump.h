// record_dump.h - the record dump: binary input as lines of record text.
#ifndef QJ_DUMP_RECORD_DUMP_H_
#define QJ_DUMP_RECORD_DUMP_H_

#include <cstdint>

#include "format/record_format.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Shows record groups (one use of each format, in order) until display_count
// groups are shown (negative: no limit), the input ends, or a whole group
// reads no byte. Can end the program: status 3 when a line outgrows its
// buffer or memory runs out.
void dump_records(const RecordFormat* formats, int format_count, InStream* in,
                  OutStream* out, int64_t display_count);

#endif  // QJ_DUMP_RECORD_DUMP_H_
