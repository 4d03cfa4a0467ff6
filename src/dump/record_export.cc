// record_export.cc - records as JSON Lines or CSV rows, for other programs.
//
// Values are read through the codec exactly as the record dump reads them,
// so a record ends, or is cut, where the dump's would. A record's text is
// built in a buffer of this module and written out only when the record is
// complete: a cut record shows none of its values, only its bytes. Formats
// of integers and floats whose records the input already holds take a fast
// path that writes straight into the output's buffer, as the dump does.
#include "dump/record_export.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digits.h"
#include "base/exit_status.h"
#include "dump/float_shortest.h"
#include "dump/integer_text.h"
#include "dump/utf8_text.h"
#include "format/item_tables.h"
#include "format/value_codec.h"

namespace {

// The text of the record being built. `failed` is set when it could not
// grow; what would have been written is then dropped.
struct ExportLine {
  char* text;
  size_t length;
  size_t capacity;
  int failed;
};

ExportLine line;

// Room for the longest text of one value: a long double's shortest digits
// with its sign and exponent, or an escaped character unit.
constexpr size_t VALUE_ROOM = 64;

[[gnu::noinline]] char* grow(size_t n) {
  size_t capacity = line.capacity ? line.capacity : 4096;
  while (capacity - line.length < n) capacity *= 2;
  char* text = (char*)realloc(line.text, capacity);
  if (text == nullptr) {
    line.failed = 1;
    return nullptr;
  }
  line.text = text;
  line.capacity = capacity;
  return text + line.length;
}

// Room for n more bytes at the end of the text, or null when memory ran out.
inline char* room(size_t n) {
  if (line.capacity - line.length >= n) return line.text + line.length;
  return grow(n);
}

inline void put_text(const char* s, size_t n) {
  char* at = room(n);
  if (at == nullptr) return;
  memcpy(at, s, n);
  line.length += n;
}

inline void put_char(char c) { put_text(&c, 1); }

// The shortest text of a finite float or double is our own, as to_chars
// writes it but in a fraction of the time (where the compiler has 128-bit
// integers, which its products need); a long double's is the library's.
#ifdef QJ_HAVE_SHORTEST
static_assert(SHORTEST_ROOM <= VALUE_ROOM);
inline char* shortest_text(char* at, float value) {
  return write_shortest_float(at, value);
}
inline char* shortest_text(char* at, double value) {
  return write_shortest_double(at, value);
}
#else
inline char* shortest_text(char* at, float value) {
  return std::to_chars(at, at + VALUE_ROOM, value).ptr;
}
inline char* shortest_text(char* at, double value) {
  return std::to_chars(at, at + VALUE_ROOM, value).ptr;
}
#endif
inline char* shortest_text(char* at, long double value) {
  return std::to_chars(at, at + VALUE_ROOM, value).ptr;
}

// Writes a floating value at `at`, which has VALUE_ROOM bytes, and returns
// the end: the shortest text that reads back to the same value of its type.
// Infinities and NaNs are no numbers in JSON: they are the strings "inf",
// "-inf" and "nan" there, and that text unquoted in CSV. A negative zero is
// "-0.0", since "-0" reads back as the integer 0, without its sign.
template <typename Real>
char* write_real(char* at, Real value, int style) {
  if (std::isnan(value) || std::isinf(value)) {
    const char* name = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    size_t n = strlen(name);
    if (style == EXPORT_JSON) *at++ = '"';
    memcpy(at, name, n);
    at += n;
    if (style == EXPORT_JSON) *at++ = '"';
    return at;
  }
  if (value == 0 && std::signbit(value)) {
    memcpy(at, "-0.0", 4);
    return at + 4;
  }
  return shortest_text(at, value);
}

template <typename Real>
void put_real(Real value, int style) {
  char* at = room(VALUE_ROOM);
  if (at == nullptr) return;
  line.length += (size_t)(write_real(at, value, style) - at);
}

// The text of each finite, non-zero half, by its 16 bits, made the first
// time that half is met: finding the shortest digits takes a few
// conversions, and a file of halves holds at most 65536 different ones.
struct HalfText {
  unsigned char length;  // 0: not made yet
  char text[15];
};

HalfText half_texts[1 << 16];

// Makes the text of a finite, non-zero half: the shortest that reads back
// to the same half (five digits always do), written as to_chars writes the
// double that those digits read as, so that it has the form of the others.
[[gnu::noinline]] const HalfText& make_half_text(uint32_t bits) {
  double value = half_bits_to_double(bits);
  double shortest = value;
  for (int precision = 0; precision < 5; ++precision) {
    char digits[32];
    char* end = std::to_chars(digits, digits + sizeof digits - 1, value,
                              std::chars_format::scientific, precision).ptr;
    *end = 0;
    double read = strtod(digits, nullptr);
    unsigned char back[2];
    if (half_to_bytes(read, back) && bytes_to_unsigned(back, 2) == bits) {
      shortest = read;
      break;
    }
  }
  HalfText& made = half_texts[bits];
  char* end = std::to_chars(made.text, made.text + sizeof made.text,
                            shortest).ptr;
  made.length = (unsigned char)(end - made.text);
  return made;
}

// write_real for a half float, given as its 16 bits and widened exactly to
// a double. Stores 15 bytes whatever the length of the text.
inline char* write_half(char* at, uint32_t bits, int style) {
  if ((bits & 0x7fff) == 0 || (bits & 0x7c00) == 0x7c00)
    return write_real(at, half_bits_to_double(bits), style);
  const HalfText& made =
      half_texts[bits].length != 0 ? half_texts[bits] : make_half_text(bits);
  memcpy(at, made.text, sizeof made.text);
  return at + made.length;
}

// Stores "\u" and the four hex digits of a unit at p; returns the end.
inline char* put_escape(char* p, uint32_t unit) {
  p[0] = '\\';
  p[1] = 'u';
  p[2] = hex_digits[(unit >> 12) & 0x0f];
  p[3] = hex_digits[(unit >> 8) & 0x0f];
  p[4] = hex_digits[(unit >> 4) & 0x0f];
  p[5] = hex_digits[unit & 0x0f];
  return p + 6;
}

// put_unit for JSON where a surrogate is met or waits for its second half.
[[gnu::noinline]] void put_json_surrogate(uint32_t unit, uint32_t* pending) {
  char* at = room(16);
  if (at == nullptr) return;
  char* p = at;
  if (*pending != 0) {
    if (unit >= 0xdc00 && unit <= 0xdfff) {
      p = put_escape(put_escape(p, *pending), unit);
      *pending = 0;
      line.length += (size_t)(p - at);
      return;
    }
    // The first half had no second.
    p = put_escape(p, 0xfffd);
    *pending = 0;
  }
  if (unit >= 0xd800 && unit <= 0xdbff) {
    *pending = unit;
  } else if (unit >= 0xdc00 && unit <= 0xdfff) {
    p = put_escape(p, 0xfffd);
  } else if (unit < 0x20 || unit >= 0x7f) {
    p = put_escape(p, unit);
  } else {
    if (unit == '"' || unit == '\\') *p++ = '\\';
    *p++ = (char)unit;
  }
  line.length += (size_t)(p - at);
}

// Appends a character unit inside a string: JSON escapes quotation marks,
// backslashes, control characters and units above 127 (as \u and four hex
// digits of the unit); CSV doubles quotation marks and writes units above
// 127 in UTF-8. Both pair the two halves of a surrogate pair (`*pending`
// holds a first half until its second comes); an unpaired half is U+FFFD,
// so that the text is always valid UTF-8.
[[gnu::always_inline]] inline void put_unit(uint32_t unit, int style,
                                            uint32_t* pending) {
  if (style == EXPORT_JSON &&
      (*pending != 0 || (unit >= 0xd800 && unit <= 0xdfff))) {
    put_json_surrogate(unit, pending);
    return;
  }
  char* at = room(16);
  if (at == nullptr) return;
  char* p = at;
  if (style == EXPORT_JSON) {
    if (unit < 0x20 || unit >= 0x7f) {
      p = put_escape(p, unit);
    } else {
      if (unit == '"' || unit == '\\') *p++ = '\\';
      *p++ = (char)unit;
    }
    line.length += (size_t)(p - at);
    return;
  }

  uint32_t code = unit;
  if (*pending != 0) {
    if (unit >= 0xdc00 && unit <= 0xdfff) {
      code = 0x10000 + ((*pending - 0xd800) << 10) + (unit - 0xdc00);
      *pending = 0;
    } else {
      // The first half had no second: it stands for U+FFFD.
      *pending = 0;
      memcpy(p, "\xef\xbf\xbd", 3);
      p += 3;
    }
  }
  if (code >= 0xd800 && code <= 0xdbff) {
    *pending = code;
  } else if (code >= 0xdc00 && code <= 0xdfff) {
    memcpy(p, "\xef\xbf\xbd", 3);
    p += 3;
  } else if (code < 0x80) {
    if (code == '"') *p++ = '"';
    *p++ = (char)code;
  } else if (code < 0x800) {
    *p++ = (char)(0xc0 | code >> 6);
    *p++ = (char)(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    *p++ = (char)(0xe0 | code >> 12);
    *p++ = (char)(0x80 | ((code >> 6) & 0x3f));
    *p++ = (char)(0x80 | (code & 0x3f));
  } else {
    *p++ = (char)(0xf0 | code >> 18);
    *p++ = (char)(0x80 | ((code >> 12) & 0x3f));
    *p++ = (char)(0x80 | ((code >> 6) & 0x3f));
    *p++ = (char)(0x80 | (code & 0x3f));
  }
  line.length += (size_t)(p - at);
}

// Ends a string: a first half of a surrogate pair left over is U+FFFD.
void end_string(uint32_t* pending, int style) {
  if (*pending != 0) {
    *pending = 0;
    if (style == EXPORT_JSON) {
      put_text("\\ufffd", 6);
    } else {
      put_text("\xef\xbf\xbd", 3);
    }
  }
  put_char('"');
}

// The bytes of an 8-bit string not yet written: the start of what may be
// a UTF-8 sequence, held until it is whole or cannot be.
struct HeldBytes {
  unsigned char bytes[4];
  int n;     // bytes held
  int need;  // bytes of the sequence that the first one leads
};

// Appends one byte of an 8-bit string: a valid UTF-8 sequence is written as
// the character it encodes (its own bytes), any other byte as the character
// of its value, as a unit. A byte that leads no sequence, with none held,
// is written at once; the others go out of line.
[[gnu::noinline]] void put_string_byte_held(HeldBytes* held,
                                           unsigned char byte, int style);

inline void put_string_byte(HeldBytes* held, unsigned char byte, int style) {
  if (held->n == 0 && utf8_lead_length(byte) <= 1) {
    uint32_t pending = 0;  // a byte is never half of a surrogate pair
    put_unit(byte, style, &pending);
    return;
  }
  put_string_byte_held(held, byte, style);
}

void put_string_byte_held(HeldBytes* held, unsigned char byte, int style) {
  if (held->n == 0) {  // a lead byte: put_string_byte took any other
    held->bytes[0] = byte;
    held->n = 1;
    held->need = utf8_lead_length(byte);
    return;
  }
  uint32_t pending = 0;
  if ((byte & 0xc0) != 0x80) {
    // The sequence stops short: its bytes stand for themselves, and this
    // byte begins anew.
    for (int i = 0; i < held->n; ++i)
      put_unit(held->bytes[i], style, &pending);
    held->n = 0;
    put_string_byte(held, byte, style);
    return;
  }
  held->bytes[held->n++] = byte;
  if (held->n < held->need) return;
  if (utf8_sequence_length(held->bytes, (size_t)held->n) == held->n) {
    put_text((const char*)held->bytes, (size_t)held->n);
  } else {
    // An overlong form, a surrogate or past U+10FFFF: the lead byte stands
    // for itself, and so does each continuation byte after it.
    for (int i = 0; i < held->n; ++i)
      put_unit(held->bytes[i], style, &pending);
  }
  held->n = 0;
}

// The text of each byte of an 8-bit string that stands for itself, as
// put_unit writes it, for each style; length 0 for a byte that may lead a
// UTF-8 sequence (C2 to F4), which put_string_byte settles. Every text is
// stored as eight bytes, so that one fixed-size copy writes it.
struct ByteTexts {
  char text[2][256][8];
  unsigned char length[2][256];
};

constexpr ByteTexts make_byte_texts() {
  ByteTexts t = {};
  for (int b = 0; b < 256; ++b) {
    if (utf8_lead_length((unsigned char)b) > 1) continue;
    char* json = t.text[EXPORT_JSON][b];
    int n = 0;
    if (b < 0x20 || b >= 0x7f) {
      const char digits[] = "0123456789abcdef";
      json[0] = '\\';
      json[1] = 'u';
      json[2] = '0';
      json[3] = '0';
      json[4] = digits[b >> 4];
      json[5] = digits[b & 0x0f];
      n = 6;
    } else {
      if (b == '"' || b == '\\') json[n++] = '\\';
      json[n++] = (char)b;
    }
    t.length[EXPORT_JSON][b] = (unsigned char)n;
    char* csv = t.text[EXPORT_CSV][b];
    n = 0;
    if (b < 0x80) {
      if (b == '"') csv[n++] = '"';
      csv[n++] = (char)b;
    } else {
      csv[n++] = (char)(0xc0 | b >> 6);
      csv[n++] = (char)(0x80 | (b & 0x3f));
    }
    t.length[EXPORT_CSV][b] = (unsigned char)n;
  }
  return t;
}

constexpr ByteTexts byte_texts = make_byte_texts();

// A byte of 128 or more just read from an 8-bit string, which may lead a
// UTF-8 sequence, with the `left` characters the string may still take.
// Returns 1 when the sequence's other bytes stand at hand and make a valid
// sequence: it is written, its bytes taken and counted in *shown. Returns 0
// when the byte is settled as no part of one (it leads none, the bytes at
// hand are no valid sequence, or the string ends first), -1 when the bytes
// it needs are not yet at hand. (A continuation byte is never zero, so a
// sequence holds no terminator of a T_STRZ string.)
inline int put_sequence_at_hand(InStream* in, unsigned char lead,
                                uint32_t left, uint32_t* shown) {
  size_t length = (size_t)utf8_lead_length(lead);
  if (length < 2 || left < length) return 0;
  if (in_count(in) < length - 1) return -1;
  unsigned char bytes[4] = {lead, 0, 0, 0};
  memcpy(bytes + 1, in_bytes(in), length - 1);
  if ((size_t)utf8_sequence_length(bytes, length) != length) return 0;
  put_text((const char*)bytes, length);
  in_consume(in, length - 1);
  *shown += (uint32_t)length;
  return 1;
}

// At the string's end, the bytes still held stand for themselves.
void put_held_bytes(HeldBytes* held, int style) {
  uint32_t pending = 0;
  for (int i = 0; i < held->n; ++i) put_unit(held->bytes[i], style, &pending);
  held->n = 0;
}

// integer_forms with every form in decimal: hex types are JSON numbers too.
struct DecimalForms {
  IntegerForm forms[T_X64 + 1];
};

constexpr DecimalForms make_decimal_forms() {
  DecimalForms decimal = {};
  for (int type = 0; type <= T_X64; ++type) {
    decimal.forms[type] = integer_forms[type];
    decimal.forms[type].hex = 0;
  }
  return decimal;
}

constexpr DecimalForms decimal_forms = make_decimal_forms();

inline const IntegerForm& decimal_form(int type) {
  return decimal_forms.forms[type];
}

// The separator before every value but a record's first.
inline void put_separator(int* values) {
  if (*values > 0) put_char(',');
  ++*values;
}

// Appends one value of a value item, held in `bytes` in the normal layout.
void put_value(const FormatItem& item, int size, const unsigned char* bytes,
               int style) {
  int type = item.type;
  if (is_kind(type, KIND_INTEGER)) {
    char* at = room(VALUE_ROOM);
    if (at == nullptr) return;
    // Any width up to 8 bytes: the value's bytes, sign-extended from their
    // top bit when the type is signed.
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    if (decimal_form(type).is_signed && size < 8) {
      int shift = 64 - 8 * size;
      at = std::to_chars(at, at + VALUE_ROOM,
                         (int64_t)(value << shift) >> shift).ptr;
    } else if (decimal_form(type).is_signed) {
      at = std::to_chars(at, at + VALUE_ROOM, (int64_t)value).ptr;
    } else {
      at = std::to_chars(at, at + VALUE_ROOM, value).ptr;
    }
    line.length = (size_t)(at - line.text);
  } else if (type == T_F16) {
    char* at = room(VALUE_ROOM);
    if (at == nullptr) return;
    line.length += (size_t)(write_half(at, bytes_to_unsigned(bytes, 2),
                                       style) - at);
  } else if (type == T_F32) {
    put_real(bytes_to_float(bytes), style);
  } else if (type == T_REAL48) {
    put_real(real48_to_double(bytes), style);
  } else if (type == T_F64) {
    put_real(bytes_to_double(bytes), style);
  } else if (type == T_F80) {
    put_real(bytes_to_f80(bytes), style);
  } else if (type == T_CHAR) {
    uint32_t pending = 0;
    put_char('"');
    put_unit(bytes_to_unsigned(bytes, size), style, &pending);
    end_string(&pending, style);
  }
}

// Reads the values of an item of the codes T_IGNORE to T_CHAR, as long as
// the input has not ended, and appends all but ignored ones.
void export_value_item(const FormatItem& item, InStream* in, int style,
                       int* values) {
  int size = item_value_size(item);
  int reverse = (item.flags & F_REVERSE) != 0;
  int pad = item_pad_size(item) != 0;
  unsigned char bytes[16];
  for (int i = 0; i < item.count && !in->eof; ++i) {
    int ok = read_value(bytes, size, reverse, in);
    if (ok && pad) {
      // The two pad bytes of a "G" value follow it, outside its byte order.
      unsigned char pad_bytes[2];
      ok = read_value(pad_bytes, 2, 0, in);
    }
    if (ok && item.type != T_IGNORE) {
      put_separator(values);
      put_value(item, size, bytes, style);
    }
  }
}

// Reads one character unit of a string: a byte, or a two-byte unit in the
// item's byte order. Returns 0 at the end of the input.
int read_unit(InStream* in, int unicode, int reverse, uint32_t* unit) {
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

// Reads a string item and appends it. Returns 1 when the string does not fit
// its item (the record is then cut), else 0; at the end of the input the
// item stops where it is, and the record is cut too.
int export_string_item(const FormatItem& item, InStream* in, int style,
                       int* values) {
  int unicode = (item.flags & F_UNICODE) != 0;
  int reverse = (item.flags & F_REVERSE) != 0;
  int unit_size = unicode ? 2 : 1;

  // The characters to read: the field's length for a zero-terminated
  // string, else the length before the string.
  uint32_t to_read =
      item.count == 1 ? (uint32_t)MAX_VAR_STRING : (uint32_t)item.count;
  const int length_size = type_kinds[item.type].length_size;
  if (length_size > 0) {
    unsigned char bytes[4];
    if (in->eof || !read_value(bytes, length_size, reverse, in)) return 0;
    to_read = bytes_to_unsigned(bytes, length_size);
    if (item.count != 1 && to_read > (uint32_t)item.count) return 1;
  }

  put_separator(values);
  put_char('"');
  uint32_t pending = 0;
  HeldBytes held = {{0, 0, 0, 0}, 0, 0};
  uint32_t shown = 0;
  int ended = in->eof;
  int met_zero = 0;
  while (shown < to_read && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit)) {
      ended = 1;
    } else if (unit == 0 && length_size == 0) {
      met_zero = 1;
      break;
    } else {
      if (unicode) {
        put_unit(unit, style, &pending);
      } else if (held.n == 0 && byte_texts.length[style][unit] != 0) {
        // A byte that stands for itself, one table look.
        char* at = room(8);
        if (at != nullptr) {
          memcpy(at, byte_texts.text[style][unit], 8);
          line.length += byte_texts.length[style][unit];
        }
      } else if (held.n != 0) {
        put_string_byte(&held, (unsigned char)unit, style);
      } else {
        int at_hand = put_sequence_at_hand(in, (unsigned char)unit,
                                           to_read - shown, &shown);
        if (at_hand > 0) continue;
        if (at_hand == 0) {
          put_unit(unit, style, &pending);
        } else {
          put_string_byte(&held, (unsigned char)unit, style);
        }
      }
      ++shown;
    }
  }
  put_held_bytes(&held, style);
  // A zero-terminated string that filled its field must be followed by its
  // zero unit.
  if (length_size == 0 && !met_zero && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit) || unit != 0) return 1;
  }
  if (ended) return 0;
  end_string(&pending, style);

  // The fill after a string shorter than its field is read and not shown.
  if (item.count != 1) {
    int64_t fill = ((int64_t)item.count - shown) * unit_size;
    unsigned char scrap[4096];
    while (fill > 0 && !in->eof) {
      size_t take = fill < (int64_t)sizeof scrap ? (size_t)fill : sizeof scrap;
      in_read(in, scrap, take);
      fill -= (int64_t)take;
    }
  }
  return 0;
}

