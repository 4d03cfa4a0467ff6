// dump_kinds.h - the reference conversions of one value's bytes, in a table
// by type code: to its record text (the dump's) and to its JSON or CSV token
// (the export's).
//
// These are the conversions that define what the dump and the export show
// for a value; every other way to the same text is a fast path chosen from
// the record plan (records_at_hand, string_records, export_values), and the
// dump and export tests and the fuzz targets prove each one against these
// rows. A code of a value kind (integer, floating, character) has both; the
// rows of T_IGNORE, which shows no value, and of the strings, whose fields
// the dump and the export read unit by unit, are null. The places a new
// type code takes are listed at the top of format/item_tables.h.
#ifndef QJ_DUMP_DUMP_KINDS_H_
#define QJ_DUMP_DUMP_KINDS_H_

#include <charconv>
#include <cstdint>

#include "dump/export_values.h"
#include "dump/integer_text.h"
#include "dump/line_text.h"
#include "format/record_format.h"

// Appends the record text of one value of `item`, whose `size` bytes are at
// `bytes` in the normal layout (least significant first): what printf makes
// of it with the item's width, precision and flags.
typedef void ValueText(LineText* line, const FormatItem& item, int size,
                       const unsigned char* bytes);

// Appends the JSON or CSV token (`style`) of one value, given as for
// ValueText: a number, or a quoted string for a character.
typedef void ValueToken(ExportLine* line, const FormatItem& item, int size,
                        const unsigned char* bytes, int style);

struct DumpKind {
  ValueText* text;
  ValueToken* token;
};

// By type code, every one.
extern const DumpKind dump_kinds[TYPE_COUNT];

// The rows of the integer codes, here so that the loops of the general way
// can call them straight: the value as put_integer prints it; and as a
// token, any width up to 8 bytes in decimal, hex types too (they are JSON
// numbers): the value's bytes, sign-extended from their top bit when the
// type is signed.
inline void text_integer(LineText* line, const FormatItem& item, int size,
                         const unsigned char* bytes) {
  put_integer(line, item.type, (item.flags & F_ZERO) != 0, item.width,
              size == 8 ? load_quad(bytes) : load_unsigned(bytes, size));
}

inline void token_integer(ExportLine* line, const FormatItem& item, int size,
                          const unsigned char* bytes, int) {
  char* at = room(line, VALUE_ROOM);
  if (at == nullptr) return;
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  if (decimal_form(item.type).is_signed && size < 8) {
    int shift = 64 - 8 * size;
    at = std::to_chars(at, at + VALUE_ROOM,
                       (int64_t)(value << shift) >> shift).ptr;
  } else if (decimal_form(item.type).is_signed) {
    at = std::to_chars(at, at + VALUE_ROOM, (int64_t)value).ptr;
  } else {
    at = std::to_chars(at, at + VALUE_ROOM, value).ptr;
  }
  line->length = (size_t)(at - line->text);
}

// The character shown for a unit of a character item or a string: control
// characters (the zero unit among them) and units beyond one byte are dots.
inline char unit_char(uint32_t unit) {
  return unit < 32 || unit > 255 ? '.' : (char)unit;
}

// Appends what printf("%*c", width, c) prints: c right-aligned in a field of
// width characters, or left-aligned when width is negative.
inline void append_padded_char(LineText* line, char c, int width) {
  if (width < 0) {
    line_append_char(line, c);
    line_append_repeat(line, ' ', -(int64_t)width - 1);
    return;
  }
  line_append_repeat(line, ' ', (int64_t)width - 1);
  line_append_char(line, c);
}

#endif  // QJ_DUMP_DUMP_KINDS_H_
