// record_dump.cc - the record dump: binary input as lines of record text.
//
// Each pass of a format reads one record and builds its line in text_size
// bytes, in the output's buffer or the format's own; nothing is stored past
// that bound. A record without strings is shown from its bytes: straight
// from the input's buffer when it holds them all, else (as when the record
// straddles the buffer's end) read into a buffer of its own first. A record
// with strings, one larger than that buffer, or one that the input ends
// inside is read value by value through the codec. Integers are formatted
// here, the floating values by value_text. (The records of a lone format
// with strings go to string_records first, which shows those at hand.)
//
// A record that the input ends inside, or whose string does not fit its
// item, is shown instead as a line holding a single backspace (the
// cut-record marker) and a hex dump of its bytes, so that the writer can
// copy those bytes back unchanged; after a mismatch a line of two
// backspaces closes those bytes, since more records follow.
#include "dump/record_dump.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "dump/hex_colour.h"
#include "dump/hex_dump.h"
#include "dump/integer_text.h"
#include "dump/line_text.h"
#include "dump/string_records.h"
#include "dump/value_text.h"
#include "format/item_tables.h"
#include "format/value_codec.h"
#include "platform/cpu_features.h"

// Puts what printf("%06llx  ", position) prints at `dest`: at least six
// lower-case hex digits, zero-filled, then two spaces. Returns its length,
// at most OFFSET_TEXT.
static const int OFFSET_TEXT = 18;