// Writes the line held, with the line end of the style, and empties it.
void write_line(OutStream* out, int style) {
  if (style == EXPORT_JSON)
    put_char('\n');
  else
    put_text("\r\n", 2);
  if (!line.failed) out_write(out, line.text, line.length);
  line.length = 0;
}

// Shows a record that was cut: its bytes from `start` to where reading
// stopped, read again (a pipe keeps only so much for that, and a record it
// no longer holds shows nothing). Leaves the input as it was found.
void export_cut_record(InStream* in, OutStream* out, int64_t start,
                       int style) {
  line.length = 0;
  int64_t stop = in_tell(in);
  if (stop == start) return;
  int at_end = in->eof;
  if (in_seek(in, start) != 0) return;
  char offset[24];
  std::to_chars_result result =
      std::to_chars(offset, offset + sizeof offset, (long long)start);
  size_t offset_length = (size_t)(result.ptr - offset);
  if (style == EXPORT_JSON) {
    put_text("{\"cut\": \"", 9);
  } else {
    put_text("cut,", 4);
    put_text(offset, offset_length);
    put_char(',');
  }
  for (int64_t left = stop - start; left > 0;) {
    unsigned char block[4096];
    size_t take = left < (int64_t)sizeof block ? (size_t)left : sizeof block;
    size_t got = in_read(in, block, take);
    char* at = room(2 * got);
    if (at != nullptr) {
      for (size_t i = 0; i < got; ++i) {
        at[2 * i] = hex_digits[block[i] >> 4];
        at[2 * i + 1] = hex_digits[block[i] & 0x0f];
      }
      line.length += 2 * got;
    }
    if (got < take) break;
    left -= (int64_t)got;
  }
  if (style == EXPORT_JSON) {
    put_text("\", \"offset\": ", 13);
    put_text(offset, offset_length);
    put_char('}');
  }
  write_line(out, style);
  if (at_end) {
    // The seek cleared the end-of-file indicator: repeat the read that met
    // the end, so that the caller sees the input as ended.
    int c = in_getc(in);
    if (c >= 0) in_ungetc(in, c);
  }
}

