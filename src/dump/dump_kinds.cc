// dump_kinds.cc - the reference conversions of one value's bytes by type
// code: record text and export token.
#include "dump/dump_kinds.h"

#include <charconv>
#include <type_traits>

#include "dump/export_units.h"
#include "dump/value_text.h"
#include "format/item_tables.h"
#include "format/value_codec.h"

// Record text.

// A floating value as printf's "%*.*f" or "%*.*e" shows it; without an
// exponent or zeros, the trailing zeros of its decimals show blank.
template <typename Real>
static void append_floating(LineText* line, const FormatItem& item,
                            Real value) {
  const int zero = (item.flags & F_ZERO) != 0;
  const int exp = (item.flags & F_EXP) != 0;
  const int64_t value_start = line->length;
  if constexpr (std::is_same_v<Real, long double>) {
    append_long_double(line, value, item.width, item.precision, zero, exp);
  } else {
    append_double(line, value, item.width, item.precision, zero, exp);
  }
  if (item.precision > 0 && !zero && !exp)
    blank_trailing_zeros(line, value_start);
}

static void text_half(LineText* line, const FormatItem& item, int,
                      const unsigned char* bytes) {
  append_floating(line, item, bytes_to_half(bytes));
}

static void text_float(LineText* line, const FormatItem& item, int,
                       const unsigned char* bytes) {
  append_floating(line, item, (double)bytes_to_float(bytes));
}

static void text_real48(LineText* line, const FormatItem& item, int,
                        const unsigned char* bytes) {
  append_floating(line, item, real48_to_double(bytes));
}

static void text_double(LineText* line, const FormatItem& item, int,
                        const unsigned char* bytes) {
  append_floating(line, item, bytes_to_double(bytes));
}

static void text_f80(LineText* line, const FormatItem& item, int,
                     const unsigned char* bytes) {
  append_floating(line, item, bytes_to_f80(bytes));
}

static void text_char(LineText* line, const FormatItem& item, int size,
                      const unsigned char* bytes) {
  append_padded_char(line, unit_char(load_unsigned(bytes, size)), item.width);
}

// Export tokens.

static void token_half(ExportLine* line, const FormatItem&, int,
                       const unsigned char* bytes, int style) {
  char* at = room(line, VALUE_ROOM);
  if (at == nullptr) return;
  line->length += (size_t)(write_half(line, at, bytes_to_unsigned(bytes, 2),
                                     style) - at);
}

static void token_float(ExportLine* line, const FormatItem&, int,
                        const unsigned char* bytes, int style) {
  put_real(line, bytes_to_float(bytes), style);
}

static void token_real48(ExportLine* line, const FormatItem&, int,
                         const unsigned char* bytes, int style) {
  put_real(line, real48_to_double(bytes), style);
}

static void token_double(ExportLine* line, const FormatItem&, int,
                         const unsigned char* bytes, int style) {
  put_real(line, bytes_to_double(bytes), style);
}

static void token_f80(ExportLine* line, const FormatItem&, int,
                      const unsigned char* bytes, int style) {
  put_real(line, bytes_to_f80(bytes), style);
}

// A character is a string of one unit.
static void token_char(ExportLine* line, const FormatItem&, int size,
                       const unsigned char* bytes, int style) {
  uint32_t pending = 0;
  put_char(line, '"');
  put_unit(line, bytes_to_unsigned(bytes, size), style, &pending);
  end_string(line, &pending, style);
}

const DumpKind dump_kinds[] = {
    {nullptr, nullptr},                    // T_IGNORE: shows no value
    {text_integer, token_integer},         // T_S8
    {text_integer, token_integer},         // T_S16
    {text_integer, token_integer},         // T_S24
    {text_integer, token_integer},         // T_S32
    {text_integer, token_integer},         // T_S64
    {text_integer, token_integer},         // T_U8
    {text_integer, token_integer},         // T_U16
    {text_integer, token_integer},         // T_U24
    {text_integer, token_integer},         // T_U32
    {text_integer, token_integer},         // T_U64
    {text_integer, token_integer},         // T_X8
    {text_integer, token_integer},         // T_X16
    {text_integer, token_integer},         // T_X24
    {text_integer, token_integer},         // T_X32
    {text_integer, token_integer},         // T_X64
    {text_half, token_half},               // T_F16
    {text_float, token_float},             // T_F32
    {text_real48, token_real48},           // T_REAL48
    {text_double, token_double},           // T_F64
    {text_f80, token_f80},                 // T_F80
    {text_char, token_char},               // T_CHAR
    {nullptr, nullptr},                    // T_STRZ: a field, read by units
    {nullptr, nullptr},                    // T_STR8
    {nullptr, nullptr},                    // T_STR16
    {nullptr, nullptr},                    // T_STR32
};
static_assert(sizeof dump_kinds / sizeof *dump_kinds == TYPE_COUNT);
