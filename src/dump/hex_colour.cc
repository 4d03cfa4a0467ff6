// hex_colour.cc - the coloured hex dump and cut-record markers.
//
// Colour is for a person at a terminal, so this dump is written for clarity
// rather than speed: a line at a time, a byte at a time. Its text without
// the escape sequences is exactly what dump_hex writes; the reads are the
// ones dump_hex makes, so the input ends up in the same state.
#include "dump/hex_colour.h"

#include <cstring>

#include "base/digits.h"
#include "dump/hex_dump.h"
#include "dump/offset_text.h"

namespace {

// Byte classes, and the escape sequence that starts each one's colour.
enum ByteClass { CLASS_ZERO, CLASS_PRINTABLE, CLASS_SPACE, CLASS_CONTROL,
                 CLASS_HIGH, CLASS_NONE };

const char* const class_colours[] = {
    "\033[90m",  // CLASS_ZERO: bright black
    "\033[36m",  // CLASS_PRINTABLE: cyan
    "\033[32m",  // CLASS_SPACE: green
    "\033[35m",  // CLASS_CONTROL: magenta
    "\033[33m",  // CLASS_HIGH: yellow
};

const char RESET[] = "\033[0m";
const char DIM[] = "\033[2m";
// A red bar across the line: the background colour, then erase to its end.
const char MARKER_BAR[] = "\033[41m\033[K";

int byte_class(unsigned char b) {
  if (b == 0) return CLASS_ZERO;
  if (b == ' ' || (b >= '\t' && b <= '\r')) return CLASS_SPACE;
  if (b < 0x20 || b == 0x7f) return CLASS_CONTROL;
  if (b < 0x7f) return CLASS_PRINTABLE;
  return CLASS_HIGH;
}

// The character column's character for a byte in char_mode `mode`, as the
// plain dump shows it.
char column_char(unsigned char b, int mode) {
  bool shown = mode == 1   ? (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                                 (b >= 'a' && b <= 'z')
               : mode == 2 ? b >= 0x20 && b <= 0x7e
                           : b >= 0x20;
  return shown ? (char)b : '.';
}

void put(OutStream* out, const char* text) {
  out_write(out, text, strlen(text));
}

// Switches to the colour of `cls` unless it is already on.
void switch_class(OutStream* out, int cls, int* current) {
  if (cls == *current) return;
  put(out, class_colours[cls]);
  *current = cls;
}

void end_colour(OutStream* out, int* current) {
  if (*current == CLASS_NONE) return;
  put(out, RESET);
  *current = CLASS_NONE;
}

// What printf("%06llx  ", position) prints, dim; without the two spaces
// when `spaces` is 0.
void put_offset(OutStream* out, uint64_t position, int spaces) {
  char text[OFFSET_TEXT + 8];
  const int64_t length = put_offset_text(text, position) - text;
  put(out, DIM);
  out_write(out, text, (size_t)(length - (spaces ? 0 : 2)));
  put(out, RESET);
}

}  // namespace

void put_coloured_line(OutStream* out, const unsigned char* bytes, size_t n,
                       uint64_t position, int offsets,
                       const Settings* settings) {
  const int mode = char_column(settings);
  if (offsets) put_offset(out, position, 1);
  int current = CLASS_NONE;
  if (settings->hex_mode == 1) {
    for (size_t i = 0; i < n; ++i) {
      switch_class(out, byte_class(bytes[i]), &current);
      char group[3] = {hex_digits[bytes[i] >> 4], hex_digits[bytes[i] & 0x0f],
                       ' '};
      out_write(out, group, 3);
    }
    end_colour(out, &current);
    if (mode != 0)
      out_fill(out, ' ', 3 * ((int64_t)settings->line_width - (int64_t)n) + 3);
  }
  if (mode != 0) {
    for (size_t i = 0; i < n; ++i) {
      switch_class(out, byte_class(bytes[i]), &current);
      out_putc(out, column_char(bytes[i], mode));
    }
    end_colour(out, &current);
  }
  out_putc(out, '\n');
}

void put_coloured_offset_line(OutStream* out, uint64_t position) {
  put_offset(out, position, 0);
  out_putc(out, '\n');
}

void dump_hex_coloured(InStream* in, OutStream* out, int64_t byte_count,
                       const Settings* settings, HexContext* context) {
  const int line_width = settings->line_width;
  if (line_width <= 0) return;
  if (!hex_line_room(context, line_width)) return;
  unsigned char* line_buffer = context->line;
  const int offsets = settings->show_offsets == 1;
  while (byte_count != 0) {
    int64_t want = line_width;
    if (byte_count > 0 && byte_count < want) want = byte_count;
    // The line position is taken before the line's bytes are read.
    uint64_t position = (uint64_t)in_tell(in);
    size_t n = in_read(in, line_buffer, (size_t)want);
    if (n == 0) return;
    put_coloured_line(out, line_buffer, n, position, offsets, settings);
    if (byte_count > 0) byte_count -= (int64_t)n;
    // A short line means the read found the end of the input.
    if (n < (size_t)want) return;
  }
}

void put_cut_marker(OutStream* out, int backspaces, const Settings* settings) {
  const int colour = settings->hex_colour;
  if (colour) put(out, MARKER_BAR);
  out_write(out, "\b\b", (size_t)backspaces);
  if (colour) put(out, RESET);
  out_putc(out, '\n');
}