// Bytes that one record of the format takes, or -1 when that varies (it
// holds a string).
int64_t fixed_record_bytes(const RecordFormat& format) {
  int64_t total = 0;
  for (int i = 0; i < format.item_count && i < MAX_ITEMS; ++i) {
    const FormatItem& item = format.items[i];
    if (is_kind(item.type, KIND_STRING)) return -1;
    if (item.count > 0) {
      total +=
          (int64_t)(item_value_size(item) + item_pad_size(item)) * item.count;
    }
  }
  return total;
}

// The three digits of each count of hundreds that a 16-bit value holds,
// with leading zeros, first digit lowest.
struct HundredsTexts {
  uint32_t text[656];
};

constexpr HundredsTexts make_hundreds_texts() {
  HundredsTexts texts = {};
  for (uint32_t i = 0; i < 656; ++i)
    texts.text[i] = ('0' + i / 100) | ('0' + i / 10 % 10) << 8 |
                    ('0' + i % 10) << 16;
  return texts;
}

constexpr HundredsTexts hundreds_texts = make_hundreds_texts();

// The text of a 16-bit integer, with a minus sign when SIGNED and the
// value is negative, and the comma after it, as the bytes of *word from the
// lowest up; returns the length. No branch and no table but the digit
// pairs: random data would mispredict branches on the length half the time.
template <bool SIGNED>
inline int word_text(uint32_t value, uint64_t* word) {
  int32_t number = SIGNED ? (int16_t)value : (int32_t)value;
  uint32_t negative = number < 0;
  uint32_t magnitude = ((uint32_t)number ^ (0u - negative)) + negative;
  uint32_t hundreds = magnitude / 100;  // below 656
  uint16_t right_pair;
  memcpy(&right_pair, digit_pairs.decimal + 2 * (magnitude - 100 * hundreds),
         2);
  int count = 1 + (magnitude >= 10) + (magnitude >= 100) +
              (magnitude >= 1000) + (magnitude >= 10000);
  uint64_t text = ((uint64_t)hundreds_texts.text[hundreds] |
                   (uint64_t)right_pair << 24) >>
                  (8 * (5 - count));
  text |= (uint64_t)',' << (8 * count);
  // A minus sign before them when negative, without a branch.
  text = (text << (8 * negative)) | ((uint64_t)'-' & (0ull - negative));
  *word = text;
  return count + 1 + (int)negative;
}

