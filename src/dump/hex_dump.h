// hex_dump.h - the hex and character dump.
#ifndef QJ_DUMP_HEX_DUMP_H_
#define QJ_DUMP_HEX_DUMP_H_

#include <cstdint>

#include "base/settings.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Dumps up to byte_count bytes of `in` (all of it when byte_count is
// negative) as lines of offset, byte columns, gap and character column, as
// the settings hex_mode, char_mode, line_width and show_offsets ask (coloured
// when hex_colour is set). Reads no byte past byte_count; on return `in`
// stands after the last byte shown.
void dump_hex(InStream* in, OutStream* out, int64_t byte_count,
              const Settings* settings);

// Shows the n bytes at `bytes` (1 to line_width of them, already read) as
// the one line dump_hex shows for them when they are read at `position`.
void dump_hex_line(OutStream* out, const unsigned char* bytes, size_t n,
                   int64_t position, const Settings* settings);

// dump_hex with the offset column always on, and with each run of full
// lines identical to the line before it shown as one line holding "*". When
// the dump ends inside such a run, a last line holds only the offset where
// it ended. Returns 0 when memory for the last line cannot be had.
int dump_hex_squeezed(InStream* in, OutStream* out, int64_t byte_count,
                      const Settings* settings);

// The dumps' own room for one line of `width` bytes, where a line that the
// input buffer does not hold whole is read: kept from one dump to the next
// and grown when a wider line needs it. Null when that memory cannot be had
// (a dump then ends there); the driver asks for it before the first dump, so
// that a run without the memory ends before it shows anything.
unsigned char* hex_line_space(int64_t width);

// 1 (the default): runs of full 16-byte lines use the processor's vector
// instructions where it has them. The tests set 0 to check the plain loops.
extern int hex_dump_vectors;

#endif  // QJ_DUMP_HEX_DUMP_H_