static int format_offset(char* dest, int64_t position) {
  uint64_t value = (uint64_t)position;
  int digits = hex_digit_count(value);
  if (digits < 6) digits = 6;
  for (int i = digits - 1; i >= 0; --i, value >>= 4) {
    dest[i] = hex_digits[value & 0x0f];
  }
  dest[digits] = ' ';
  dest[digits + 1] = ' ';
  return digits + 2;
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

// Characters of text[0..length) before its trailing spaces and tabs.
static inline int64_t trimmed_length(const char* text, int64_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
    --length;
  return length;
}

static inline void append_separators(LineText* line, char separator, int n) {
  if (n == 1) {
    line_append_char(line, separator);
  } else {
    line_append_repeat(line, separator, n);
  }
}

// Appends the text of one value of a value item, read into `holder`.
static void append_value(LineText* line, const FormatItem& item, int size,
                         const unsigned char* holder) {
  int zero = (item.flags & F_ZERO) != 0;
  int exp = (item.flags & F_EXP) != 0;
  int64_t value_start = line->length;
  switch (item.type) {
    case T_F16:
      append_double(line, bytes_to_half(holder), item.width, item.precision,
                    zero, exp);
      break;
    case T_F32:
      append_double(line, bytes_to_float(holder), item.width, item.precision,
                    zero, exp);
      break;
    case T_REAL48:
      append_double(line, real48_to_double(holder), item.width, item.precision,
                    zero, exp);
      break;
    case T_F64:
      append_double(line, bytes_to_double(holder), item.width, item.precision,
                    zero, exp);
      break;
    case T_F80:
      append_long_double(line, bytes_to_f80(holder), item.width, item.precision,
                         zero, exp);
      break;
    case T_CHAR:
      append_padded_char(line, unit_char(load_unsigned(holder, size)),
                         item.width);
      return;
    default:
      put_integer(line, item.type, zero, item.width,
                  size == 8 ? load_quad(holder) : load_unsigned(holder, size));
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
  int pad = item_pad_size(item) != 0;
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
    append_separators(line, separator, item.separators);
  }
}

// Bytes of one value of a value item, with the pad bytes of a "G" value.
static int value_step(const FormatItem& item) {
  return item_value_size(item) + item_pad_size(item);
}

// show_values_at for the items that have no loop of their own there, value
// by value through append_value; out of line, as the rarer case.
[[gnu::noinline]] static const unsigned char* show_other_values_at(
    const FormatItem& item, int size, int step, int reverse,
    const unsigned char* bytes, LineText* line) {
  char separator = (item.flags & F_TAB) ? '\t' : ' ';
  unsigned char holder[16];
  for (int i = 0; i < item.count; ++i, bytes += step) {
    if (item.type == T_IGNORE) {
      if (i == item.count - 1 && item.width != 0) {
        append_padded_char(line, ' ', item.width);
      }
    } else if (reverse) {
      for (int j = 0; j < size; ++j) holder[j] = bytes[size - 1 - j];
      append_value(line, item, size, holder);
    } else {
      append_value(line, item, size, bytes);
    }
    append_separators(line, separator, item.separators);
  }
  return bytes;
}

// How show_planned_values shows an item from the bytes at hand.
enum PlanKind {
  PLAN_NONE,      // not a value item: shows nothing
  PLAN_HEX_RUN,   // hex in exactly its digits, one separator: hex_run_writers
  PLAN_WORD,      // a 16-bit decimal: put_word
  PLAN_INTEGER,   // any other integer: write_integer
  PLAN_DECIMAL32, // a 32-bit decimal: put_decimal32
  PLAN_DECIMAL64, // a 64-bit decimal: put_decimal64
  PLAN_FLOATING,  // a float or a double: append_double
  PLAN_SKIP,      // ignored bytes that show nothing (no width, no separator)
  PLAN_OTHER,     // show_other_values_at
};

// What a value item's settings come to, worked out once for its format
// rather than for each record.
struct ItemPlan {
  int kind;         // PlanKind
  int size;         // bytes of a value
  int step;         // bytes from one value to the next
  int reverse;      // most significant byte first, in a value of two or more
  int count;
  int width;
  int precision;
  int zero;         // F_ZERO
  int exp;          // F_EXP
  int blank;        // trailing zeros of a floating value become spaces
  int wide;         // PLAN_DECIMAL32 whose field always takes the width
  int fixed;        // an integer's field is always `width` long: the width
                    // is at least type_widths of its type
  int separators;
  char separator;
  int64_t room;     // text the whole item can take, for the integer kinds
  const IntegerForm* form;
  const FormatItem* item;
};

// Room that every line buffer has past its text_size bytes, so that the
// integer loops may store a fixed eight bytes where a field is shorter.
static const int LINE_SLACK = 16;

// Bytes of the largest fixed-size record that is read into a buffer of
// dump_record's own when the stream does not hold it whole; a larger one is
// read value by value.
static const size_t RECORD_HOLD = 4096;

static ItemPlan plan_item(const FormatItem& item) {
  ItemPlan plan = {};
  plan.item = &item;
  if (is_kind(item.type, KIND_STRING)) return plan;
  plan.size = item_value_size(item);
  plan.step = value_step(item);
  plan.reverse = (item.flags & F_REVERSE) != 0 && plan.size > 1;
  plan.count = item.count;
  plan.width = item.width;
  plan.precision = item.precision;
  plan.zero = (item.flags & F_ZERO) != 0;
  plan.exp = (item.flags & F_EXP) != 0;
  plan.blank = item.precision > 0 && !plan.zero && !plan.exp;
  plan.separators = item.separators;
  plan.separator = (item.flags & F_TAB) ? '\t' : ' ';
  plan.kind = PLAN_OTHER;
  if (is_kind(item.type, KIND_INTEGER) && item.width >= 0 && item.count > 0 &&
      item.separators >= 0) {
    plan.form = &integer_forms[item.type];
    plan.fixed = item.width >= type_widths[item.type];
    int widest = item.width > type_widths[item.type] ? item.width
                                                     : type_widths[item.type];
    // Below 2^32 times below 2^31: the product cannot overflow.
    plan.room = ((int64_t)widest + item.separators) * item.count;
    if (plan.form->hex && plan.zero && item.width == 2 * plan.size &&
        item.separators == 1) {
      plan.kind = PLAN_HEX_RUN;
    } else if (!plan.form->hex && plan.form->bits == 16 &&
               std::endian::native == std::endian::little) {
      plan.kind = PLAN_WORD;
    } else if (!plan.form->hex && plan.form->bits == 32 &&
               std::endian::native == std::endian::little) {
      plan.kind = PLAN_DECIMAL32;
      plan.wide = item.width >= 10 + plan.form->is_signed && item.width <= 16;
    } else if (!plan.form->hex && plan.form->bits == 64 &&
               std::endian::native == std::endian::little) {
      plan.kind = PLAN_DECIMAL64;
    } else {
      plan.kind = PLAN_INTEGER;
    }
  } else if (type_kinds[item.type].ieee) {
    plan.kind = PLAN_FLOATING;
  } else if (item.type == T_IGNORE && item.width == 0 &&
             item.separators <= 0) {
    plan.kind = PLAN_SKIP;
  }
  return plan;
}

// Stores the separators after a value of an integer loop.
static inline char* put_separators(char* at, char separator, int separators) {
  if (separators == 1) {
    *at++ = separator;
  } else if (separators > 1) {
    memset(at, separator, (size_t)separators);
    at += separators;
  }
  return at;
}

#ifdef QJ_HEX_VECTOR

// Runs of 16-bit hex values (as "W" and "~W" print them, with one
// separator), eight values a vector on processors that have SSSE3: the
// sixteen bytes become their 32 digits by two table shuffles, and each pair
// of values takes ten characters, shuffled into place with the separators,
// stored as sixteen bytes (the last store reaches six bytes past the text,
// within LINE_SLACK). `count` is a multiple of 8. That is done for `lines`
// runs one after the other; with `line_end`, the last separator of each run
// becomes a line end, as a line of the values alone ends. Returns the end of
// the text.
[[gnu::target("ssse3")]] static char* put_word_hex_vectors(
    char* at, const unsigned char* bytes, size_t lines, int count,
    int reverse, char separator, int line_end) {
  const __m128i digits = _mm_loadu_si128((const __m128i*)hex_digits);
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const char z = (char)0x80;  // a zero byte, where a separator goes
  // Digit pairs of bytes 0 to 7 of a half, two values a chunk: the more
  // significant byte first, or the first byte first when reversed.
  const __m128i first = reverse ? _mm_setr_epi8(0, 1, 2, 3, z, 4, 5, 6, 7, z,
                                                z, z, z, z, z, z)
                                : _mm_setr_epi8(2, 3, 0, 1, z, 6, 7, 4, 5, z,
                                                z, z, z, z, z, z);
  const __m128i second = _mm_add_epi8(
      first, _mm_setr_epi8(8, 8, 8, 8, 0, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0));
  const __m128i separators = _mm_setr_epi8(0, 0, 0, 0, separator, 0, 0, 0, 0,
                                           separator, 0, 0, 0, 0, 0, 0);
  for (size_t line = 0; line < lines; ++line) {
    for (int i = 0; i < count; i += 8, bytes += 16, at += 40) {
      __m128i v = _mm_loadu_si128((const __m128i*)bytes);
      __m128i high = _mm_shuffle_epi8(
          digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
      __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
      __m128i a = _mm_unpacklo_epi8(high, low);  // bytes 0 to 7
      __m128i b = _mm_unpackhi_epi8(high, low);  // bytes 8 to 15
      _mm_storeu_si128((__m128i*)at,
                       _mm_or_si128(_mm_shuffle_epi8(a, first), separators));
      _mm_storeu_si128((__m128i*)(at + 10),
                       _mm_or_si128(_mm_shuffle_epi8(a, second), separators));
      _mm_storeu_si128((__m128i*)(at + 20),
                       _mm_or_si128(_mm_shuffle_epi8(b, first), separators));
      _mm_storeu_si128((__m128i*)(at + 30),
                       _mm_or_si128(_mm_shuffle_epi8(b, second), separators));
    }
    if (line_end) at[-1] = '\n';
  }
  return at;
}
#endif

// put_integer_values for the integers other than hex runs, words and
// 32-bit decimals.
static char* put_other_integers(const ItemPlan& plan,
                                const unsigned char** from, char* at) {
  const IntegerForm& form = *plan.form;
  const unsigned char* bytes = *from;
  int size = plan.size;
  int width = plan.width;
  // Hex with leading zeros in a field of at least all the digits, as "W"
  // and its kin print by default: every byte is two digits.
  int full_hex = form.hex && plan.zero && width >= 2 * size;
  if (size == 8) {
    for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
      uint64_t value =
          plan.reverse ? load_quad_reversed(bytes) : load_quad(bytes);
      at = write_quad(at, form, plan.zero, width, value);
      at = put_separators(at, plan.separator, plan.separators);
    }
    *from = bytes;
    return at;
  }
  for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
    uint32_t value = plan.reverse ? load_reversed(bytes, size)
                                  : load_unsigned(bytes, size);
    if (full_hex) {
      if (width > 2 * size) {
        memset(at, '0', (size_t)(width - 2 * size));
        at += width - 2 * size;
      }
      for (int j = size - 1; j >= 0; --j, at += 2) {
        memcpy(at, digit_pairs.hex + 2 * ((value >> (8 * j)) & 0xff), 2);
      }
    } else {
      at = write_integer(at, form, plan.zero, width, value);
    }
    at = put_separators(at, plan.separator, plan.separators);
  }
  *from = bytes;
  return at;
}