// Writes `count` words, `step` bytes apart, each with the comma after it;
// returns the end. One loop for each kind, with no test inside.
template <bool SIGNED, bool REVERSE>
char* write_words(char* at, const unsigned char* bytes, int count, int step) {
  for (int k = 0; k < count; ++k, bytes += step) {
    uint64_t word;
    int length = word_text<SIGNED>(
        REVERSE ? load_reversed(bytes, 2) : load_unsigned(bytes, 2), &word);
    memcpy(at, &word, 8);
    at += length;
  }
  return at;
}

using WordWriter = char* (*)(char*, const unsigned char*, int, int);
constexpr WordWriter word_writers[2][2] = {
    {write_words<false, false>, write_words<false, true>},
    {write_words<true, false>, write_words<true, true>},
};

// How the fast path shows an item from the bytes at hand.
enum PlanKind {
  PLAN_SKIP,     // ignored bytes, or an item of no values
  PLAN_INTEGER,  // write_integer
  PLAN_QUAD,     // a 64-bit integer: write_quad
  PLAN_WORD,     // a 16-bit integer: put_word
  PLAN_HALF,
  PLAN_FLOAT,
  PLAN_DOUBLE,
};

struct ItemPlan {
  int kind;  // PlanKind
  int size;
  int step;  // bytes from one value to the next
  int reverse;
  int count;
  const IntegerForm* form;
};

