// record_writer.cc - the record writer: reads record text value by value and
// writes the bytes that it stands for.
//
// The text is read with the scanners of text_scan.h, which take and refuse
// exactly what the C library's conversions do, so line ends are plain white
// space here and text_line is reckoned from the records read, not counted.
// The writer keeps no state between calls of write_records but text_line.
#include "write/record_writer.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "driver/exit_status.h"
#include "driver/settings.h"
#include "format/item_tables.h"
#include "format/value_codec.h"
#include "write/hex_read_back.h"
#include "write/text_scan.h"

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

// The buffer that receives the characters of one string, kept for the whole
// run of write_records and grown when a format needs more.
struct StringBuffer {
  char* data;
  int64_t capacity;
};

// The string buffer of the run's formats, grown as a format needs; the run's
// exits free it first.
static StringBuffer string_buffer = {nullptr, 0};

static void free_string_buffer() {
  free(string_buffer.data);
  string_buffer.data = nullptr;
  string_buffer.capacity = 0;
}


// The scan conversion letter of each integer type code.
static const char scan_letters[] = {
  0,                        // T_IGNORE
  'd', 'd', 'd', 'd', 'd',  // T_S8 .. T_S64
  'u', 'u', 'u', 'u', 'u',  // T_U8 .. T_U64
  'x', 'x', 'x', 'x', 'x',  // T_X8 .. T_X64
};
static_assert(sizeof scan_letters / sizeof *scan_letters == T_X64 + 1);

// Bytes of the length before the characters, by code - T_STRZ.
static const int length_sizes[] = {
  0,  // T_STRZ: ended by a zero unit instead
  1,  // T_STR8
  2,  // T_STR16
  4,  // T_STR32
};
static_assert(sizeof length_sizes / sizeof *length_sizes ==
              T_STR32 - T_STRZ + 1);

// Longest string that a length field holds, by code - T_STRZ.
static const int64_t length_limits[] = {
  INT64_MAX,   // T_STRZ
  255,         // T_STR8
  65535,       // T_STR16
  UINT32_MAX,  // T_STR32
};
static_assert(sizeof length_limits / sizeof *length_limits ==
              T_STR32 - T_STRZ + 1);

// Most characters that the string scan of an item takes.
static int string_limit(const FormatItem& item) {
  return item.count == 1 ? MAX_VAR_STRING : item.count;
}

// Makes the buffer hold the longest string of any string item of `format`
// and the zero that the scan stores after it. Ends the run (status 3) when
// that memory cannot be had.
static void make_room(const RecordFormat& format, StringBuffer* buffer) {
  int64_t needed = 0;
  for (int i = 0; i < format.item_count; ++i) {
    const FormatItem& item = format.items[i];
    if (item.type < T_STRZ) continue;
    int64_t size = (int64_t)string_limit(item) + 1;
    if (size > needed) needed = size;
  }
  if (needed <= buffer->capacity) return;

  free(buffer->data);
  buffer->capacity = 0;
  buffer->data = (char*)malloc((size_t)needed);
  if (buffer->data == nullptr) {
    fputs("Not enough memory to store record.\n", stderr);
    free_string_buffer();
    end_run(STATUS_MEMORY);
  }
  buffer->capacity = needed;
}

// Checks a scanned integer against the range of its type and gives the
// bits to write. A type of up to 32 bits is judged as a 32-bit C library
// would store the value, a 64-bit one as "%ll" conversions store it, both
// without their clamping: a signed type takes its own range, an unsigned or
// hexadecimal one any magnitude of its word (32 or 64 bits), a minus sign
// negating it modulo the word, and then the mask of a type narrower than 32
// bits.
static int integer_in_range(int type, const ScannedInteger& scanned,
                            uint64_t* value) {
  if (scanned.overflow) return 0;
  uint64_t magnitude = scanned.magnitude;
  const int size = type_sizes[type];

  if (type <= T_S64) {
    uint64_t low = size == 8 ? (uint64_t)1 << 63 : (uint64_t)1 << 31;
    uint64_t high = low - 1;
    if (size < 4) {
      low = (uint64_t)(-(int64_t)signed_limits[type - T_S8][0]);
      high = (uint64_t)signed_limits[type - T_S8][1];
    }
    if (scanned.negative ? magnitude > low : magnitude > high) return 0;
    *value = scanned.negative ? 0 - magnitude : magnitude;
    return 1;
  }

  const uint64_t word = size == 8 ? UINT64_MAX : UINT32_MAX;
  if (magnitude > word) return 0;
  uint64_t v = (scanned.negative ? 0 - magnitude : magnitude) & word;
  if (size < 4 && v > unsigned_masks[size - 1]) return 0;
  *value = v;
  return 1;
}