// The values of a PLAN_WORD item with their separators; FIXED: plan.fixed.
template <bool FIXED>
[[gnu::always_inline]] static inline char* put_words(
    const ItemPlan& plan, const unsigned char* bytes, char* at) {
  for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
    uint32_t value = plan.reverse ? load_reversed(bytes, 2)
                                  : load_unsigned(bytes, 2);
    at = put_word<FIXED>(at, *plan.form, plan.zero, plan.width, value);
    at = put_separators(at, plan.separator, plan.separators);
  }
  return at;
}

// The same for PLAN_DECIMAL64.
template <bool FIXED>
[[gnu::always_inline]] static inline char* put_quads(
    const ItemPlan& plan, const unsigned char* bytes, char* at) {
  for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
    uint64_t value =
        plan.reverse ? load_quad_reversed(bytes) : load_quad(bytes);
    at = put_decimal64<FIXED>(at, *plan.form, plan.zero, plan.width, value);
    at = put_separators(at, plan.separator, plan.separators);
  }
  return at;
}

// 1 for the plans of integer items, whose whole text is at most plan.room.
static int is_integer_plan(int kind) {
  return kind == PLAN_HEX_RUN || kind == PLAN_WORD || kind == PLAN_INTEGER ||
         kind == PLAN_DECIMAL32 || kind == PLAN_DECIMAL64;
}

// Writes the values of an integer item at `at`, with their separators, and
// returns the end of the text; *from moves past their bytes. There is no
// bound check: the caller has made sure that plan.room bytes (and
// LINE_SLACK) fit there.
[[gnu::always_inline]] static inline char* put_integer_values(
    const ItemPlan& plan, const unsigned char** from, char* at) {
  const unsigned char* bytes = *from;
  if (plan.kind == PLAN_DECIMAL32 && plan.wide) {
    int i = 0;
#ifdef QJ_SSE2
    for (; i + 2 <= plan.count; i += 2, bytes += 2 * (size_t)plan.step) {
      uint32_t a = plan.reverse ? load_reversed(bytes, 4)
                                : load_unsigned(bytes, 4);
      uint32_t b = plan.reverse ? load_reversed(bytes + plan.step, 4)
                                : load_unsigned(bytes + plan.step, 4);
      at = put_decimal32_wide_pair(at, *plan.form, plan.zero, plan.width, a,
                                   b, plan.separator, plan.separators);
    }
#endif
    for (; i < plan.count; ++i, bytes += plan.step) {
      uint32_t value = plan.reverse ? load_reversed(bytes, 4)
                                    : load_unsigned(bytes, 4);
      at = put_decimal32_wide(at, *plan.form, plan.zero, plan.width, value);
      at = put_separators(at, plan.separator, plan.separators);
    }
  } else if (plan.kind == PLAN_DECIMAL32) {
    for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
      uint32_t value = plan.reverse ? load_reversed(bytes, 4)
                                    : load_unsigned(bytes, 4);
      at = put_decimal32(at, *plan.form, plan.zero, plan.width, value);
      at = put_separators(at, plan.separator, plan.separators);
    }
  } else if (plan.kind == PLAN_HEX_RUN) {
    int count = plan.count;
#ifdef QJ_HEX_VECTOR
    if (plan.size == 2 && plan.step == 2 && count >= 8 && has_ssse3()) {
      int vectors = count & ~7;
      at = put_word_hex_vectors(at, bytes, 1, vectors, plan.reverse,
                                plan.separator, 0);
      bytes += 2 * (size_t)vectors;
      count -= vectors;
    }
#endif
    at = hex_run_writers[plan.reverse][plan.size - 1](at, bytes, count,
                                                      plan.step,
                                                      plan.separator);
    bytes += (size_t)plan.step * (size_t)count;
  } else if (plan.kind == PLAN_WORD) {
    if (plan.fixed) {
      at = put_words<true>(plan, bytes, at);
    } else {
      at = put_words<false>(plan, bytes, at);
    }
    bytes += (size_t)plan.step * (size_t)plan.count;
  } else if (plan.kind == PLAN_DECIMAL64) {
    if (plan.fixed) {
      at = put_quads<true>(plan, bytes, at);
    } else {
      at = put_quads<false>(plan, bytes, at);
    }
    bytes += (size_t)plan.step * (size_t)plan.count;
  } else {
    return put_other_integers(plan, from, at);
  }
  *from = bytes;
  return at;
}

// show_planned_values for halves, floats and doubles, straight to
// append_double.
static const unsigned char* show_floating_at(const ItemPlan& plan,
                                             const unsigned char* bytes,
                                             LineText* line, int64_t* kept) {
  int is_float = plan.size == 4;
  for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
    double value;
    if (plan.size == 2) {
      value = half_bits_to_double(plan.reverse ? load_reversed(bytes, 2)
                                               : load_unsigned(bytes, 2));
    } else if (is_float) {
      uint32_t bits = plan.reverse ? load_reversed(bytes, 4)
                                   : load_unsigned(bytes, 4);
      value = std::bit_cast<float>(bits);
    } else {
      uint64_t bits = plan.reverse ? (uint64_t)load_reversed(bytes, 4) << 32 |
                                         load_reversed(bytes + 4, 4)
                                   : (uint64_t)load_unsigned(bytes + 4, 4)
                                             << 32 |
                                         load_unsigned(bytes, 4);
      value = std::bit_cast<double>(bits);
    }
    if (plan.blank) {
      *kept = append_double_blanked(line, value, plan.width, plan.precision);
    } else {
      append_double(line, value, plan.width, plan.precision, plan.zero,
                    plan.exp);
      *kept = line->length;
    }
    append_separators(line, plan.separator, plan.separators);
  }
  // A left-aligned value ends in its padding.
  if (plan.width < 0 && plan.count > 0) *kept = -1;
  return bytes;
}