// What a format comes to on the fast path, worked out once per run: a
// format of integers, halves, floats and doubles whose records the input
// already holds is shown straight from those bytes into the output's
// buffer, where `max_text` bytes are room for any record of it.
struct FormatPlan {
  int usable;
  int item_count;
  int64_t record_bytes;
  size_t max_text;
  ItemPlan items[MAX_ITEMS];
};

FormatPlan format_plans[MAX_RECORDS];

// Longest text of one value on the fast path, its separator and slack for
// the fixed stores of put_word.
constexpr size_t FAST_VALUE_ROOM = 40;
static_assert(SHORTEST_ROOM <= FAST_VALUE_ROOM);

FormatPlan plan_format(const RecordFormat& format) {
  FormatPlan plan = {};
  plan.record_bytes = fixed_record_bytes(format);
  plan.item_count = format.item_count < MAX_ITEMS ? format.item_count
                                                  : MAX_ITEMS;
  if (plan.record_bytes <= 0) return plan;
  size_t values = 0;
  for (int i = 0; i < plan.item_count; ++i) {
    const FormatItem& item = format.items[i];
    ItemPlan& p = plan.items[i];
    p.size = item_value_size(item);
    p.step = p.size;
    p.reverse = (item.flags & F_REVERSE) != 0 && p.size > 1;
    p.count = item.count > 0 ? item.count : 0;
    if (item.type == T_IGNORE || p.count == 0) {
      p.kind = PLAN_SKIP;
    } else if (is_kind(item.type, KIND_INTEGER)) {
      p.form = &decimal_form(item.type);
      p.kind = p.size == 8 ? PLAN_QUAD
               : p.size == 2 && std::endian::native == std::endian::little
                   ? PLAN_WORD
                   : PLAN_INTEGER;
    } else if (item.type == T_F16) {
      p.kind = PLAN_HALF;
    } else if (item.type == T_F32) {
      p.kind = PLAN_FLOAT;
    } else if (item.type == T_F64) {
      p.kind = PLAN_DOUBLE;
    } else {
      return plan;  // shown value by value
    }
    if (p.kind != PLAN_SKIP) values += (size_t)p.count;
  }
  // A record too long for the output's buffer takes the other path.
  if (values > (OUT_BUFFER_SIZE / 2) / FAST_VALUE_ROOM) return plan;
  plan.max_text = values * FAST_VALUE_ROOM + 8;
  plan.usable = 1;
  return plan;
}

