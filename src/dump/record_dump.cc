// record_dump.cc - the record dump: binary input as lines of record text.
//
// Each pass of a format reads one record value by value and builds its line
// in a text buffer of the format's text_size bytes; a finished line goes to
// the output in one write. A record that the input ends inside, or whose
// string does not fit its item, is shown instead as a line holding a single
// backspace (the cut-record marker) and a hex dump of its bytes, so that the
// writer can copy those bytes back unchanged.
#include "dump/record_dump.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "driver/exit_status.h"
#include "driver/settings.h"
#include "dump/hex_dump.h"
#include "dump/line_text.h"
#include "dump/value_text.h"
#include "format/item_tables.h"
#include "format/value_codec.h"

static const char hex_digits[] = "0123456789abcdef";

// Writes what printf("%06llx  ", position) prints: at least six lower-case
// hex digits, zero-filled, then two spaces.
static void write_offset(OutStream* out, int64_t position) {
  char text[24];
  char* end = text + sizeof text;
  char* p = end;
  *--p = ' ';
  *--p = ' ';
  uint64_t value = (uint64_t)position;
  int digits = 0;
  do {
    *--p = hex_digits[value & 0x0f];
    value >>= 4;
    ++digits;
  } while (value != 0 || digits < 6);
  out_write(out, p, (size_t)(end - p));
}

// Appends what printf("%*c", width, c) prints: c right-aligned in a field of
// width characters, or left-aligned when width is negative.
static void append_padded_char(LineText* line, char c, int width) {
  if (width < 0) {
    line_append_char(line, c);
    line_append_repeat(line, ' ', -(int64_t)width - 1);
    return;
  }
  line_append_repeat(line, ' ', (int64_t)width - 1);
  line_append_char(line, c);
}

// The character shown for a unit of a T_CHAR item or a string: control
// characters (the zero unit among them) and units beyond one byte are dots.
static char unit_char(uint32_t unit) {
  return unit < 32 || unit > 255 ? '.' : (char)unit;
}

// Turns the zeros at the end of a floating value's text into spaces, and the
// decimal point before them too, keeping the field's width: "  1.500" becomes
// "  1.5  ", "  2.000" becomes "  2    ". The scan stops at value_start, the
// length of the line before the value; a text that was not stored in full is
// left alone, since the buffer check will stop the run after this item.
static void blank_trailing_zeros(LineText* line, int64_t value_start) {
  if (line->length > line->size - 1) return;
  int64_t i = line->length;
  while (i > value_start && line->text[i - 1] == '0') line->text[--i] = ' ';
  if (i > value_start && line->text[i - 1] == '.') line->text[i - 1] = ' ';
}

// Appends the text of one value of a value item, read into `holder`.
static void append_value(LineText* line, const FormatItem& item, int size,
                         const unsigned char* holder) {
  int zero = (item.flags & F_ZERO) != 0;
  int exp = (item.flags & F_EXP) != 0;
  int64_t value_start = line->length;
  switch (item.type) {
    case T_F32:
      append_double(line, bytes_to_float(holder), item.width, item.precision,
                    zero, exp);
      break;
    case T_REAL48:
      append_double(line, real48_to_double(holder), item.width,
                    item.precision, zero, exp);
      break;
    case T_F64:
      append_double(line, bytes_to_double(holder), item.width, item.precision,
                    zero, exp);
      break;
    case T_F80:
      append_long_double(line, bytes_to_f80(holder), item.width,
                         item.precision, zero, exp);
      break;
    case T_CHAR:
      append_padded_char(line, unit_char(bytes_to_unsigned(holder, size)),
                         item.width);
      return;
    default:
      // The integers. printf pads to at least one character, so a width
      // below 1 prints as 1 does.
      append_integer(line, item.type, zero, item.width < 1 ? 1 : item.width,
                     bytes_to_unsigned(holder, size));
      return;
  }
  if (item.precision > 0 && !zero && !exp) {
    blank_trailing_zeros(line, value_start);
  }
}

