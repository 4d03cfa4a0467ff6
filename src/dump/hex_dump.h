// hex_dump.h - the hex and character dump.
#ifndef QJ_DUMP_HEX_DUMP_H_
#define QJ_DUMP_HEX_DUMP_H_

#include <cstdint>

#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Dumps up to byte_count bytes of `in` (all of it when byte_count is
// negative) as lines of offset, byte columns, gap and character column, as
// the settings hex_mode, char_mode, line_width and show_offsets ask. Reads no
// byte past byte_count; on return `in` stands after the last byte shown.
void dump_hex(InStream* in, OutStream* out, int64_t byte_count);

#endif  // QJ_DUMP_HEX_DUMP_H_