inline uint32_t load_value(const unsigned char* bytes, int size, int reverse) {
  return reverse ? load_reversed(bytes, size) : load_unsigned(bytes, size);
}

// Writes one record of a usable plan from `bytes` into the output's buffer.
void export_fast(const FormatPlan& plan, const unsigned char* bytes,
                 OutStream* out, int style) {
  char* start = out_space(out, plan.max_text);
  char* at = start;
  if (style == EXPORT_JSON) *at++ = '[';
  char* first = at;
  for (int i = 0; i < plan.item_count; ++i) {
    const ItemPlan& p = plan.items[i];
    switch (p.kind) {
      case PLAN_SKIP:
        break;
      case PLAN_WORD: {
        // Stores through `at` may alias anything: the plan is read once.
        const int count = p.count;
        const int step = p.step;
        const int is_signed = p.form->is_signed;
        const int reverse = p.reverse;
        at = word_writers[is_signed][reverse](at, bytes, count, step);
        bytes += (size_t)step * (size_t)count;
        continue;
      }
      case PLAN_INTEGER:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          at = write_integer(at, *p.form, 0, 0,
                             load_value(bytes, p.size, p.reverse));
          *at++ = ',';
        }
        continue;
      case PLAN_QUAD:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          at = write_quad(at, *p.form, 0, 0,
                          p.reverse ? load_quad_reversed(bytes)
                                    : load_quad(bytes));
          *at++ = ',';
        }
        continue;
      case PLAN_HALF:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          at = write_half(at, load_value(bytes, 2, p.reverse), style);
          *at++ = ',';
        }
        continue;
      case PLAN_FLOAT:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          at = write_real(at, std::bit_cast<float>(load_value(bytes, 4,
                                                               p.reverse)),
                          style);
          *at++ = ',';
        }
        continue;
      case PLAN_DOUBLE:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          uint64_t low = load_value(bytes + (p.reverse ? 4 : 0), 4, p.reverse);
          uint64_t high = load_value(bytes + (p.reverse ? 0 : 4), 4, p.reverse);
          at = write_real(at, std::bit_cast<double>(high << 32 | low), style);
          *at++ = ',';
        }
        continue;
    }
    bytes += (size_t)p.step * (size_t)p.count;
  }
  if (at > first) --at;  // the comma after the last value
  if (style == EXPORT_JSON) {
    *at++ = ']';
    *at++ = '\n';
  } else {
    *at++ = '\r';
    *at++ = '\n';
  }
  out_commit_to(out, at);
}

