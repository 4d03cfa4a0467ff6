// hex_colour.h - the coloured hex dump and cut-record markers, for a
// terminal: the same text as without colour, with escape sequences around
// its parts.
#ifndef QJ_DUMP_HEX_COLOUR_H_
#define QJ_DUMP_HEX_COLOUR_H_

#include <cstdint>

#include "base/settings.h"
#include "dump/hex_dump.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// What dump_hex does, line for line and read for read, with each byte's hex
// digits and character coloured by its class (zero, printable, white space,
// other control, above 127) and the offset column dim.
void dump_hex_coloured(InStream* in, OutStream* out, int64_t byte_count,
                       const Settings* settings, HexContext* context);

// One line of that dump, of the n bytes at `bytes` found at `position`,
// with the offset column when `offsets` is 1; and the line of a dim offset
// alone that ends a squeezed dump.
void put_coloured_line(OutStream* out, const unsigned char* bytes, size_t n,
                       uint64_t position, int offsets,
                       const Settings* settings);
void put_coloured_offset_line(OutStream* out, uint64_t position);

// Writes the line of a cut-record marker: `backspaces` backspaces (1 opens
// the record's bytes, 2 closes them) and a line end, shown as a coloured bar
// when the settings' hex_colour is set.
void put_cut_marker(OutStream* out, int backspaces, const Settings* settings);

#endif  // QJ_DUMP_HEX_COLOUR_H_
