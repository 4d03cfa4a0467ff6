// hex_dump.h - the hex and character dump.
#ifndef QJ_DUMP_HEX_DUMP_H_
#define QJ_DUMP_HEX_DUMP_H_

#include <cstdint>

#include "base/settings.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// What the hex dumps work in, owned by the caller and handed down (one per
// run, one per thread): the room where a line that the input does not hold
// whole is read, and switches for the tests. Zeroed, it has no room yet and
// the switches are off.
struct HexContext {
  unsigned char* line;  // line_size bytes, or null
  int64_t line_size;
  int plain_loops;      // 1: runs of full 16-byte lines take the plain
                        // loops even where vector instructions exist
  int ssse3_loops;      // 1: they take the SSSE3 loops even where AVX2
                        // exists
};

// Makes context->line hold a line of `width` bytes (kept, and grown when a
// wider line needs it). Returns 0 when that memory cannot be had: a dump
// then ends there, so the driver asks before the first dump, and a run
// without the memory ends before it shows anything.
int hex_line_room(HexContext* context, int64_t width);

// Frees the room and zeroes *context (but for the switch).
void free_hex_context(HexContext* context);

// Dumps up to byte_count bytes of `in` (all of it when byte_count is
// negative) as lines of offset, byte columns, gap and character column, as
// the settings hex_mode, char_mode, line_width and show_offsets ask (coloured
// when hex_colour is set). Reads no byte past byte_count; on return `in`
// stands after the last byte shown.
// `context` gives the room for a line that the input does not hold whole.
void dump_hex(InStream* in, OutStream* out, int64_t byte_count,
              const Settings* settings, HexContext* context);

// Shows the n bytes at `bytes` (1 to line_width of them, already read) as
// the one line dump_hex shows for them when they are read at `position`.
void dump_hex_line(OutStream* out, const unsigned char* bytes, size_t n,
                   int64_t position, const Settings* settings);

// The most text that put_hex_text writes for n bytes (n at least 1) with
// these settings, or -1 when a line may be longer than dump_hex builds in
// one piece (it writes such lines a piece at a time) or the size passes
// what an int64_t holds.
int64_t hex_text_most(const Settings* settings, int64_t n);

// Writes at p the text that dump_hex shows (uncoloured) for the n bytes at
// `bytes` when they are read at `position` and no read meets the end
// before them: lines of line_width bytes, the last one shorter when n is
// not a multiple of it. The caller leaves room for hex_text_most(settings,
// n) bytes. Returns where the text ends.
char* put_hex_text(char* p, const unsigned char* bytes, size_t n,
                   int64_t position, const Settings* settings,
                   const HexContext* context);

// dump_hex with the offset column always on, and with each run of full
// lines identical to the line before it shown as one line holding "*". When
// the dump ends inside such a run, a last line holds only the offset where
// it ended. Returns 0 when memory for the last line cannot be had.
int dump_hex_squeezed(InStream* in, OutStream* out, int64_t byte_count,
                      const Settings* settings, HexContext* context);

#endif  // QJ_DUMP_HEX_DUMP_H_