// Shows `passes` records of one format (negative: no limit). Returns after
// the last, or after the first record that is cut.
void export_record(const RecordFormat& format, const FormatPlan& plan,
                   int64_t passes, InStream* in, OutStream* out, int style) {
  int item_count = format.item_count < MAX_ITEMS ? format.item_count
                                                 : MAX_ITEMS;
  for (int64_t pass = 0; pass != passes; ++pass) {
    // When the stream already holds all the bytes of the record, no read can
    // meet the end, so the values are shown where they stand.
    if (plan.usable && !in->eof &&
        (int64_t)in_count(in) >= plan.record_bytes) {
      const unsigned char* bytes = in_bytes(in);
      in_consume(in, (size_t)plan.record_bytes);
      export_fast(plan, bytes, out, style);
      continue;
    }
    int64_t start = in_tell(in);
    line.length = 0;
    if (style == EXPORT_JSON) put_char('[');
    int values = 0;
    int mismatch = 0;
    for (int i = 0; i < item_count && !mismatch; ++i) {
      const FormatItem& item = format.items[i];
      if (!is_kind(item.type, KIND_STRING)) {
        export_value_item(item, in, style, &values);
      } else {
        mismatch = export_string_item(item, in, style, &values);
      }
    }
    if (in->eof || mismatch) {
      export_cut_record(in, out, start, style);
      return;
    }
    if (style == EXPORT_JSON) put_char(']');
    write_line(out, style);
    if (line.failed) return;
  }
}

