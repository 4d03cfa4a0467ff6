// record_writer.cc - the record writer: reads record text value by value and
// writes the bytes that it stands for.
//
// The text is read with the scanners of text_scan.h, which take and refuse
// exactly what the C library's conversions do, so line ends are plain white
// space here and the text line of a message is reckoned from the records
// read, not counted.
// Their common cases are read straight from the text window first
// (window_scan.h), with the very same results, and before them a whole pass
// of a plain format from one line of the window (record_line.h).
// The writer keeps no state between calls of write_records but the buffers
// that a line check leaves for the next run to reuse.
//
// Each value is scanned into the bytes it stands for first, and then put in
// one place, put_value: with the binary's current bytes at hand it keeps
// them when the value's text reads as the dump's text of them, and reports
// every other value as a change. The same pass with no binary to write is
// the check of a whole text, and the dump's check of one line.
#include "write/record_writer.h"

#include <cinttypes>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digits.h"
#include "base/exit_status.h"
#include "format/item_tables.h"
#include "format/value_codec.h"
#include "write/char_classes.h"
#include "write/hex_read_back.h"
#include "write/integer_range.h"
#include "write/item_by_item.h"
#include "write/record_line.h"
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
static char scan_letter(int type) {
  const IntegerForm& form = integer_forms[type];
  return form.is_signed ? 'd' : form.hex ? 'x' : 'u';
}

// Longest string that a length field of `length_size` bytes holds; a
// string with no length field (T_STRZ) has no limit but its item's.
static int64_t length_limit(int length_size) {
  if (length_size == 0) return INT64_MAX;
  return (int64_t)(((uint64_t)1 << (8 * length_size)) - 1);
}

// Most characters that the string scan of an item takes.
static int string_limit(const FormatItem& item) {
  return item.count == 1 ? MAX_VAR_STRING : item.count;
}


// The buffers of a run, kept for the whole of write_records_to and grown
// when a format needs more: the characters of a string (and of the dump's
// text of the old one), a string's whole field (new, old and the old text's
// again), and the dump's text of an old value. write_records_to frees them
// as it returns; a line check leaves them for the next one.
struct Buffers {
  char* chars;
  char* old_chars;
  unsigned char* field;
  unsigned char* old_field;
  unsigned char* again_field;
  char* old_text;
  char* new_text;
  int64_t string_capacity;  // of chars and old_chars
  int64_t field_capacity;   // of the three fields
  int64_t text_capacity;    // of old_text and new_text
};

static Buffers buffers = {};

static void free_buffers() {
  free(buffers.chars);
  free(buffers.old_chars);
  free(buffers.field);
  free(buffers.old_field);
  free(buffers.again_field);
  free(buffers.old_text);
  free(buffers.new_text);
  buffers = Buffers{};
}

// Room for the text of the widest floating value: a long double of the
// largest exponent has 4933 digits before its point.
static const int64_t FLOATING_TEXT = 5000;

// Makes the buffers hold the longest string of any string item of `format`
// with the zero that the scan stores after it, and its field; with
// `compare`, also the text of any value of the format (the dump's text of
// old bytes). Returns 0 when that memory cannot be had.
static int make_room(const RecordFormat& format, int compare, Buffers* b) {
  int64_t strings = 1;
  int64_t fields = 8;
  int64_t text = 64;
  for (int i = 0; i < format.item_count; ++i) {
    const FormatItem& item = format.items[i];
    int64_t width = item.width < 0 ? -(int64_t)item.width : item.width;
    int64_t value_text = width + item.separators + 16;
    if (is_kind(item.type, KIND_STRING)) {
      int64_t size = (int64_t)string_limit(item) + 1;
      if (size > strings) strings = size;
      // The length field, and the units with a T_STRZ terminator.
      int64_t field = 4 + ((item.flags & F_UNICODE) ? 2 : 1) * size;
      if (field > fields) fields = field;
      value_text += size + 2;
    } else if (is_kind(item.type, KIND_FLOATING)) {
      value_text += FLOATING_TEXT + item.precision;
    } else {
      value_text += 32;
    }
    if (compare && value_text > text) text = value_text;
  }
  if (strings <= b->string_capacity && fields <= b->field_capacity &&
      text <= b->text_capacity && (!compare || b->old_field != nullptr))
    return 1;

  free_buffers();
  // A 32-bit size_t cannot count the field of the longest strings.
  if ((uint64_t)fields > (uint64_t)SIZE_MAX ||
      (uint64_t)text > (uint64_t)SIZE_MAX)
    return 0;
  b->chars = (char*)malloc((size_t)strings);
  b->field = (unsigned char*)malloc((size_t)fields);
  b->old_text = (char*)malloc((size_t)text);
  b->new_text = (char*)malloc((size_t)text);
  // What only the comparison with the binary's bytes needs.
  if (compare) {
    b->old_chars = (char*)malloc((size_t)strings);
    b->old_field = (unsigned char*)malloc((size_t)fields);
    b->again_field = (unsigned char*)malloc((size_t)fields);
  }
  if (b->chars == nullptr || b->field == nullptr || b->old_text == nullptr ||
      b->new_text == nullptr ||
      (compare && (b->old_chars == nullptr || b->old_field == nullptr ||
                   b->again_field == nullptr))) {
    free_buffers();
    return 0;
  }
  b->string_capacity = strings;
  b->field_capacity = fields;
  b->text_capacity = text;
  return 1;
}

static int integer_in_range(int type, const ScannedInteger& scanned,
                            uint64_t* value) {
  return in_range(integer_range(type), scanned, value);
}

// "%f" and "%lf": the window's plain decimal texts here, the rest the full
// way.
static inline int read_floating(InStream* text, float* value) {
  int result = scan_floating_in_window(text, value);
  return result != SCAN_UNDECIDED ? result : scan_float(text, value);
}

static inline int read_floating(InStream* text, double* value) {
  int result = scan_floating_in_window(text, value);
  return result != SCAN_UNDECIDED ? result : scan_double(text, value);
}

static void skip_space(InStream* text);

