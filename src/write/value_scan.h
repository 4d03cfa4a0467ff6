// value_scan.h - the writer's reference reading of one value: record text
// into the bytes it stands for, as the C library's scan conversions take
// it ("%ld", "%lx", "%f", a quoted string), and the buffers it reads into.
// Internal to the writer (record_writer.cc); the fast paths beside it
// (window_scan.h, record_line.h) give the very bytes this gives.
#ifndef QJ_WRITE_VALUE_SCAN_H_
#define QJ_WRITE_VALUE_SCAN_H_

#include <climits>
#include <cstdint>

#include "format/item_tables.h"
#include "format/record_format.h"
#include "format/value_codec.h"
#include "platform/in_stream.h"
#include "write/char_classes.h"
#include "write/integer_range.h"
#include "write/record_writer.h"
#include "write/scan_kinds.h"
#include "write/text_scan.h"
#include "write/window_scan.h"

// How one item ended.
enum {
  STEP_DONE,    // all its values were written
  STEP_FAILED,  // the error path decides: clean end, marker or error line
  STEP_CUT,     // a cut-record marker was taken as a character value
};

// What the error path needs to know about a failed item.
struct Failure {
  int number;         // the value being read, 1 for the first
  int yielded;        // the item's scans had taken something
  const char* cause;  // a message of its own, or null for "expecting %s.\n"
};

// The scan conversion letter of an integer type: "%ld", "%lu" or "%lx".
inline char scan_letter(int type) {
  const IntegerForm& form = integer_forms[type];
  return form.is_signed ? 'd' : form.hex ? 'x' : 'u';
}

// Most characters that the string scan of an item takes.
int string_limit(const FormatItem& item);

// Makes the buffers hold the longest string of any string item of `format`
// with the zero that the scan stores after it, and its field; with
// `compare`, also the text of any value of the format (the dump's text of
// old bytes). Returns 0 when that memory cannot be had.
int make_room(const RecordFormat& format, int compare, WriteBuffers* b);

// Skips white space in the text, so that a value's text starts where the
// stream then stands; the scanners would skip it all the same.
void skip_space(InStream* text);

inline int integer_in_range(int type, const ScannedInteger& scanned,
                            uint64_t* value) {
  return in_range(integer_range(type), scanned, value);
}

// "%f" and "%lf": the window's plain decimal texts here, the rest the full
// way.
inline int read_floating(InStream* text, float* value) {
  int result = scan_floating_in_window(text, value);
  return result != SCAN_UNDECIDED ? result : scan_float(text, value);
}

inline int read_floating(InStream* text, double* value) {
  int result = scan_floating_in_window(text, value);
  return result != SCAN_UNDECIDED ? result : scan_double(text, value);
}

// Takes a "0x" or "0X" that stands before the digits of a hexadecimal value,
// after white space, so that it does not count toward the item's width (the
// scan would take it as two of the width's characters). A "0x" with no
// hexadecimal digit after it is left for the scan.
inline void skip_hex_prefix(InStream* text) {
  const unsigned char* p = in_bytes(text);
  const unsigned char* end = in_limit(text);
  while (p < end && char_table.classes[*p] == CLASS_SPACE) ++p;
  if (end - p >= 3) {
    // The common case: no prefix, and nothing is taken.
    if (p[0] == '0' && (p[1] | 0x20) == 'x' && char_table.classes[p[2]] < 16)
      in_consume_to(text, p + 2);
    return;
  }
  skip_space(text);
  // Near the end of what the stream holds: a character at a time, each
  // given back while the stream still holds it.
  int zero = in_getc(text);
  if (zero != '0') {
    in_ungetc(text, zero);
    return;
  }
  int x = in_getc(text);
  if ((x | 0x20) != 'x') {
    in_ungetc(text, x);
    in_ungetc(text, zero);
    return;
  }
  int digit = in_peek(text);
  if (digit >= 0 && char_table.classes[digit] < 16) return;
  in_ungetc(text, x);
  in_ungetc(text, zero);
}

// The row of scan_kinds of the integer codes: "%ld", "%lu" or "%lx" (a "0x"
// before hex digits aside), within the item's width, then judged against
// the type's range. Here, so that scan_value can call it straight.
inline int scan_integer_value(const FormatItem& item, int size,
                              InStream* text, unsigned char* bytes,
                              Failure* failure) {
  const int type = item.type;
  // "%0ld" and the like have no width limit at all.
  const int width = item.width > 0 ? item.width : INT_MAX;
  if (integer_forms[type].hex) skip_hex_prefix(text);
  ScannedInteger scanned;
  int scan = scan_integer_in_window(text, width,
                                    integer_forms[type].hex ? 16 : 10,
                                    &scanned);
  if (scan == SCAN_UNDECIDED)
    scan = scan_integer(text, width, scan_letter(type), &scanned);
  if (scan != 1) return STEP_FAILED;
  failure->yielded = 1;
  uint64_t value;
  if (!integer_in_range(type, scanned, &value)) return STEP_FAILED;
  u64_to_bytes(value, size, bytes);
  return STEP_DONE;
}

// Scans one value of an item of a value kind (integer, floating or
// character), whose values take `size` bytes, through its row of scan_kinds,
// and puts the bytes it stands for at `bytes`, in the file's order, with the
// pad bytes of a "G" value.
inline int scan_value(const FormatItem& item, int size, InStream* text,
                      unsigned char* bytes, Failure* failure) {
  // Integers, the values met most, skip the call through the table to the
  // very function their row holds.
  const int result =
      is_kind(item.type, KIND_INTEGER)
          ? scan_integer_value(item, size, text, bytes, failure)
          : scan_kinds[item.type].scan(item, size, text, bytes, failure);
  if (result != STEP_DONE) return result;
  failure->yielded = 1;
  to_file_order(bytes, size, (item.flags & F_REVERSE) != 0);
  if (item_pad_size(item) != 0) {
    bytes[size] = 0;
    bytes[size + 1] = 0;
  }
  return STEP_DONE;
}

// Scans the quoted string of an item of the codes T_STRZ to T_STR32 into
// `chars` and puts its whole field at `field`: the length, the characters,
// the fill and a T_STRZ terminator; *field_size gets its bytes.
int scan_field(const FormatItem& item, InStream* text, char* chars,
               unsigned char* field, int64_t* field_size, Failure* failure);

#endif  // QJ_WRITE_VALUE_SCAN_H_