// Shows an item of the codes T_IGNORE to T_CHAR: up to `count` values, as
// long as the input has not ended, each followed by the separators.
static void dump_value_item(const FormatItem& item, InStream* in,
                            LineText* line) {
  char separator = (item.flags & F_TAB) ? '\t' : ' ';
  int size = item_value_size(item);
  int reverse = (item.flags & F_REVERSE) != 0;
  int pad = item.type == T_F80 && (item.flags & F_PAD2);
  unsigned char holder[16];
  for (int i = 0; i < item.count && !in->eof; ++i) {
    int ok = read_value(holder, size, reverse, in);
    if (ok && pad) {
      // The two pad bytes of a "G" value follow it, outside its byte order.
      unsigned char pad_bytes[2];
      ok = read_value(pad_bytes, 2, 0, in);
    }
    if (ok) {
      if (item.type != T_IGNORE) {
        append_value(line, item, size, holder);
      } else if (i == item.count - 1 && item.width != 0) {
        append_padded_char(line, ' ', item.width);
      }
    }
    line_append_repeat(line, separator, item.separators);
  }
}

// Reads one character unit of a string: a byte, or a two-byte unit in the
// item's byte order. Returns 0 at the end of the input.
static int read_unit(InStream* in, int unicode, int reverse, uint32_t* unit) {
  if (!unicode) {
    int c = in_getc(in);
    *unit = c < 0 ? 0 : (uint32_t)c;
    return c >= 0;
  }
  unsigned char bytes[2];
  if (!read_value(bytes, 2, reverse, in)) return 0;
  *unit = bytes_to_unsigned(bytes, 2);
  return 1;
}

// Reads and discards `units` units of unit_size bytes, stopping at the end
// of the input. Fill units are never looked at, so their byte order does
// not matter and they are read in blocks.
static void skip_units(InStream* in, int64_t units, int unit_size) {
  unsigned char scrap[4096];
  int64_t bytes = units * unit_size;
  while (bytes > 0 && !in->eof) {
    size_t take = bytes < (int64_t)sizeof scrap ? (size_t)bytes : sizeof scrap;
    in_read(in, scrap, take);
    bytes -= (int64_t)take;
  }
}

// Shows a string item between quotation marks. Returns 1 when the string
// does not fit its item (a mismatch), else 0; at the end of the input the
// item stops where it is, and the record is then shown as cut.
static int dump_string_item(const FormatItem& item, InStream* in,
                            LineText* line) {
  int unicode = (item.flags & F_UNICODE) != 0;
  int reverse = (item.flags & F_REVERSE) != 0;
  int unit_size = unicode ? 2 : 1;
  line_append_char(line, '"');

  // The characters to read: the field's length for a zero-terminated
  // string, else the length before the string. A length that cannot be read
  // ends the item like any other read at the end of the input.
  uint32_t to_read =
      item.count == 1 ? (uint32_t)MAX_VAR_STRING : (uint32_t)item.count;
  if (item.type != T_STRZ) {
    static const int length_sizes[] = {1, 2, 4};  // T_STR8 .. T_STR32
    unsigned char bytes[4];
    if (in->eof || !read_value(bytes, length_sizes[item.type - T_STR8],
                               reverse, in)) {
      return 0;
    }
    to_read = bytes_to_unsigned(bytes, length_sizes[item.type - T_STR8]);
    if (item.count != 1 && to_read > (uint32_t)item.count) return 1;
  }

  uint32_t shown = 0;
  int ended = in->eof;  // no unit is read once the input has ended
  int met_zero = 0;
  while (shown < to_read && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit)) {
      ended = 1;
    } else if (unit == 0 && item.type == T_STRZ) {
      met_zero = 1;
      break;
    } else {
      line_append_char(line, unit_char(unit));
      ++shown;
    }
  }

  // A zero-terminated string that filled its field must be followed by its
  // zero unit; a read at the end of the input counts as a missing one.
  if (item.type == T_STRZ && !met_zero && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit) || unit != 0) return 1;
  }
  if (ended) return 0;

  line_append_char(line, '"');
  line_append_repeat(line, ' ', (int64_t)item.width - shown);
  if (item.count != 1) skip_units(in, (int64_t)item.count - shown, unit_size);
  char separator = (item.flags & F_TAB) ? '\t' : ' ';
  line_append_repeat(line, separator, item.separators);
  return 0;
}