// Shows a value item from bytes already at hand, `bytes` the first of the
// item's count values; returns the byte after them. This is what
// dump_value_item shows when no read meets the end of the input. Integers
// whose whole item fits the buffer are written in place, free of
// per-character bounds checks.
//
// An item that shows a value sets *kept to the length of the line up to the
// last character of its text that is not blank, or to -1 where that is not
// known; an item of no values leaves it alone. Past that the line holds
// only blanks, until a later item shows a value.
static const unsigned char* show_planned_values(const ItemPlan& plan,
                                                const unsigned char* bytes,
                                                LineText* line,
                                                int64_t* kept) {
  switch (plan.kind) {
    case PLAN_NONE:
      return bytes;
    case PLAN_DECIMAL32:
    case PLAN_DECIMAL64:
    case PLAN_HEX_RUN:
    case PLAN_WORD:
    case PLAN_INTEGER:
      if (plan.room <= line->size - 1 - line->length) {
        char* at = put_integer_values(plan, &bytes, line->text + line->length);
        line->length = at - line->text;
        // Right-aligned: the digits end the field.
        *kept = line->length - plan.separators;
        return bytes;
      }
      break;
    case PLAN_FLOATING:
      return show_floating_at(plan, bytes, line, kept);
    case PLAN_SKIP:
      return bytes + (plan.count > 0 ? (size_t)plan.step * plan.count : 0);
  }
  if (plan.count > 0) *kept = -1;
  return show_other_values_at(*plan.item, plan.size, plan.step, plan.reverse,
                              bytes, line);
}