// 1 when every item of the format is of a type this module shows.
int known_types(const RecordFormat& format) {
  for (int i = 0; i < format.item_count && i < MAX_ITEMS; ++i) {
    const FormatItem& item = format.items[i];
    int kind = type_kinds[item.type].kind;
    int known = kind == KIND_IGNORE || kind == KIND_CHARACTER ||
                (kind == KIND_INTEGER && item_value_size(item) <= 8) ||
                kind == KIND_FLOATING || kind == KIND_STRING;
    if (!known) return 0;
  }
  return 1;
}

}  // namespace

int export_records(const RecordFormat* formats, int format_count,
                   InStream* in, OutStream* out, int64_t display_count,
                   int style) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  for (int f = 0; f < format_count; ++f) {
    if (!known_types(formats[f])) {
      fprintf(stderr, "Record format %d holds a type that cannot be shown as "
              "JSON or CSV.\n", f + 1);
      return STATUS_COMMAND_LINE;
    }
  }
  line.failed = 0;
  for (int f = 0; f < format_count; ++f)
    format_plans[f] = plan_format(formats[f]);
  int64_t groups_left = display_count;

  // A lone format whose records take bytes shows its groups as one run of
  // passes, ended by the count or by the record that the input cuts.
  if (format_count == 1 && formats[0].repeat > 0 && !in->eof &&
      groups_left != 0 && fixed_record_bytes(formats[0]) > 0) {
    int64_t repeat = formats[0].repeat;
    int64_t passes = groups_left < 0                    ? -1
                     : groups_left > INT64_MAX / repeat ? INT64_MAX
                                                        : groups_left * repeat;
    export_record(formats[0], format_plans[0], passes, in, out, style);
    groups_left = 0;
  }

  while (!in->eof && groups_left != 0 && !line.failed) {
    int64_t group_start = in_tell(in);
    for (int f = 0; f < format_count && !in->eof; ++f) {
      export_record(formats[f], format_plans[f],
                    formats[f].repeat > 0 ? formats[f].repeat : 0, in, out,
                    style);
    }
    if (groups_left > 0) --groups_left;
    // A group that read nothing would do the same for ever.
    if (in_tell(in) == group_start) break;
  }

  free(line.text);
  int failed = line.failed;
  line = ExportLine{};
  if (failed) {
    fputs("Not enough memory.\n", stderr);
    return STATUS_MEMORY;
  }
  return STATUS_OK;
}