// Ends the run when the line has reached its buffer's size: the output still
// buffered is dropped, since the record text would be cut anyway.
static void check_buffer(const LineText* line) {
  if (line->length < line->size) return;
  fprintf(stderr, "Buffer overflow; try increasing width by %lld.\n",
          (long long)(line->length - line->size + 1));
  abandon_run(STATUS_MEMORY);
}

// Shows a record that could not be shown as values: the cut-record marker,
// then a hex dump of its bytes from `start` to where reading stopped. A
// record that read nothing shows nothing. A record cut by a mismatch gets a
// closing line of two backspaces after its bytes; one cut by the end of the
// input needs none, since nothing follows it.
static void show_cut_record(InStream* in, OutStream* out, int64_t start) {
  int64_t stop = in_tell(in);
  if (stop == start) return;
  int at_end = in->eof;
  // A pipe keeps only so much for seeking back; bytes it no longer holds
  // cannot be shown.
  if (in_seek(in, start) != 0) return;
  out_write(out, "\b\n", 2);
  dump_hex(in, out, stop - start);
  if (at_end) {
    // The seek cleared the end-of-file indicator and the hex dump read no
    // further than the record's bytes: repeat the read that met the end, so
    // that the caller sees the input as ended.
    int c = in_getc(in);
    if (c >= 0) in_ungetc(in, c);
  } else {
    out_write(out, "\b\b\n", 3);
  }
}

// Applies one format `repeat` times, a line per pass, building each line in
// `text` (text_size bytes). Returns after the last pass, or after the first
// record that is cut.
static void dump_record(const RecordFormat& format, char* text, InStream* in,
                        OutStream* out) {
  LineText line = {text, format.text_size < 1 ? 1 : format.text_size, 0};
  int item_count = format.item_count;
  if (item_count > MAX_ITEMS) item_count = MAX_ITEMS;

  for (int pass = 0; pass < format.repeat; ++pass) {
    int64_t start = in_tell(in);
    line.length = 0;
    int mismatch = 0;
    for (int i = 0; i < item_count && !mismatch; ++i) {
      const FormatItem& item = format.items[i];
      if (item.type >= T_IGNORE && item.type <= T_CHAR) {
        dump_value_item(item, in, &line);
      } else if (item.type >= T_STRZ && item.type <= T_STR32) {
        mismatch = dump_string_item(item, in, &line);
      }
      if (!mismatch) check_buffer(&line);
    }

    if (in->eof || mismatch) {
      show_cut_record(in, out, start);
      return;
    }

    // No overflow, so the whole text is stored.
    int64_t length = line.length;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
      --length;
    if (show_offsets == 1) write_offset(out, start);
    out_write(out, text, (size_t)length);
    out_putc(out, '\n');
  }
}

// The text buffer of a format, text_size bytes. Ends the run when it cannot
// be had; `texts` are the buffers allocated so far, freed first.
static char* allocate_text(const RecordFormat& format, char** texts,
                           int count) {
  long long size = format.text_size < 1 ? 1 : format.text_size;
  char* text = nullptr;
  if ((unsigned long long)size <= SIZE_MAX) text = (char*)malloc((size_t)size);
  if (text == nullptr) {
    for (int i = 0; i < count; ++i) free(texts[i]);
    fputs("Not enough memory to store record.\n", stderr);
    end_run(STATUS_MEMORY);
  }
  return text;
}

void dump_records(const RecordFormat* formats, int format_count, InStream* in,
                  OutStream* out, int64_t display_count) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  // Each format's buffer is allocated on its first use, where a failure
  // would first show, and kept for the rest of the dump.
  char* texts[MAX_RECORDS] = {};

  int64_t groups_left = display_count;
  int first_group = 1;
  while (!in->eof && groups_left != 0) {
    if (format_count > 1 && !first_group) out_putc(out, '\n');
    first_group = 0;
    int64_t group_start = in_tell(in);
    for (int f = 0; f < format_count && !in->eof; ++f) {
      if (texts[f] == nullptr) {
        texts[f] = allocate_text(formats[f], texts, format_count);
      }
      dump_record(formats[f], texts[f], in, out);
    }
    if (groups_left > 0) --groups_left;  // a negative count never runs out

    // A group that read nothing (formats without items) would do the same
    // for ever.
    if (in_tell(in) == group_start) break;
  }

  for (int f = 0; f < format_count; ++f) free(texts[f]);
}