// Scans and writes the `count` values of an item of the codes T_S8 to T_CHAR.
static int write_values(const FormatItem& item, InStream* text,
                        OutStream* binary, Failure* failure) {
  static const unsigned char zeros[2] = {0, 0};
  const int type = item.type;
  const int reverse = (item.flags & F_REVERSE) != 0;
  const int size = item_value_size(item);
  // "%0ld" and the like have no width limit at all.
  const int width = item.width > 0 ? item.width : INT_MAX;
  unsigned char bytes[16];

  for (int k = 0; k < item.count; ++k) {
    failure->number = k + 1;
    if (type <= T_X64) {
      ScannedInteger scanned;
      if (scan_integer(text, width, scan_letters[type], &scanned) != 1) {
        return STEP_FAILED;
      }
      failure->yielded = 1;
      uint64_t value;
      if (!integer_in_range(type, scanned, &value)) return STEP_FAILED;
      u64_to_bytes(value, size, bytes);
    } else {
      switch (type) {
        case T_F16: {
          double value;
          if (scan_double(text, &value) != 1) return STEP_FAILED;
          failure->yielded = 1;
          // A finite value that rounds beyond the largest half is refused.
          if (!half_to_bytes(value, bytes)) return STEP_FAILED;
          break;
        }
        case T_F32: {
          float value;
          if (scan_float(text, &value) != 1) return STEP_FAILED;
          float_to_bytes(value, bytes);
          break;
        }
        case T_REAL48: {
          double value;
          if (scan_double(text, &value) != 1) return STEP_FAILED;
          failure->yielded = 1;
          // Values the six-byte real cannot hold are refused.
          if (!double_to_real48(value, bytes)) return STEP_FAILED;
          break;
        }
        case T_F64: {
          double value;
          if (scan_double(text, &value) != 1) return STEP_FAILED;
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

    write_value(bytes, size, reverse, binary);
    if (type == T_F80 && (item.flags & F_PAD2)) out_write(binary, zeros, 2);
  }
  return STEP_DONE;
}

// Scans the quoted string of an item of the codes T_STRZ to T_STR32 and
// writes its field: the length, the characters, the fill and a T_STRZ
// terminator.
static int write_string(const FormatItem& item, InStream* text,
                        OutStream* binary, char* buffer, Failure* failure) {
  const int type = item.type;
  const int reverse = (item.flags & F_REVERSE) != 0;
  const int unicode = (item.flags & F_UNICODE) != 0;
  failure->number = 1;

  int64_t taken = 0;
  if (scan_quoted_string(text, string_limit(item), buffer, &taken) == 1) {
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

  if (taken > length_limits[type - T_STRZ]) {
    failure->cause = "string too long.\n";
    return STEP_FAILED;
  }

  unsigned char bytes[4];
  const int length_size = length_sizes[type - T_STRZ];
  if (length_size > 0) {
    unsigned_to_bytes((uint32_t)taken, length_size, bytes);
    write_value(bytes, length_size, reverse, binary);
  }

  // The scan may have taken zero bytes: `taken` counts them, strlen would
  // not.
  if (!unicode) {
    out_write(binary, buffer, (size_t)taken);
  } else {
    for (int64_t i = 0; i < taken; ++i) {
      bytes[0] = (unsigned char)buffer[i];
      bytes[1] = 0;
      write_value(bytes, 2, reverse, binary);
    }
  }

  int64_t fill = item.count > 1 ? item.count - taken : 0;
  if (type == T_STRZ) ++fill;
  out_fill(binary, 0, unicode ? 2 * fill : fill);
  return STEP_DONE;
}

// After a cut-record marker: writes the hex bytes that follow it, starting
// `back` bytes before the output's position. A record cut by a mismatch is
// followed by a closing line of two backspaces, which is taken with its line
// end; a single backspace is the next record's marker and stays unread.
static void copy_cut_record(InStream* text, OutStream* binary, int64_t back) {
  if (back > 0) out_seek(binary, -back, SEEK_CUR);
  read_hex_bytes(text, binary);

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

// Prints the error line of a failed item and ends the run with status 4;
// what was written so far is flushed to the output.
[[noreturn]] static void report_error(const RecordFormat& format,
                                      int item_index, int repetition,
                                      const Failure& failure) {
  const FormatItem& item = format.items[item_index];
  char line[256];
  int length = snprintf(line, sizeof line, "Error at item %d", item_index + 1);
  if (item.type <= T_CHAR && item.count > 1) {
    length += snprintf(line + length, sizeof line - length, " (number %d)",
                       failure.number);
  }
  if (format.repeat > 1) {
    length += snprintf(line + length, sizeof line - length, ", repeat %d",
                       repetition + 1);
  }
  length += snprintf(line + length, sizeof line - length,
                     " (line %" PRId64 "?): ", text_line);
  if (failure.cause != nullptr) {
    snprintf(line + length, sizeof line - length, "%s", failure.cause);
  } else {
    snprintf(line + length, sizeof line - length, "expecting %s.\n",
             type_names[item.type]);
  }
  fputs(line, stderr);
  free_string_buffer();
  end_run(STATUS_RECORD_TEXT);
}

// Reads one use of `format`, all its repetitions, and writes the bytes.
// Returns after the last repetition, at a clean end of the text and after
// the bytes of a cut-record marker; ends the run on an error in the text.
static void write_record(const RecordFormat& format, InStream* text,
                         OutStream* binary, StringBuffer* buffer) {
  make_room(format, buffer);

  // A format of nothing but T_IGNORE items reads no text: all its passes
  // together move the output once.
  int64_t ignored = 0;
  int reads_text = 0;
  for (int i = 0; i < format.item_count; ++i) {
    if (format.items[i].type == T_IGNORE)
      ignored += format.items[i].count;
    else
      reads_text = 1;
  }
  if (!reads_text) {
    // The product saturates: a move that far fails as a seek.
    int64_t skip = ignored > INT64_MAX / format.repeat
                       ? INT64_MAX
                       : ignored * format.repeat;
    if (ignored > 0) out_seek(binary, skip, SEEK_CUR);
    text_line += format.repeat;
    return;
  }

  for (int repetition = 0; repetition < format.repeat && !binary->error;
       ++repetition) {
    // Whether an item before this one read text (and wrote its bytes), and
    // the bytes that T_IGNORE items have skipped; until the first such item
    // that is how far the output stands past the record's start.
    int read_text = 0;
    int64_t skipped = 0;

    for (int i = 0; i < format.item_count; ++i) {
      const FormatItem& item = format.items[i];
      if (item.type == T_IGNORE) {
        out_seek(binary, item.count, SEEK_CUR);
        skipped += item.count;
        continue;
      }

      Failure failure = {0, 0, nullptr};
      int step = item.type <= T_CHAR
                     ? write_values(item, text, binary, &failure)
                     : write_string(item, text, binary, buffer->data,
                                    &failure);
      if (step != STEP_DONE) {
        // A marker found as the record's first value stands for the whole
        // record, the bytes that leading T_IGNORE items passed included.
        int64_t back = !read_text && failure.number <= 1 ? skipped : 0;
        if (step == STEP_CUT) {
          copy_cut_record(text, binary, back);
          return;
        }
        // The text ended where a record would begin: the normal end. That
        // holds at the start of any repetition, since the dump of an input
        // that ends between two repetitions stops there too.
        if (text->eof && !read_text && !failure.yielded) {
          return;
        }
        if (in_getc(text) == '\b') {
          copy_cut_record(text, binary, back);
          return;
        }
        report_error(format, i, repetition, failure);
      }
      read_text = 1;
    }
    ++text_line;
  }
}

void write_records(const RecordFormat* formats, int format_count,
                   InStream* text, OutStream* binary) {
  text_line = formatted_mode == 1 ? 3 : 1;
  StringBuffer& buffer = string_buffer;

  // The first failed write ends the work: the rest would be lost too.
  while (!text->eof && !binary->error) {
    int64_t group_start = in_tell(text);
    for (int f = 0; f < format_count && !text->eof; ++f) {
      write_record(formats[f], text, binary, &buffer);
    }
    // The blank line that the record dump writes between record groups.
    if (format_count > 1) ++text_line;

    // Formats that read no text (only T_IGNORE items, or none) would never
    // meet the end of the text.
    if (!text->eof && in_tell(text) == group_start) break;
  }

  free_string_buffer();
}