// Bytes that one record of the format takes, or -1 when that varies (it
// holds a string).
static int64_t fixed_record_bytes(const RecordFormat& format) {
  int64_t total = 0;
  for (int i = 0; i < format.item_count && i < MAX_ITEMS; ++i) {
    const FormatItem& item = format.items[i];
    if (is_kind(item.type, KIND_STRING)) return -1;
    if (item.count > 0) total += (int64_t)value_step(item) * item.count;
  }
  return total;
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
  const int length_size = type_kinds[item.type].length_size;
  if (length_size > 0) {
    unsigned char bytes[4];
    if (in->eof || !read_value(bytes, length_size, reverse, in)) return 0;
    to_read = bytes_to_unsigned(bytes, length_size);
    if (item.count != 1 && to_read > (uint32_t)item.count) return 1;
  }

  uint32_t shown = 0;
  int ended = in->eof;  // no unit is read once the input has ended
  int met_zero = 0;
  while (shown < to_read && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit)) {
      ended = 1;
    } else if (unit == 0 && length_size == 0) {
      met_zero = 1;
      break;
    } else {
      line_append_char(line, unit_char(unit));
      ++shown;
    }
  }

  // A zero-terminated string that filled its field must be followed by its
  // zero unit; a read at the end of the input counts as a missing one.
  if (length_size == 0 && !met_zero && !ended) {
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

int64_t show_value_text(const FormatItem* item, const unsigned char* bytes,
                        int64_t size, char* text, int64_t capacity) {
  LineText line = {text, capacity, 0};
  if (is_kind(item->type, KIND_STRING)) {
    InStream in;
    in_open_memory(&in, bytes, (size_t)size);
    if (dump_string_item(*item, &in, &line) || in.eof) return -1;
    return line.length;
  }
  if (is_kind(item->type, KIND_IGNORE) || size < value_step(*item)) return -1;
  // The value in the normal layout, as read_value gives it.
  int n = item_value_size(*item);
  unsigned char holder[16];
  int reverse = (item->flags & F_REVERSE) != 0;
  for (int i = 0; i < n; ++i) holder[i] = bytes[reverse ? n - 1 - i : i];
  append_value(&line, *item, n, holder);
  return line.length;
}

// 1 when the line has reached its buffer's size. The line then grows, as
// printf widens a field for a value wider than it (and the writer reads
// values of any width): the record is shown again in a larger buffer.
static inline int check_buffer(const LineText* line) {
  return line->length >= line->size;
}

// The end of a dump whose line outgrew its buffer by `excess` bytes past the
// last one it may use, where the record cannot be read again (a pipe that no
// longer holds its bytes): the record text would be cut, so the caller drops
// what the output still holds.
static DumpResult stop_overflow(int64_t excess) {
  out_settle_all();  // the lines written so far go before the message
  fprintf(stderr, "Buffer overflow; try increasing width by %lld.\n",
          (long long)excess);
  return {STATUS_MEMORY, 1};
}

// Shows a record that could not be shown as values: the cut-record marker,
// then a hex dump of its bytes from `start` to where reading stopped. A
// record that read nothing shows nothing. A record cut by a mismatch gets a
// closing line of two backspaces after its bytes; one cut by the end of the
// input needs none, since nothing follows it.
static void show_cut_record(InStream* in, OutStream* out, int64_t start,
                            const Settings* settings) {
  int64_t stop = in_tell(in);
  if (stop == start) return;
  int at_end = in->eof;
  // A short record whose bytes the stream still holds, as a mismatch on
  // bytes at hand mostly is, is one line shown from where they stand; the
  // stream is already where the record stopped. (Coloured hex takes the
  // general way.)
  if (!settings->hex_colour && start >= in_held_from(in) &&
      stop - start <= settings->line_width) {
    put_cut_marker(out, 1, settings);
    dump_hex_line(out, in_held_at(in, start), (size_t)(stop - start), start,
                  settings);
    if (!at_end) put_cut_marker(out, 2, settings);
    return;
  }
  // A pipe keeps only so much for seeking back; bytes it no longer holds
  // cannot be shown.
  if (in_seek(in, start) != 0) return;
  put_cut_marker(out, 1, settings);
  dump_hex(in, out, stop - start, settings);
  if (at_end) {
    // The seek cleared the end-of-file indicator and the hex dump read no
    // further than the record's bytes: repeat the read that met the end, so
    // that the caller sees the input as ended.
    int c = in_getc(in);
    if (c >= 0) in_ungetc(in, c);
  } else {
    put_cut_marker(out, 2, settings);
  }
}

// What dump_records keeps for each format: its text buffer (text_size bytes
// and LINE_SLACK), the plan of each item, and the bytes its records take
// when that is fixed.
struct FormatText {
  char* text;
  ItemPlan plans[MAX_ITEMS];
  int64_t record_bytes;  // -1: the format holds a string
  int64_t size;          // bytes of text, text_size until a line grows it
  int reads_text;        // an item other than T_IGNORE
  int needs_check;       // a line might not read back: line_needs_check
  int may_overflow;      // a line can reach text_size: check each item
  int integers_only;     // integer items alone, and no line reaches text_size
  int trim;              // the last item's separators, for integers_only
  int64_t bound;         // line_bound of the format
};

RecordLineCheck record_line_check = nullptr;

// Makes the format's own buffer hold at least `needed` bytes of text, for a
// line that outgrew it. Returns 0 after the message when that memory cannot
// be had; the buffer is then as it was.
static int grow_text(FormatText* buffer, int64_t needed) {
  int64_t size = buffer->size > INT64_MAX / 2 ? INT64_MAX : buffer->size * 2;
  if (size < needed) size = needed;
  char* text = nullptr;
  if ((uint64_t)size <= SIZE_MAX - LINE_SLACK)
    text = (char*)realloc(buffer->text, (size_t)size + LINE_SLACK);
  if (text == nullptr) {
    fputs("Not enough memory to store record.\n", stderr);
    return 0;
  }
  buffer->text = text;
  buffer->size = size;
  return 1;
}

// show_records_at_hand for a format of integers alone (integers_only): `n`
// records at hand, each line written straight after the one before, with no
// bound check (no line reaches text_size, and the caller has made room for
// n of them) and no scan for trailing blanks, then all committed at once.
// Out of line, so that its loops get the registers to themselves.
[[gnu::noinline]] static void show_integer_records(const FormatText& buffer,
                                                   int item_count, size_t n,
                                                   int offsets, InStream* in,
                                                   OutStream* out) {
  const ItemPlan* plans = buffer.plans;
  const unsigned char* bytes = in_bytes(in);
  char* at = out_cursor(out);
  int trim = buffer.trim;
  if (item_count == 1 && !offsets && plans[0].count == 1 &&
      plans[0].kind == PLAN_DECIMAL32) {
    // One 32-bit decimal a line, as in "qj -rl": the field, then the line
    // end (the separators would be trimmed), with the settings in
    // registers.
    const IntegerForm form = *plans[0].form;
    int zero = plans[0].zero;
    int width = plans[0].width;
    int reverse = plans[0].reverse;
    int step = plans[0].step;
    if (plans[0].wide) {
      size_t k = 0;
#ifdef QJ_SSE2
      for (; k + 2 <= n; k += 2, bytes += 2 * (size_t)step) {
        uint32_t a = reverse ? load_reversed(bytes, 4) : load_unsigned(bytes, 4);
        uint32_t b = reverse ? load_reversed(bytes + step, 4)
                             : load_unsigned(bytes + step, 4);
        at = put_decimal32_wide_pair(at, form, zero, width, a, b, '\n', 1);
      }
#endif
      for (; k < n; ++k, bytes += step) {
        uint32_t value =
            reverse ? load_reversed(bytes, 4) : load_unsigned(bytes, 4);
        at = put_decimal32_wide(at, form, zero, width, value);
        *at++ = '\n';
      }
    } else {
      for (size_t k = 0; k < n; ++k, bytes += step) {
        uint32_t value =
            reverse ? load_reversed(bytes, 4) : load_unsigned(bytes, 4);
        at = put_decimal32(at, form, zero, width, value);
        *at++ = '\n';
      }
    }
#ifdef QJ_HEX_VECTOR
  } else if (item_count == 1 && !offsets && plans[0].kind == PLAN_HEX_RUN &&
             plans[0].size == 2 && plans[0].step == 2 &&
             plans[0].count % 8 == 0 && has_ssse3()) {
    // Lines of 16-bit hex values alone, as "qj -r8W" shows them: one call
    // for all the lines.
    at = put_word_hex_vectors(at, bytes, n, plans[0].count, plans[0].reverse,
                              plans[0].separator, 1);
    bytes += n * (size_t)buffer.record_bytes;
#endif
  } else if (item_count == 1 && !offsets) {
    // One item a line: its settings stay in registers.
    const ItemPlan plan = plans[0];
    for (size_t k = 0; k < n; ++k) {
      at = put_integer_values(plan, &bytes, at) - trim;
      *at++ = '\n';
    }
  } else {
    int64_t position = in_tell(in);
    int64_t record_bytes = buffer.record_bytes;
    for (size_t k = 0; k < n; ++k, position += record_bytes) {
      if (offsets) at += format_offset(at, position);
      for (int i = 0; i < item_count; ++i) {
        at = put_integer_values(plans[i], &bytes, at);
      }
      at -= trim;
      *at++ = '\n';
    }
  }
  out_commit_to(out, at);
  in_consume_to(in, bytes);
}

// The value of SIZE bytes (a half, a float or a double) at `bytes`.
template <int SIZE>
static inline double floating_value(const unsigned char* bytes, int reverse) {
  if (SIZE == 2) {
    return half_bits_to_double(reverse ? load_reversed(bytes, 2)
                                       : load_unsigned(bytes, 2));
  } else if (SIZE == 4) {
    return std::bit_cast<float>(reverse ? load_reversed(bytes, 4)
                                        : load_unsigned(bytes, 4));
  }
  return std::bit_cast<double>(reverse ? load_quad_reversed(bytes)
                                       : load_quad(bytes));
}

// show_records_at_hand for lines of one floating item of SIZE-byte values
// (right-aligned, no offsets), as "-rf" and "-rd:e" show them: `n` lines
// from *bytes at *at, the settings in registers, each line cut where the
// text of its last value ends. Returns the lines shown, with both pointers
// past them; a line that outgrows text_size stops it, with *excess set to
// the bytes it needed past the last it may use.
template <int SIZE>
[[gnu::noinline]] static int64_t show_floating_lines(
    const ItemPlan& item_plan, int64_t text_size, size_t n,
    const unsigned char** from, char** to, int64_t* excess) {
  const ItemPlan plan = item_plan;
  const unsigned char* bytes = *from;
  char* at = *to;
  for (size_t k = 0; k < n; ++k) {
    LineText line = {at, text_size, 0};
    const unsigned char* record = bytes;
    int64_t kept = 0;
    for (int i = 0; i < plan.count; ++i, record += plan.step) {
      double value = floating_value<SIZE>(record, plan.reverse);
      if (plan.blank) {
        kept = append_double_blanked(&line, value, plan.width, plan.precision);
      } else {
        append_double(&line, value, plan.width, plan.precision, plan.zero,
                      plan.exp);
        kept = line.length;
      }
      append_separators(&line, plan.separator, plan.separators);
    }
    if (check_buffer(&line)) {
      *excess = line.length - line.size + 1;
      n = k;
      break;
    }
    bytes = record;
    at += kept;
    *at++ = '\n';
  }
  *from = bytes;
  *to = at;
  return (int64_t)n;
}

// Shows the records of a format whose bytes are fixed, as many of them in a
// row as the input holds at hand and the output's buffer has room for, up
// to `passes` (negative: no limit); returns how many it showed. Each line
// is built in place, as dump_record builds it, with the settings of the
// format worked out once here rather than for each record. A line that
// outgrows text_size stops it, with *excess set to the bytes it needed past
// the last it may use (else left alone); that record is not shown.
static int64_t show_records_at_hand(const FormatText& buffer, int item_count,
                                    int64_t text_size, int64_t passes,
                                    InStream* in, OutStream* out,
                                    const Settings* settings,
                                    int64_t* excess) {
  size_t record_bytes = (size_t)buffer.record_bytes;
  size_t line_room = (size_t)text_size + OFFSET_TEXT + 1 + LINE_SLACK;
  out_space(out, line_room);
  if (out->error) return 0;
  size_t n = in_count(in) / record_bytes;
  size_t fit = out_room(out) / line_room;
  if (n > fit) n = fit;
  if (passes >= 0 && (uint64_t)passes < n) n = (size_t)passes;

  int offsets = settings->show_offsets == 1;
  if (buffer.integers_only) {
    show_integer_records(buffer, item_count, n, offsets, in, out);
    return (int64_t)n;
  }
  // The lines follow one another in the output's buffer, each taken as a
  // whole when it is done; the output and the input are told once, at the
  // end of the run.
  int check = buffer.may_overflow;
  const ItemPlan* plans = buffer.plans;
  const unsigned char* bytes = in_bytes(in);
  char* at = out_cursor(out);
  if (item_count == 1 && !offsets && plans[0].kind == PLAN_FLOATING &&
      plans[0].width >= 0) {
    int64_t shown = 0;
    if (plans[0].size == 2) {
      shown = show_floating_lines<2>(plans[0], text_size, n, &bytes, &at,
                                     excess);
    } else if (plans[0].size == 4) {
      shown = show_floating_lines<4>(plans[0], text_size, n, &bytes, &at,
                                     excess);
    } else {
      shown = show_floating_lines<8>(plans[0], text_size, n, &bytes, &at,
                                     excess);
    }
    out_commit_to(out, at);
    in_consume_to(in, bytes);
    return shown;
  }
  int64_t position = in_tell(in);
  size_t k = 0;
  for (; k < n; ++k, position += (int64_t)record_bytes) {
    char* text = offsets ? at + format_offset(at, position) : at;
    LineText line = {text, text_size, 0};
    const unsigned char* record = bytes;
    int64_t kept = 0;
    int i = 0;
    for (; i < item_count; ++i) {
      record = show_planned_values(plans[i], record, &line, &kept);
      // A line that outgrows its buffer ends the run there.
      if (check && check_buffer(&line)) break;
    }
    if (i < item_count) {
      *excess = line.length - line.size + 1;
      break;
    }
    bytes = record;
    // Trailing spaces and tabs go.
    at = text + (kept >= 0 ? kept : trimmed_length(text, line.length));
    *at++ = '\n';
  }
  out_commit_to(out, at);
  in_consume_to(in, bytes);
  return (int64_t)k;
}

// 1 when a line of a buffer of `size` bytes is built straight in the
// output's buffer, behind room for its offset.
static int builds_in_place(int64_t size) {
  return size <= (int64_t)OUT_BUFFER_SIZE - OFFSET_TEXT - 1 - LINE_SLACK;
}

// Applies one format for `passes` passes (a negative count never runs out),
// a line per pass. Returns the passes made: it stops after the last one, or
// after the first record that is cut; the input has ended unless a record's
// line failed the line check. A line that outgrows its buffer grows it and
// is made again; only where the input cannot go back to the record, or
// memory cannot be had, does it stop, with *failed set after the message.
//
// A line is built straight in the output's buffer when its text_size fits
// there, behind room for its offset; it counts as written only when it is
// complete, so a cut record leaves nothing of it. Other lines are built in
// the format's own buffer and then copied out.
static int64_t dump_record(const RecordFormat& format, FormatText* buffer,
                           int64_t passes, InStream* in, OutStream* out,
                           const Settings* settings, DumpResult* failed) {
  const int formatted_mode = settings->formatted_mode;
  const int show_offsets = settings->show_offsets;
  int in_place = builds_in_place(buffer->size);
  int item_count = format.item_count;
  if (item_count > MAX_ITEMS) item_count = MAX_ITEMS;
  int check = formatted_mode == 1 && record_line_check != nullptr &&
              buffer->reads_text && buffer->needs_check;

  // A line that outgrows its buffer is made again from the record's bytes,
  // which a pipe may no longer hold when the record is long or holds a
  // string: there the buffer takes the longest line at once, where that
  // can be had.
  if (!in->seekable && buffer->bound > buffer->size &&
      (buffer->record_bytes < 0 ||
       buffer->record_bytes > (int64_t)RECORD_HOLD)) {
    if (!grow_text(buffer, buffer->bound + 1)) {
      *failed = {STATUS_MEMORY, 0};
      return 0;
    }
    in_place = builds_in_place(buffer->size);
  }

  // The first failed write ends the dump: the rest would be lost too.
  for (int64_t pass = 0; pass != passes && !out->error; ++pass) {
    // Runs of records at hand go through the lean loop; the record that
    // straddles the end of what the input holds, one at a time below.
    // (Formatted lines are checked and may grow: they take the general way.)
    if (in_place && formatted_mode != 1 && buffer->record_bytes > 0 &&
        !in->eof && (int64_t)in_count(in) >= buffer->record_bytes) {
      int64_t excess = 0;
      int64_t shown = show_records_at_hand(*buffer, item_count, buffer->size,
                                           passes < 0 ? -1 : passes - pass,
                                           in, out, settings, &excess);
      if (excess > 0) {
        // The record that outgrew the line is not taken: it is shown again
        // in a buffer large enough, as printf would widen its line.
        if (!grow_text(buffer, buffer->size + excess)) {
          *failed = {STATUS_MEMORY, 0};
          return pass + shown;
        }
        in_place = builds_in_place(buffer->size);
        pass += shown - 1;
        continue;
      }
      if (shown > 0) {
        pass += shown - 1;
        continue;
      }
    }
    int64_t start = in_tell(in);
    char offset[OFFSET_TEXT];
    int offset_length = 0;
    LineText line = {buffer->text, buffer->size, 0};
    if (in_place) {
      char* space =
          out_space(out, (size_t)buffer->size + OFFSET_TEXT + 1 + LINE_SLACK);
      if (show_offsets == 1) offset_length = format_offset(space, start);
      line.text = space + offset_length;
    } else if (show_offsets == 1) {
      offset_length = format_offset(offset, start);
    }

    // A record of fixed size is shown from its bytes: where the stream holds
    // them all, where they stand (no read can meet the end then); else, as
    // when it straddles the end of what the stream holds, read into `held`
    // first. A record that the input ends inside is gone through value by
    // value from the bytes it has, just as from the input, so that the
    // buffer check sees what it would, and is then shown cut.
    int outgrown = 0;
    const unsigned char* bytes = nullptr;
    unsigned char held[RECORD_HOLD];
    InStream cut;
    InStream* values_from = in;
    if (buffer->record_bytes >= 0 && !in->eof) {
      size_t record_bytes = (size_t)buffer->record_bytes;
      if (in_count(in) >= record_bytes) {
        bytes = in_bytes(in);
        in_consume(in, record_bytes);
      } else if (record_bytes <= sizeof held) {
        size_t got = in_read(in, held, record_bytes);
        if (got == record_bytes) {
          bytes = held;
        } else {
          in_open_memory(&cut, held, got);
          values_from = &cut;
        }
      }
    }
    if (bytes != nullptr) {
      for (int i = 0; i < item_count && !outgrown; ++i) {
        int64_t kept = 0;  // the trailing blanks are scanned for below
        bytes = show_planned_values(buffer->plans[i], bytes, &line, &kept);
        outgrown = check_buffer(&line);
      }
    } else {
      int mismatch = 0;
      for (int i = 0; i < item_count && !mismatch && !outgrown; ++i) {
        const FormatItem& item = format.items[i];
        if (!is_kind(item.type, KIND_STRING)) {
          dump_value_item(item, values_from, &line);
        } else {
          mismatch = dump_string_item(item, in, &line);
        }
        if (!mismatch) outgrown = check_buffer(&line);
      }
      // A format that reads no text leaves nothing for the writer to read
      // back: in formatted mode the bytes it takes stay as they are, and an
      // incomplete record of it is not shown.
      if (in->eof && formatted_mode == 1 && !buffer->reads_text) {
        return pass + 1;
      }
      // A record that the input ended in is cut whatever its line: one
      // that outgrew its buffer is not made again.
      if (in->eof || (!outgrown && mismatch)) {
        show_cut_record(in, out, start, settings);
        return pass + 1;
      }
    }

    // A line that outgrew its buffer is made again in one large enough, as
    // printf would widen it; only a pipe that no longer holds the record's
    // bytes ends the dump there.
    if (outgrown) {
      if (in_seek(in, start) != 0) {
        *failed = stop_overflow(line.length - line.size + 1);
        return pass;
      }
      if (!grow_text(buffer, line.length + 1)) {
        *failed = {STATUS_MEMORY, 0};
        return pass;
      }
      in_place = builds_in_place(buffer->size);
      --pass;
      continue;
    }

    // In formatted mode a line that would not read back as the record's
    // values is shown as a cut record.
    if (check) {
      int64_t stop = in_tell(in);
      if (in_seek(in, start) == 0) {
        int good = record_line_check(&format, line.text, line.length, in,
                                     start);
        in_seek(in, stop);
        if (!good) {
          show_cut_record(in, out, start, settings);
          return pass + 1;
        }
      }
    }

    // The line passed the buffer check, so all its text is stored. Its
    // trailing spaces and tabs go; then it ends with a line end.
    int64_t length = line.length;
    const char* text = line.text;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
      --length;
    if (in_place) {
      line.text[length] = '\n';
      out_commit(out, (size_t)(offset_length + length + 1));
    } else {
      out_write(out, offset, (size_t)offset_length);
      out_write(out, text, (size_t)length);
      out_putc(out, '\n');
    }
  }
  return passes;
}

// 1 when a line of the format might not read back value for value, so that
// the line check must look at it. It always reads back when every value is a
// number whose text the writer takes whole: an integer within its width (or
// of no width limit), a float, a double or a ten-byte value, each followed by
// a separator (the line end follows the last). Characters, strings and
// six-byte reals (whose largest values can round past their range) and
// values run together are checked.
static int line_needs_check(const RecordFormat& format) {
  int item_count =
      format.item_count < MAX_ITEMS ? format.item_count : MAX_ITEMS;
  for (int i = 0; i < item_count; ++i) {
    const FormatItem& item = format.items[i];
    int last = i == item_count - 1;
    if (item.separators < 1 && !(last && item.count == 1)) return 1;
    if (!type_kinds[item.type].reads_back) return 1;
    if (is_kind(item.type, KIND_INTEGER) && item.width != 0 &&
        item.width < type_widths[item.type])
      return 1;
  }
  return 0;
}

// The longest line that a record of the format can show, or -1 when that
// passes PIPE_LINE_MOST. Its values are as wide as printf makes them: a
// floating value has the digits before the point of its type's largest
// value, its sign, point and precision (its exponent form is never longer),
// a string as many characters as its length field or its item allow.
static const int64_t PIPE_LINE_MOST = 16 << 20;

static int64_t line_bound(const RecordFormat& format) {
  int64_t total = 0;
  for (int i = 0; i < format.item_count && i < MAX_ITEMS; ++i) {
    const FormatItem& item = format.items[i];
    int64_t width = item.width < 0 ? -(int64_t)item.width : item.width;
    int64_t separators = item.separators > 0 ? item.separators : 0;
    int64_t count = item.count > 0 ? item.count : 0;
    int64_t value;
    if (is_kind(item.type, KIND_STRING)) {
      static const int64_t variable_chars[] = {MAX_VAR_STRING, 255, 65535,
                                               4294967295LL};
      int64_t chars = item.count != 1 ? count
                                      : variable_chars[item.type - T_STRZ];
      total += 2 + (width > chars ? width : chars) + separators;
    } else {
      if (item.type == T_IGNORE) {
        value = 0;
        total += width;
      } else if (is_kind(item.type, KIND_FLOATING)) {
        // Digits before the point of the largest value, by type: halves,
        // floats, six-byte reals, doubles, ten-byte values.
        int64_t digits = item.type == T_F16      ? 5
                         : item.type == T_F32    ? 39
                         : item.type == T_REAL48 ? 39
                         : item.type == T_F64    ? 309
                                                 : 4933;
        int64_t text = digits + 8 + (item.precision > 0 ? item.precision : 0);
        value = width > text ? width : text;
      } else {
        int64_t text = item.type == T_CHAR ? 1 : type_widths[item.type];
        value = width > text ? width : text;
      }
      total += count * (value + separators);
    }
    if (total > PIPE_LINE_MOST) return -1;
  }
  return total;
}

// The text buffer of a format, text_size bytes. Its text is null after the
// message when it cannot be had.
static FormatText allocate_text(const RecordFormat& format) {
  long long size = format.text_size < 1 ? 1 : format.text_size;
  char* text = nullptr;
  if ((unsigned long long)size <= SIZE_MAX - LINE_SLACK) {
    text = (char*)malloc((size_t)size + LINE_SLACK);
  }
  if (text == nullptr) {
    fputs("Not enough memory to store record.\n", stderr);
    return FormatText{};
  }
  FormatText buffer = {text, {}, fixed_record_bytes(format), size, 0,
                       line_needs_check(format), 0, 0, 0, line_bound(format)};
  // A line of integers alone is no longer than the room of its items; any
  // other may reach the buffer's end.
  int64_t room = 0;
  for (int i = 0; i < format.item_count && i < MAX_ITEMS; ++i) {
    buffer.plans[i] = plan_item(format.items[i]);
    if (format.items[i].type != T_IGNORE) buffer.reads_text = 1;

    int kind = buffer.plans[i].kind;
    if (is_integer_plan(kind)) {
      room += buffer.plans[i].room;
    } else if (kind != PLAN_NONE && kind != PLAN_SKIP) {
      buffer.may_overflow = 1;
    }
  }
  if (room > size - 1) buffer.may_overflow = 1;

  // A line of integers ends in a digit of its last value, since integer
  // fields are right-aligned: its trailing blanks are that item's
  // separators, known here.
  int items = format.item_count < MAX_ITEMS ? format.item_count : MAX_ITEMS;
  buffer.integers_only = items > 0 && !buffer.may_overflow;
  for (int i = 0; i < items; ++i) {
    if (!is_integer_plan(buffer.plans[i].kind)) buffer.integers_only = 0;
  }
  if (buffer.integers_only) buffer.trim = buffer.plans[items - 1].separators;
  return buffer;
}

// dump_records with the buffers of the formats, `buffers[f].text` null until
// the format's first use; the caller frees them.
static DumpResult dump_formats(const RecordFormat* formats, int format_count,
                               FormatText* buffers, InStream* in,
                               OutStream* out, int64_t display_count,
                               const Settings* settings) {
  const DumpResult done = {STATUS_OK, 0};
  const DumpResult no_memory = {STATUS_MEMORY, 0};
  DumpResult failed = done;
  int64_t groups_left = display_count;

  // A lone format whose records take bytes shows its groups as one run of
  // passes, ended by the count or by the record that the input cuts.
  if (format_count == 1 && formats[0].repeat > 0 && !in->eof &&
      groups_left != 0) {
    buffers[0] = allocate_text(formats[0]);
    if (buffers[0].text == nullptr) return no_memory;
    // Records with strings too, where a cut record (which ends a group)
    // cannot change what the groups count: groups of one pass, or no count.
    const int strings = buffers[0].record_bytes < 0 &&
                        (formats[0].repeat == 1 || groups_left < 0) &&
                        string_records_at_hand;
    if (buffers[0].record_bytes > 0 || strings) {
      int64_t repeat = formats[0].repeat;
      int64_t passes = groups_left < 0                  ? -1
                       : groups_left > INT64_MAX / repeat ? INT64_MAX
                                                         : groups_left * repeat;
      // A line that fails the line check is shown cut, and the passes go on.
      while (passes != 0 && !in->eof && !out->error) {
        if (strings) {
          // Those at hand first; the record that stopped them, one pass of
          // the general way.
          int64_t shown = show_string_records(formats[0], buffers[0].size,
                                              passes, in, out, settings);
          if (passes > 0) passes -= shown;
          if (shown > 0) continue;
        }
        int64_t done_passes = dump_record(formats[0], &buffers[0],
                                          strings ? 1 : passes, in, out,
                                          settings, &failed);
        if (failed.status != STATUS_OK) return failed;
        if (passes > 0) passes -= done_passes;
      }
      return done;
    }
  }

  int first_group = 1;
  while (!in->eof && groups_left != 0 && !out->error) {
    if (format_count > 1 && !first_group) out_putc(out, '\n');
    first_group = 0;
    int64_t group_start = in_tell(in);
    for (int f = 0; f < format_count && !in->eof; ++f) {
      if (buffers[f].text == nullptr) {
        buffers[f] = allocate_text(formats[f]);
        if (buffers[f].text == nullptr) return no_memory;
      }
      dump_record(formats[f], &buffers[f],
                  formats[f].repeat > 0 ? formats[f].repeat : 0, in, out,
                  settings, &failed);
      if (failed.status != STATUS_OK) return failed;
    }
    if (groups_left > 0) --groups_left;  // a negative count never runs out

    // A group that read nothing (formats without items) would do the same
    // for ever.
    if (in_tell(in) == group_start) break;
  }
  return done;
}

DumpResult dump_records(const RecordFormat* formats, int format_count,
                        InStream* in, OutStream* out, int64_t display_count,
                        const Settings* settings) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  // Each format's buffer is allocated on its first use, where a failure
  // would first show, and kept for the rest of the dump.
  FormatText buffers[MAX_RECORDS];
  for (FormatText& buffer : buffers) buffer.text = nullptr;
  DumpResult result =
      dump_formats(formats, format_count, buffers, in, out, display_count,
                   settings);
  for (FormatText& buffer : buffers) free(buffer.text);
  return result;
}