// Takes a "0x" or "0X" that stands before the digits of a hexadecimal value,
// after white space, so that it does not count toward the item's width (the
// scan would take it as two of the width's characters). A "0x" with no
// hexadecimal digit after it is left for the scan.
static inline void skip_hex_prefix(InStream* text) {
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

// Scans one value of an item of the codes T_S8 to T_CHAR, whose values take
// `size` bytes, and puts the bytes it stands for at `bytes`, in the file's
// order, with the pad bytes of a "G" value.
static inline int scan_value(const FormatItem& item, int size, InStream* text,
                             unsigned char* bytes, Failure* failure) {
  const int type = item.type;
  // "%0ld" and the like have no width limit at all.
  const int width = item.width > 0 ? item.width : INT_MAX;

  if (is_kind(type, KIND_INTEGER)) {
    if (integer_forms[type].hex) skip_hex_prefix(text);
    ScannedInteger scanned;
    int scan = scan_integer_in_window(
        text, width, integer_forms[type].hex ? 16 : 10, &scanned);
    if (scan == SCAN_UNDECIDED)
      scan = scan_integer(text, width, scan_letter(type), &scanned);
    if (scan != 1) return STEP_FAILED;
    failure->yielded = 1;
    uint64_t value;
    if (!integer_in_range(type, scanned, &value)) return STEP_FAILED;
    u64_to_bytes(value, size, bytes);
  } else {
    switch (type) {
      case T_F16: {
        double value;
        if (read_floating(text, &value) != 1) return STEP_FAILED;
        failure->yielded = 1;
        // A finite value that rounds beyond the largest half is refused.
        if (!half_to_bytes(value, bytes)) return STEP_FAILED;
        break;
      }
      case T_F32: {
        float value;
        if (read_floating(text, &value) != 1) return STEP_FAILED;
        float_to_bytes(value, bytes);
        break;
      }
      case T_REAL48: {
        double value;
        if (read_floating(text, &value) != 1) return STEP_FAILED;
        failure->yielded = 1;
        // Values the six-byte real cannot hold are refused.
        if (!double_to_real48(value, bytes)) return STEP_FAILED;
        break;
      }
      case T_F64: {
        double value;
        if (read_floating(text, &value) != 1) return STEP_FAILED;
        double_to_bytes(value, bytes);
        break;
      }
      case T_F80: {
        long double value;
        if (scan_long_double(text, &value) != 1) return STEP_FAILED;
        f80_to_bytes(value, bytes);
        break;
      }
      default: {  // T_CHAR
        int value;
        if (scan_char(text, &value) != 1) return STEP_FAILED;
        if (value == '\b') return STEP_CUT;
        // One byte, or a two-byte unit whose high byte is zero.
        unsigned_to_bytes((uint32_t)(value & 0xff), size, bytes);
        break;
      }
    }
  }
  failure->yielded = 1;
  to_file_order(bytes, size, (item.flags & F_REVERSE) != 0);
  if (item_pad_size(item) != 0) {
    bytes[size] = 0;
    bytes[size + 1] = 0;
  }
  return STEP_DONE;
}

// Scans the quoted string of an item of the codes T_STRZ to T_STR32 into `chars` and
// puts its whole field at `field`: the length, the characters, the fill and
// a T_STRZ terminator; *field_size gets its bytes.
static int scan_field(const FormatItem& item, InStream* text, char* chars,
                      unsigned char* field, int64_t* field_size,
                      Failure* failure) {
  const int type = item.type;
  const int reverse = (item.flags & F_REVERSE) != 0;
  const int unicode = (item.flags & F_UNICODE) != 0;
  failure->number = 1;

  int64_t taken = 0;
  if (scan_quoted_string(text, string_limit(item), chars, &taken) == 1) {
    failure->yielded = 1;
    // More characters than the field holds, or no closing quotation mark
    // before the end of the text.
    if (in_getc(text) != '"') {
      failure->cause = "string too long.\n";
      return STEP_FAILED;
    }
  } else {
    // Either two quotation marks with nothing between them, or no opening
    // one at all: that character stays for the error path to look at.
    int c = in_getc(text);
    if (c != '"') {
      in_ungetc(text, c);
      failure->cause = "expecting \"string\".\n";
      return STEP_FAILED;
    }
    taken = 0;
  }

  const int length_size = type_kinds[type].length_size;
  if (taken > length_limit(length_size)) {
    failure->cause = "string too long.\n";
    return STEP_FAILED;
  }

  unsigned char* at = field;
  if (length_size > 0) {
    unsigned_to_bytes((uint32_t)taken, length_size, at);
    to_file_order(at, length_size, reverse);
    at += length_size;
  }

  // The scan may have taken zero bytes: `taken` counts them, strlen would
  // not.
  for (int64_t i = 0; i < taken; ++i) {
    at[0] = (unsigned char)chars[i];
    if (unicode) {
      at[1] = 0;
      to_file_order(at, 2, reverse);
    }
    at += unicode ? 2 : 1;
  }

  int64_t fill = item.count > 1 ? item.count - taken : 0;
  if (length_size == 0) ++fill;  // the zero unit that ends the string
  if (unicode) fill *= 2;
  memset(at, 0, (size_t)fill);
  *field_size = at + fill - field;
  return STEP_DONE;
}

// The state of one write: where it stands in the binary and in the text.
struct Writer {
  const WriteTarget* target;
  InStream* text;
  int64_t position;    // the binary offset of the next byte
  int64_t out_at;      // where the output stands, with a binary to compare
  int64_t counted_to;  // text position up to which line ends are counted
  int64_t line;        // the text line at counted_to, from 1
  int64_t changes;     // values changed so far
  int64_t record;      // passes begun so far
  int64_t ignored_end;  // the end of the last bytes that T_IGNORE items took
  // The format that the buffers were last made to fit, and whether it reads
  // text and how many bytes its T_IGNORE items take: worked out once while
  // the same format follows itself.
  const RecordFormat* fitted;
  int fitted_reads;
  int64_t fitted_ignored;
  int written;  // 1 once a changed value has been written
  // The line that the error message names: the line of the record being
  // read, reckoned from the records read so far (from 3 after the header
  // of a formatted file, else from 1).
  int64_t text_line;
  // The fitted format as a line pass reads it; null: every pass through the
  // per-item scans.
  LineFormat* lines;
  int seek_refused;  // 1 once the binary refused a move: the write stops
  // line_width, where a cut record's hex lines have a character column
  // (the record dump's outside formatted mode); else 0.
  int column_width;
};

// `at` moved on by n >= 0 bytes: a move past 64 bits stops at the largest
// position, where a seek fails.
static inline int64_t moved_on(int64_t at, int64_t n) {
  return n > INT64_MAX - at ? INT64_MAX : at + n;
}

// The text line at text position `at`: the line ends before it that the
// text stream still holds are counted.
static int64_t line_at(Writer* w, int64_t at) {
  const InStream* text = w->text;
  int64_t from = w->counted_to;
  if (from < in_held_from(text)) from = in_held_from(text);
  int64_t to = at;
  int64_t held = in_held_to(text);
  if (to > held) to = held;
  for (int64_t i = from; i < to; ++i) {
    if (*in_held_at(text, i) == '\n') ++w->line;
  }
  if (at > w->counted_to) w->counted_to = at;
  return w->line;
}

// Skips white space in the text, so that a value's text starts where the
// stream then stands; the scanners would skip it all the same.
static void skip_space(InStream* text) {
  const unsigned char* p = in_bytes(text);
  const unsigned char* end = in_limit(text);
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  in_consume_to(text, p);
  if (p < end) return;
  int c;
  do {
    c = in_getc(text);
  } while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f');
  in_ungetc(text, c);
}

// Text as "%02x" pairs separated by spaces, for the bytes of a cut record.
static void hex_text(const unsigned char* bytes, int64_t n, char* text,
                     int64_t capacity) {
  int64_t length = 0;
  for (int64_t i = 0; i < n && length + 4 <= capacity; ++i) {
    if (i > 0) text[length++] = ' ';
    text[length++] = hex_digits[bytes[i] >> 4];
    text[length++] = hex_digits[bytes[i] & 0x0f];
  }
  text[length] = '\0';
}

// Copies text[from..to) of the text stream, as far as it is still held and
// fits, with white space at its ends removed.
static void copy_text(const InStream* text, int64_t from, int64_t to,
                      char* dest, int64_t capacity) {
  if (from < in_held_from(text)) from = in_held_from(text);
  int64_t held = in_held_to(text);
  if (to > held) to = held;
  int64_t length = to > from ? to - from : 0;
  if (length > capacity - 1) length = capacity - 1;
  if (length > 0) memcpy(dest, in_held_at(text, from), (size_t)length);
  while (length > 0 && (dest[length - 1] == ' ' || dest[length - 1] == '\t' ||
                        dest[length - 1] == '\n' || dest[length - 1] == '\r'))
    --length;
  dest[length] = '\0';
}

// The dump's text of an old value, its white space at the ends removed;
// "" when the dump shows no value there.
static void old_value_text(const Writer* w, const FormatItem& item,
                           const unsigned char* old, int64_t n, char* dest) {
  int64_t capacity = buffers.text_capacity;
  int64_t length = w->target->value_text(&item, old, n, dest, capacity);
  if (length < 0 || length >= capacity) length = 0;
  dest[length] = '\0';
  int64_t first = 0;
  while (first < length && (dest[first] == ' ' || dest[first] == '\t'))
    ++first;
  while (length > first &&
         (dest[length - 1] == ' ' || dest[length - 1] == '\t'))
    --length;
  memmove(dest, dest + first, (size_t)(length - first));
  dest[length - first] = '\0';
}

// 1 when the text that the dump shows for the old bytes of a value reads back
// as the same bytes as the new ones: when it is the value's own text in the
// text stream (text_from to text_to), or else when it scans to those bytes.
static int shows_as(const Writer* w, const FormatItem& item,
                    const unsigned char* old, int64_t n,
                    const unsigned char* bytes, int64_t text_from,
                    int64_t text_to) {
  char* text = buffers.old_text;
  int64_t capacity = buffers.text_capacity;
  int64_t length = w->target->value_text(&item, old, n, text, capacity);
  if (length < 0 || length >= capacity) return 0;

  const InStream* stream = w->text;
  int64_t first = 0;
  int64_t last = length;
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
    --last;
  if (text_from >= in_held_from(stream) &&
      text_to - text_from == last - first && text_to <= in_held_to(stream) &&
      memcmp(in_held_at(stream, text_from), text + first,
             (size_t)(last - first)) == 0)
    return 1;

  InStream again;
  in_open_memory(&again, text, (size_t)length);
  Failure failure = {0, 0, nullptr};
  if (is_kind(item.type, KIND_STRING)) {
    int64_t size = 0;
    return scan_field(item, &again, buffers.old_chars, buffers.again_field,
                      &size, &failure) == STEP_DONE &&
           size == n && memcmp(buffers.again_field, bytes, (size_t)n) == 0;
  }
  unsigned char value[16];
  return scan_value(item, item_value_size(item), &again, value, &failure) ==
             STEP_DONE &&
         memcmp(value, bytes, (size_t)n) == 0;
}

// Reads what the binary holds at the writer's position, up to n bytes, into
// `old`; returns how many it holds.
static int64_t read_current(Writer* w, unsigned char* old, int64_t n) {
  InStream* current = w->target->current;
  if (in_tell(current) != w->position && in_seek(current, w->position) != 0)
    return 0;
  return (int64_t)in_read(current, old, (size_t)n);
}

// Writes bytes[0..n) at the writer's position, moving the output there first.
// A short step forward over bytes that the binary's stream still holds
// writes those same bytes again, rather than a seek, which would write out
// the output's buffer each time: so a text with many small edits is still
// written in large blocks. Bytes of T_IGNORE items are never written.
static int move_binary(Writer* w, int64_t offset, int whence);
static void refuse_move(Writer* w);

static void put_bytes(Writer* w, const unsigned char* bytes, int64_t n) {
  OutStream* binary = w->target->binary;
  if (binary == nullptr) return;
  const InStream* current = w->target->current;
  if (current != nullptr && w->out_at != w->position) {
    int64_t gap = w->position - w->out_at;
    int64_t held_end = in_held_to(current);
    // A short gap between two changes is written through with the bytes the
    // binary holds there, rather than seeked over; before the first change
    // the output is moved.
    if (w->written && gap > 0 && gap <= 4096 &&
        w->out_at >= in_held_from(current) &&
        w->position <= held_end && w->out_at >= w->ignored_end) {
      out_write(binary, in_held_at(current, w->out_at), (size_t)gap);
    } else {
      if (!move_binary(w, w->position, SEEK_SET)) {
        refuse_move(w);
        return;
      }
    }
    w->out_at = w->position;
  }
  out_write(binary, bytes, (size_t)n);
  w->out_at = moved_on(w->out_at, n);
  w->written = 1;
}

// Tells the sink of a change.
static void report_change(Writer* w, int64_t n, const unsigned char* old,
                          int64_t old_length, const unsigned char* bytes,
                          int item, int number, int type, const char* old_text,
                          const char* new_text, int64_t text_at) {
  ++w->changes;
  const ChangeSink* sink = w->target->changes;
  if (sink == nullptr) return;
  ValueChange change = {w->position, n,        old,      old_length,
                        bytes,       line_at(w, text_at), w->record,
                        item,        number,   type,     text_at,
                        old_text,    new_text};
  sink->take(sink->context, &change);
}

// Puts one value (bytes[0..n), a string's whole field) where it goes. With
// the binary's bytes to compare, a value that reads as the dump's text of the
// bytes there leaves them as they are; the others are changes. text_from and
// text_to bound the value's text in the text stream.
static void put_value(Writer* w, const FormatItem& item, int item_index,
                      int number, const unsigned char* bytes, int64_t n,
                      int64_t text_from, int64_t text_to) {
  if (w->target->current == nullptr) {
    put_bytes(w, bytes, n);
    w->position = moved_on(w->position, n);
    return;
  }
  unsigned char small[16];
  unsigned char* old =
      is_kind(item.type, KIND_STRING) ? buffers.old_field : small;
  int64_t got = read_current(w, old, n);
  if (got == n &&
      (memcmp(old, bytes, (size_t)n) == 0 ||
       shows_as(w, item, old, n, bytes, text_from, text_to))) {
    w->position = moved_on(w->position, n);
    return;
  }
  if (w->target->changes != nullptr) {
    if (got == n) {
      old_value_text(w, item, old, n, buffers.old_text);
    } else {
      buffers.old_text[0] = '\0';
    }
    copy_text(w->text, text_from, text_to, buffers.new_text,
              buffers.text_capacity);
  }
  report_change(w, n, old, got, bytes, item_index + 1, number, item.type,
                buffers.old_text, buffers.new_text, text_from);
  put_bytes(w, bytes, n);
  w->position = moved_on(w->position, n);
}

// Moves the binary's output; returns 0 when a file with positions refuses
// the move (past what its file system allows, or past 64 bits). An output
// without positions (a pipe) cannot move: the skipped bytes are left out of
// it, as they always were.
static int move_binary(Writer* w, int64_t offset, int whence) {
  OutStream* binary = w->target->binary;
  return out_seek(binary, offset, whence) == 0 || !out_has_positions(binary);
}

// The bytes after a refused move would go to the wrong place: the write
// stops there, after the message.
static void refuse_move(Writer* w) {
  if (!w->target->quiet)
    fprintf(stderr, "%s: unable to seek.\n", w->target->binary->name);
  w->seek_refused = 1;
}

// 1 once a write to the binary has failed, or it refused a move.
static int output_failed(const Writer* w) {
  return w->seek_refused ||
         (w->target->binary != nullptr && w->target->binary->error);
}

// Moves the writer by n bytes (back when negative) without writing.
static void skip_bytes(Writer* w, int64_t n) {
  w->position = n < 0 ? w->position + n : moved_on(w->position, n);
  if (n > 0) w->ignored_end = w->position;
  if (w->target->current == nullptr && w->target->binary != nullptr &&
      !w->seek_refused && !move_binary(w, n, SEEK_CUR))
    refuse_move(w);
}

// For a float, a double or a ten-byte value whose text starts where the text
// stands, after its white space: when that text is exactly the dump's text of
// the bytes that the binary holds there, followed by white space, it reads
// as those bytes, so they are kept and the text is passed without the cost
// of scanning it. Returns 1 then; else 0, and nothing has moved. (Six-byte
// reals are left to the scan, which refuses values out of their range.)
static int takes_as_shown(Writer* w, const FormatItem& item, int step) {
  unsigned char old[16];
  if (read_current(w, old, step) != step) return 0;
  char* shown = buffers.old_text;
  int64_t capacity = buffers.text_capacity;
  int64_t length = w->target->value_text(&item, old, step, shown, capacity);
  if (length <= 0 || length >= capacity) return 0;
  int64_t first = 0;
  while (first < length && shown[first] == ' ') ++first;
  while (length > first && shown[length - 1] == ' ') --length;
  size_t n = (size_t)(length - first);

  InStream* text = w->text;
  if (n == 0 || in_count(text) <= n ||
      memcmp(in_bytes(text), shown + first, n) != 0)
    return 0;
  unsigned char after = in_bytes(text)[n];
  if (after != ' ' && (after < '\t' || after > '\r')) return 0;
  in_consume(text, n);
  w->position = moved_on(w->position, step);
  return 1;
}

// Scans the values of an integer item with no binary to compare, each as
// scan_value does, and writes them out a block at a time; the values before
// a failed one are written all the same.
// The base is a constant of each copy, so that the digit loop shifts or
// multiplies by a constant.
template <int base>
static int write_integers_in(Writer* w, const FormatItem& item,
                             Failure* failure) {
  InStream* text = w->text;
  const int type = item.type;
  const int size = type_sizes[type];
  const int width = item.width > 0 ? item.width : INT_MAX;
  const char letter = scan_letter(type);
  const int reverse = (item.flags & F_REVERSE) != 0;
  const IntegerRange range = integer_range(type);
  OutStream* binary = w->target->binary;
  // Each value is stored as eight bytes, of which `size` count.
  unsigned char block[512 + 8];
  int held = 0;
  int result = STEP_DONE;

  int k = 0;
  for (; k < item.count; ++k) {
    if (base == 16) skip_hex_prefix(text);
    ScannedInteger scanned;
    int scan = scan_integer_in_window(text, width, base, &scanned);
    if (scan == SCAN_UNDECIDED)
      scan = scan_integer(text, width, letter, &scanned);
    if (scan != 1) {
      if (k > 0) failure->yielded = 1;
      result = STEP_FAILED;
      break;
    }
    uint64_t value;
    if (!in_range(range, scanned, &value)) {
      failure->yielded = 1;
      result = STEP_FAILED;
      break;
    }
    if (held + size > 512) {
      if (binary != nullptr) out_write(binary, block, (size_t)held);
      held = 0;
    }
    unsigned char* at = block + held;
    if (reverse) {
      for (int i = 0; i < size; ++i)
        at[size - 1 - i] = (unsigned char)(value >> (8 * i));
    } else {
      for (int i = 0; i < 8; ++i) at[i] = (unsigned char)(value >> (8 * i));
    }
    held += size;
  }
  // The value that failed, or the last one.
  failure->number = k < item.count ? k + 1 : item.count;
  if (k > 0 && result == STEP_DONE) failure->yielded = 1;
  w->position = moved_on(w->position, (int64_t)k * size);
  if (binary != nullptr && held > 0) out_write(binary, block, (size_t)held);
  return result;
}

static int write_integers(Writer* w, const FormatItem& item,
                          Failure* failure) {
  return integer_forms[item.type].hex ? write_integers_in<16>(w, item, failure)
                                      : write_integers_in<10>(w, item, failure);
}

// Scans the values of a float or double item with no binary to compare and
// writes them out a block at a time: plain decimal texts straight from the
// window, the rest through scan_value.
template <typename T>
static int write_floats(Writer* w, const FormatItem& item, Failure* failure) {
  InStream* text = w->text;
  const int size = (int)sizeof(T);
  const int reverse = (item.flags & F_REVERSE) != 0;
  OutStream* binary = w->target->binary;
  unsigned char block[512];
  int held = 0;
  int result = STEP_DONE;
  int k = 0;
  for (; k < item.count; ++k) {
    if (held + size > (int)sizeof block) {
      if (binary != nullptr) out_write(binary, block, (size_t)held);
      held = 0;
    }
    unsigned char* at = block + held;
    T value;
    if (scan_floating_in_window(text, &value) == 1) {
      if (size == 4) {
        float_to_bytes((float)value, at);
      } else {
        double_to_bytes((double)value, at);
      }
      to_file_order(at, size, reverse);
      failure->yielded = 1;
    } else if (scan_value(item, size, text, at, failure) != STEP_DONE) {
      result = STEP_FAILED;
      break;
    }
    held += size;
  }
  failure->number = k < item.count ? k + 1 : item.count;
  w->position = moved_on(w->position, (int64_t)k * size);
  if (binary != nullptr && held > 0) out_write(binary, block, (size_t)held);
  return result;
}

// Scans and puts the `count` values of an item of the codes T_S8 to T_CHAR.
static int write_values(Writer* w, const FormatItem& item, int item_index,
                        Failure* failure) {
  // With a binary to compare, where each value's text stands.
  const int reporting = w->target->current != nullptr;
  if (is_kind(item.type, KIND_INTEGER) && !reporting)
    return write_integers(w, item, failure);
  if (item.type == T_F32 && !reporting)
    return write_floats<float>(w, item, failure);
  if (item.type == T_F64 && !reporting)
    return write_floats<double>(w, item, failure);
  InStream* text = w->text;
  const int size = item_value_size(item);
  const int step = size + item_pad_size(item);
  OutStream* binary = w->target->binary;
  // Values whose shown text always reads back (see takes_as_shown).
  const int floating = is_kind(item.type, KIND_FLOATING) &&
                       type_kinds[item.type].reads_back;
  unsigned char bytes[16];

  for (int k = 0; k < item.count; ++k) {
    failure->number = k + 1;
    int64_t from = 0;
    if (reporting) {
      skip_space(text);
      from = in_tell(text);
      if (w->target->changes != nullptr) line_at(w, from);
    }
    if (floating && reporting && takes_as_shown(w, item, step)) {
      failure->yielded = 1;
      continue;
    }
    int step_result = scan_value(item, size, text, bytes, failure);
    if (step_result != STEP_DONE) return step_result;
    if (!reporting) {  // every value is written, as it comes
      if (binary != nullptr) out_write(binary, bytes, (size_t)step);
      w->position = moved_on(w->position, step);
      continue;
    }
    put_value(w, item, item_index, item.count > 1 ? k + 1 : 0, bytes, step,
              from, in_tell(text));
  }
  return STEP_DONE;
}

// Scans the quoted string of an item of the codes T_STRZ to T_STR32 and
// puts its field.
static int write_string(Writer* w, const FormatItem& item, int item_index,
                        Failure* failure) {
  InStream* text = w->text;
  // With a binary to compare, where each value's text stands.
  const int reporting = w->target->current != nullptr;
  int64_t from = 0;
  if (reporting) {
    skip_space(text);
    from = in_tell(text);
    if (w->target->changes != nullptr) line_at(w, from);
  }
  int64_t size = 0;
  int result =
      scan_field(item, text, buffers.chars, buffers.field, &size, failure);
  if (result != STEP_DONE) return result;
  put_value(w, item, item_index, 0, buffers.field, size, from,
            reporting ? in_tell(text) : 0);
  return STEP_DONE;
}

// Puts the bytes of a cut record, compared with the binary's a run of bytes
// at a time: each run that differs is one change, reported at the text
// position of its first byte's pair (text_at[i] for bytes[i]).
static void put_hex_run(Writer* w, const unsigned char* bytes, int64_t n,
                        const int64_t* text_at) {
  unsigned char old[4096];
  int64_t got = read_current(w, old, n);
  int64_t i = 0;
  while (i < n) {
    if (i < got && old[i] == bytes[i]) {
      ++i;
      w->position = moved_on(w->position, 1);
      continue;
    }
    int64_t j = i;
    while (j < n && !(j < got && old[j] == bytes[j])) ++j;
    int64_t old_length = got > i ? (got < j ? got : j) - i : 0;
    if (w->target->changes != nullptr) {
      hex_text(old + i, old_length, buffers.old_text, buffers.text_capacity);
      hex_text(bytes + i, j - i, buffers.new_text, buffers.text_capacity);
    }
    report_change(w, j - i, old + i, old_length, bytes + i, 0, 0, -1,
                  buffers.old_text, buffers.new_text, text_at[i]);
    put_bytes(w, bytes + i, j - i);
    w->position = moved_on(w->position, j - i);
    i = j;
  }
}

// The bytes of a cut record on their way: written as they come, or with a
// binary to compare, gathered a block at a time with where each byte's pair
// stands in the text.
struct CutBytes {
  unsigned char block[4096];
  int64_t text_at[4096];
  int64_t n;
};

static void take_cut_byte(Writer* w, CutBytes* cut, unsigned value,
                          int64_t text_at) {
  if (w->target->current == nullptr) {
    out_putc(w->target->binary, (int)(unsigned char)value);
    return;
  }
  cut->block[cut->n] = (unsigned char)value;
  cut->text_at[cut->n++] = text_at;
  if (cut->n == (int64_t)sizeof cut->block) {
    put_hex_run(w, cut->block, cut->n, cut->text_at);
    cut->n = 0;
  }
}

// The longest line that look_at_line copies to look at.
static const size_t LOOK_MOST = 16384;

// Looks at the line that starts where the text stands, of at most `most`
// characters: *line gets it without its line end (in the text's buffer, or
// copied into *copy, which the caller frees) and *length its length, and
// *taken the characters with the line end. The text stays where it stood.
// Returns 0 when no such line is there (a longer one, or the text's end).
static int look_at_line(InStream* text, size_t most,
                        const unsigned char** line, size_t* length,
                        size_t* taken, unsigned char** copy) {
  if (in_count(text) == 0 && in_fill(text) == 0) return 0;
  const unsigned char* p = in_bytes(text);
  size_t ready = in_count(text);
  size_t look = ready < most + 1 ? ready : most + 1;
  const unsigned char* end = (const unsigned char*)memchr(p, '\n', look);
  if (end != nullptr) {
    *line = p;
    *length = (size_t)(end - p);
    *taken = *length + 1;
    return 1;
  }
  if (ready > most) return 0;
  // The line goes on past what the buffer holds: copied, and the text
  // moved back, which it can do over what it has just read (a pipe keeps
  // that much; a longer line is not looked at).
  if (most > LOOK_MOST) return 0;
  if (*copy == nullptr) *copy = (unsigned char*)malloc(most + 1);
  if (*copy == nullptr) return 0;
  int64_t start = in_tell(text);
  size_t n = 0;
  int c;
  while (n <= most && (c = in_getc(text)) >= 0 && c != '\n')
    (*copy)[n++] = (unsigned char)c;
  int whole = n <= most;
  *line = *copy;
  *length = n;
  *taken = n + (c == '\n');
  if (in_seek(text, start) != 0) return 0;
  return whole;
}

// Reads the hex pairs of one line as "%2x" reads them, up to its line end
// (taken) or up to text that is no such pair (left unread). Returns 1 after
// the line end, 0 where the pairs stop.
static int take_pairs_of_line(Writer* w, CutBytes* cut) {
  InStream* text = w->text;
  for (;;) {
    int c;
    do {
      c = in_getc(text);
    } while (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f');
    if (c == '\n') return 1;
    in_ungetc(text, c);
    int64_t at = in_tell(text);
    unsigned value;
    if (scan_hex_pair(text, &value) != 1) return 0;
    take_cut_byte(w, cut, value, at);
  }
}

// The hex lines of a cut record as the record dump shows them outside
// formatted mode, with a character column for column_width bytes a line:
// a line laid out so gives its pairs and no more (its characters could look
// like pairs); any other line its pairs as "%2x" reads them.
static void take_column_lines(Writer* w, CutBytes* cut) {
  InStream* text = w->text;
  const int width = w->column_width;
  // A line of width pairs, the gap, the characters and a carriage return.
  const size_t most = 4 * (size_t)width + 4;
  unsigned char bytes_of_line[4096];
  unsigned char* bytes = (size_t)width <= sizeof bytes_of_line
                             ? bytes_of_line
                             : (unsigned char*)malloc((size_t)width);
  unsigned char* copy = nullptr;
  for (;;) {
    const unsigned char* line;
    size_t length = 0;
    size_t taken = 0;
    int n = -1;
    int64_t start = in_tell(text);
    if (bytes != nullptr &&
        look_at_line(text, most, &line, &length, &taken, &copy)) {
      if (length > 0 && line[length - 1] == '\r') --length;
      n = column_line_bytes(line, length, width, bytes);
    }
    if (n < 0) {
      if (!take_pairs_of_line(w, cut)) break;
      continue;
    }
    if (w->target->current == nullptr) {
      out_write(w->target->binary, bytes, (size_t)n);
    } else {
      for (int k = 0; k < n; ++k)
        take_cut_byte(w, cut, bytes[k], start + 3 * (int64_t)k);
    }
    in_seek(text, start + (int64_t)taken);
  }
  if (bytes != bytes_of_line) free(bytes);
  free(copy);
}

// After a cut-record marker: writes the hex bytes that follow it, starting
// `back` bytes before the writer's position. A record cut by a mismatch is
// followed by a closing line of two backspaces, which is taken with its line
// end; a single backspace is the next record's marker and stays unread.
static void copy_cut_record(Writer* w, int64_t back) {
  InStream* text = w->text;
  if (back > 0) skip_bytes(w, -back);
  if (w->target->current == nullptr && w->target->binary == nullptr) {
    // Nothing to write or compare.
  } else if (w->column_width > 0) {
    CutBytes cut;
    cut.n = 0;
    take_column_lines(w, &cut);
    if (cut.n > 0) put_hex_run(w, cut.block, cut.n, cut.text_at);
  } else if (w->target->current == nullptr) {
    read_hex_bytes(text, w->target->binary);
  } else {
    // What read_hex_bytes takes, "%2x" after "%2x", each byte with where
    // its pair stands.
    CutBytes cut;
    cut.n = 0;
    unsigned value;
    for (;;) {
      skip_space(text);
      int64_t at = in_tell(text);
      if (scan_hex_pair(text, &value) != 1) break;
      take_cut_byte(w, &cut, value, at);
    }
    if (cut.n > 0) put_hex_run(w, cut.block, cut.n, cut.text_at);
  }

  int first = in_getc(text);
  if (first != '\b') {
    in_ungetc(text, first);
    return;
  }
  int second = in_getc(text);
  if (second != '\b') {
    in_ungetc(text, second);
    in_ungetc(text, first);
    return;
  }
  int c = in_getc(text);
  if (c == '\r') {
    int next = in_getc(text);
    if (next != '\n') {
      in_ungetc(text, next);
      in_ungetc(text, c);
    }
  } else if (c != '\n') {
    in_ungetc(text, c);
  }
}

// Prints the error line of a failed item (unless the target is quiet) and
// returns STATUS_RECORD_TEXT.
static int report_error(const Writer* w, const RecordFormat& format,
                        int item_index, int repetition,
                        const Failure& failure) {
  if (w->target->quiet) return STATUS_RECORD_TEXT;
  const FormatItem& item = format.items[item_index];
  char line[256];
  int length = snprintf(line, sizeof line, "Error at item %d", item_index + 1);
  if (!is_kind(item.type, KIND_STRING) && item.count > 1) {
    length += snprintf(line + length, sizeof line - length, " (number %d)",
                       failure.number);
  }
  if (format.repeat > 1) {
    length += snprintf(line + length, sizeof line - length, ", repeat %d",
                       repetition + 1);
  }
  length += snprintf(line + length, sizeof line - length,
                     " (line %" PRId64 "?): ", w->text_line);
  if (failure.cause != nullptr) {
    snprintf(line + length, sizeof line - length, "%s", failure.cause);
  } else {
    snprintf(line + length, sizeof line - length, "expecting %s.\n",
             type_names[item.type]);
  }
  fputs(line, stderr);
  return STATUS_RECORD_TEXT;
}

// How one pass of a format ended.
enum {
  PASS_DONE = -1,  // all its items were read
  PASS_OVER = -2,  // the text ended cleanly, or a cut record was copied
};

// Reads one pass of the item list of `format` and puts its bytes. Returns
// PASS_DONE, PASS_OVER, or the status of an error in the text.
static int write_pass(Writer* w, const RecordFormat& format, int repetition) {
  InStream* text = w->text;
  // Whether an item before this one read text (and wrote its bytes), and
  // the bytes that T_IGNORE items have skipped; until the first such item
  // that is how far the output stands past the record's start.
  int read_text = 0;
  int64_t skipped = 0;
  ++w->record;

  for (int i = 0; i < format.item_count; ++i) {
    const FormatItem& item = format.items[i];
    if (item.type == T_IGNORE) {
      skip_bytes(w, item.count);
      skipped += item.count;
      continue;
    }

    Failure failure = {0, 0, nullptr};
    int step = !is_kind(item.type, KIND_STRING)
                   ? write_values(w, item, i, &failure)
                   : write_string(w, item, i, &failure);
    if (step != STEP_DONE) {
      // A marker found as the record's first value stands for the whole
      // record, the bytes that leading T_IGNORE items passed included.
      int64_t back = !read_text && failure.number <= 1 ? skipped : 0;
      if (step == STEP_CUT) {
        copy_cut_record(w, back);
        return PASS_OVER;
      }
      // The text ended where a record would begin: the normal end. That
      // holds at the start of any repetition, since the dump of an input
      // that ends between two repetitions stops there too.
      if (text->eof && !read_text && !failure.yielded) return PASS_OVER;
      if (in_getc(text) == '\b') {
        copy_cut_record(w, back);
        return PASS_OVER;
      }
      return report_error(w, format, i, repetition, failure);
    }
    read_text = 1;
  }
  return PASS_DONE;
}

// 1 when the fitted format is read a line at a time. With a binary to
// compare, a floating item rules that out: its text is the dump's text of
// the bytes there (a float rounded to its decimals), which seldom scans to
// those very bytes, and the pass would be read twice.
static int lines_fit(const Writer* w) {
  return w->lines != nullptr && w->lines->item_count > 0 &&
         !(w->target->current != nullptr && w->lines->floating);
}

// Reads one pass of the fitted format a line at a time (see record_line.h)
// and writes its bytes; returns 1 then, or 0 with nothing taken or written
// when the per-item scans must read it.
static int write_line(Writer* w) {
  const LineFormat& line = *w->lines;
  unsigned char bytes[LINE_RECORD_BYTES + 8];
  InStream* text = w->text;
  // A stream that has handed out all it holds (as at its start) is filled
  // first, as the scans' first read would fill it.
  if (in_count(text) == 0) in_fill(text);
  const unsigned char* end =
      read_record_line(line, in_bytes(text), in_limit(text), bytes);
  if (end == nullptr) return 0;
  const int64_t n = line.record_size;
  if (w->target->current != nullptr) {
    // With a binary to compare, only a pass whose bytes are all those that
    // the binary holds is taken here: put_value would keep each of its
    // values and report none. Any other goes value by value, where the
    // binary is read again.
    unsigned char old[LINE_RECORD_BYTES];
    const int64_t got = read_current(w, old, n);
    // Past the binary's end every value is a change: the passes after this
    // one are not tried a line at a time either (the format fitted next
    // tries again).
    if (got != n) w->lines->item_count = 0;
    if (got != n || memcmp(old, bytes, (size_t)n) != 0) return 0;
    in_consume_to(text, end);
    // The line ends are counted while the text still holds them.
    if (w->target->changes != nullptr) line_at(w, in_tell(text));
  } else {
    in_consume_to(text, end);
    if (w->target->binary != nullptr)
      out_write(w->target->binary, bytes, (size_t)n);
  }
  ++w->record;
  w->position = moved_on(w->position, n);
  return 1;
}

// For a run of one format of one pass a use: reads as many uses as follow
// a line at a time, each as write_record would (a line of text, a record,
// no end of the text met), and stops before the first that the per-item
// scans must read, or after a failed write. Returns how many it read.
static int64_t write_lines(Writer* w) {
  int64_t done = 0;
  while (!output_failed(w) && write_line(w)) {
    ++w->text_line;
    ++done;
  }
  return done;
}

// 1 when `format` reads text: it has an item other than T_IGNORE; *ignored
// gets the bytes its T_IGNORE items take in one pass.
static int reads_text(const RecordFormat& format, int64_t* ignored) {
  int reads = 0;
  *ignored = 0;
  for (int i = 0; i < format.item_count; ++i) {
    if (format.items[i].type == T_IGNORE)
      *ignored += format.items[i].count;
    else
      reads = 1;
  }
  return reads;
}

// Reads one use of `format`, all its repetitions, and puts the bytes.
// Returns STATUS_OK after the last repetition, at a clean end of the text
// and after the bytes of a cut-record marker; else the status of the error.
static int write_record(Writer* w, const RecordFormat& format) {
  if (w->fitted != &format) {
    w->fitted = nullptr;
    if (!make_room(format, w->target->current != nullptr, &buffers)) {
      if (!w->target->quiet)
        fputs("Not enough memory to store record.\n", stderr);
      return STATUS_MEMORY;
    }
    w->fitted = &format;
    w->fitted_reads = reads_text(format, &w->fitted_ignored);
    if (w->lines != nullptr) make_line_format(format, w->lines);
  }

  // A format of nothing but T_IGNORE items reads no text: all its passes
  // together move the output once.
  const int64_t ignored = w->fitted_ignored;
  if (!w->fitted_reads) {
    // The product saturates: a move that far fails as a seek.
    int64_t skip = ignored > INT64_MAX / format.repeat
                       ? INT64_MAX
                       : ignored * format.repeat;
    if (ignored > 0) skip_bytes(w, skip);
    w->text_line = moved_on(w->text_line, format.repeat);
    return STATUS_OK;
  }

  // The first failed write ends the work: the rest would be lost too.
  for (int repetition = 0; repetition < format.repeat && !output_failed(w);
       ++repetition) {
    if (lines_fit(w) && write_line(w)) {
      ++w->text_line;
      continue;
    }
    int result = write_pass(w, format, repetition);
    if (result == PASS_OVER) return STATUS_OK;
    if (result != PASS_DONE) return result;
    ++w->text_line;
  }
  return STATUS_OK;
}

// write_records_to, with passes read a line at a time where `by_lines`.
static int write_records_with(const RecordFormat* formats, int format_count,
                              InStream* text, const WriteTarget* target,
                              const Settings* settings, int by_lines) {
  const int formatted = settings->formatted_mode == 1;
  // The text stands after the header line, at the empty line below it.
  Writer w = {target,        text, target->start, target->start,
              in_tell(text), formatted ? 2 : 1,
              0,             0,    0,             nullptr,
              0,             0,    0,             formatted ? 3 : 1,
              nullptr,       0,    0};
  int status = STATUS_OK;
  LineFormat lines;
  if (by_lines) w.lines = &lines;
  if (!formatted && settings->hex_mode == 1 && settings->char_mode >= 1 &&
      settings->char_mode <= 3 && settings->show_offsets != 1)
    w.column_width = settings->line_width;

  // One format of one pass: its uses follow one another with nothing
  // between them.
  const int single = format_count == 1 && formats[0].repeat == 1;

  while (!text->eof && status == STATUS_OK && !output_failed(&w)) {
    if (single && w.fitted == formats && lines_fit(&w) && write_lines(&w) > 0)
      continue;
    int64_t group_start = in_tell(text);
    for (int f = 0; f < format_count && !text->eof && status == STATUS_OK;
         ++f) {
      status = write_record(&w, formats[f]);
    }
    // The blank line that the record dump writes between record groups.
    if (format_count > 1) ++w.text_line;

    // Formats that read no text (only T_IGNORE items, or none) would never
    // meet the end of the text.
    if (!text->eof && in_tell(text) == group_start) break;
  }

  free_buffers();
  if (status == STATUS_OK && w.seek_refused) status = STATUS_FILE;
  return status;
}

int write_records_to(const RecordFormat* formats, int format_count,
                     InStream* text, const WriteTarget* target,
                     const Settings* settings) {
  return write_records_with(formats, format_count, text, target, settings, 1);
}

int write_records_item_by_item(const RecordFormat* formats, int format_count,
                               InStream* text, const WriteTarget* target,
                               const Settings* settings) {
  return write_records_with(formats, format_count, text, target, settings, 0);
}

int write_records(const RecordFormat* formats, int format_count,
                  InStream* text, OutStream* binary, const Settings* settings) {
  WriteTarget target = {binary, nullptr, 0, nullptr, nullptr, 0};
  return write_records_to(formats, format_count, text, &target, settings);
}

int record_line_reads_back(const RecordFormat* format, const char* text,
                           int64_t length, InStream* binary, int64_t start,
                           ValueTextFunction value_text) {
  int64_t ignored = 0;
  if (!reads_text(*format, &ignored)) return 1;
  if (!make_room(*format, 1, &buffers)) return 0;

  InStream line;
  in_open_memory(&line, text, (size_t)length);
  WriteTarget target = {nullptr, binary, start, value_text, nullptr, 1};
  Writer w = {&target, &line, start, start, 0,      1, 0,
              0,       0,     nullptr, 0,  0, 0, 1, nullptr, 0, 0};
  int result = write_pass(&w, *format, 0);
  if (result != PASS_DONE || w.changes != 0) return 0;

  // Nothing but white space may be left.
  skip_space(&line);
  return in_getc(&line) == EOF;
}
