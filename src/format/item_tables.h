// item_tables.h - the constant tables looked up by type code.
//
// A new item type takes these places, and no others:
//   1. its code in ItemType (format/record_format.h), the kind it has in the
//      record plan; every table by type code is then one row short and
//      fails to compile until it has its row;
//   2. its letter in the parser's type_letters (format/format_parser.cc);
//   3. its row in type_kinds below: kind, size, default width, name,
//      integer form or longest digits, and what the line check may skip;
//   4. its row in dump_kinds (dump/dump_kinds.cc): its bytes as record text
//      and as a JSON or CSV token;
//   5. its row in scan_kinds (write/scan_kinds.cc): record text as its
//      bytes.
// A type of an existing kind needs nothing else: the plan, the fast paths,
// the line check, the ruler, the search and the compare read the kind and
// the row. A fast path for it is an addition, chosen in
// format/record_plan.cc and proven against rows 4 and 5 (kind_rows_test.cc
// holds that every code has its rows, and that they agree). Its letter is
// documented where the others are: the usage text of driver/command_line.cc
// and the table of types in doc/qj.1.
#ifndef QJ_FORMAT_ITEM_TABLES_H_
#define QJ_FORMAT_ITEM_TABLES_H_

#include <cstdint>

#include "format/record_format.h"

// What the values of a type code are. The dump, the writer and the parser
// tell the codes apart by this, never by their order.
enum ValueKind {
  KIND_IGNORE,     // T_IGNORE: bytes passed over
  KIND_INTEGER,    // T_S8 .. T_X64
  KIND_FLOATING,   // T_F16 .. T_F80
  KIND_CHARACTER,  // T_CHAR
  KIND_STRING,     // T_STRZ .. T_STR32
};

// How an integer type code prints: its width in bits, whether it is
// signed, and whether in hex. All zero for the other codes.
struct IntegerForm {
  int bits;
  int is_signed;
  int hex;
};

// Everything that tells one type code from the others of its kind, in one
// row per code, so that a new code is one row here (and one in each table
// by type code of the directions: dump/value_kinds.h, write/scan_kinds.h).
struct TypeKind {
  unsigned char kind;         // ValueKind
  unsigned char length_size;  // a string's length field in bytes: 0 for
                              // T_STRZ, which a zero unit ends instead, and
                              // for the other kinds
  unsigned char separators;   // separators after each value unless the
                              // format says
  unsigned char ieee;         // an IEEE value of 2, 4 or 8 bytes: a double
                              // holds it
  unsigned char reads_back;   // the writer takes the dump's text of every
                              // value as those very bytes (an integer's
                              // within its default width), so lines of
                              // them need no line check
  unsigned char size;         // bytes of one value; 0 for a string, whose
                              // length varies
  unsigned char width;        // default display width: the characters of
                              // the widest value in the type's notation
                              // (-128, 255, two hex digits a byte, ...); a
                              // half is shown as a float is; 0 for a
                              // string, whose default is its count
  short whole_digits;         // a floating type's digits before the point
                              // of its largest value, for the longest line
  IntegerForm form;           // of an integer code
  const char* name;           // in the writer's "expecting %s." messages;
                              // "" for the codes never named there
};

// By type code, every one. Constant, so that a lookup by a code the caller
// already knows folds away.
inline constexpr TypeKind type_kinds[] = {
    {KIND_IGNORE, 0, 0, 0, 1, 1, 0, 0, {0, 0, 0}, ""},  // T_IGNORE
    {KIND_INTEGER, 0, 1, 0, 1, 1, 4, 0, {8, 1, 0},
     "decimal byte (signed)"},  // T_S8
    {KIND_INTEGER, 0, 1, 0, 1, 2, 6, 0, {16, 1, 0},
     "decimal word (signed)"},  // T_S16
    {KIND_INTEGER, 0, 1, 0, 1, 3, 8, 0, {24, 1, 0},
     "decimal triplet (signed)"},  // T_S24
    {KIND_INTEGER, 0, 1, 0, 1, 4, 11, 0, {32, 1, 0},
     "decimal long (signed)"},  // T_S32
    {KIND_INTEGER, 0, 1, 0, 1, 8, 20, 0, {64, 1, 0},
     "decimal quad (signed)"},  // T_S64
    {KIND_INTEGER, 0, 1, 0, 1, 1, 3, 0, {8, 0, 0},
     "decimal byte (unsigned)"},  // T_U8
    {KIND_INTEGER, 0, 1, 0, 1, 2, 5, 0, {16, 0, 0},
     "decimal word (unsigned)"},  // T_U16
    {KIND_INTEGER, 0, 1, 0, 1, 3, 8, 0, {24, 0, 0},
     "decimal triplet (unsigned)"},  // T_U24
    {KIND_INTEGER, 0, 1, 0, 1, 4, 10, 0, {32, 0, 0},
     "decimal long (unsigned)"},  // T_U32
    {KIND_INTEGER, 0, 1, 0, 1, 8, 20, 0, {64, 0, 0},
     "decimal quad (unsigned)"},  // T_U64
    {KIND_INTEGER, 0, 1, 0, 1, 1, 2, 0, {8, 0, 1},
     "hexadecimal byte"},  // T_X8
    {KIND_INTEGER, 0, 1, 0, 1, 2, 4, 0, {16, 0, 1},
     "hexadecimal word"},  // T_X16
    {KIND_INTEGER, 0, 1, 0, 1, 3, 6, 0, {24, 0, 1},
     "hexadecimal triplet"},  // T_X24
    {KIND_INTEGER, 0, 1, 0, 1, 4, 8, 0, {32, 0, 1},
     "hexadecimal long"},  // T_X32
    // Checked all the same.
    {KIND_INTEGER, 0, 1, 0, 0, 8, 16, 0, {64, 0, 1},
     "hexadecimal quad"},  // T_X64
    // The writer refuses values beyond its range.
    {KIND_FLOATING, 0, 1, 1, 0, 2, 11, 5, {0, 0, 0}, "half float"},  // T_F16
    {KIND_FLOATING, 0, 1, 1, 1, 4, 11, 39, {0, 0, 0}, "float"},  // T_F32
    // Its largest values can round past its range.
    {KIND_FLOATING, 0, 1, 0, 0, 6, 13, 39, {0, 0, 0}, "real"},  // T_REAL48
    {KIND_FLOATING, 0, 1, 1, 1, 8, 14, 309, {0, 0, 0}, "double"},  // T_F64
    {KIND_FLOATING, 0, 1, 0, 1, 10, 17, 4933, {0, 0, 0},
     "long double"},  // T_F80
    // Two bytes with F_UNICODE: see item_value_size.
    {KIND_CHARACTER, 0, 0, 0, 0, 1, 1, 0, {0, 0, 0}, "character"},  // T_CHAR
    {KIND_STRING, 0, 1, 0, 0, 0, 0, 0, {0, 0, 0}, ""},  // T_STRZ
    {KIND_STRING, 1, 1, 0, 0, 0, 0, 0, {0, 0, 0}, ""},  // T_STR8
    {KIND_STRING, 2, 1, 0, 0, 0, 0, 0, {0, 0, 0}, ""},  // T_STR16
    {KIND_STRING, 4, 1, 0, 0, 0, 0, 0, {0, 0, 0}, ""},  // T_STR32
};
static_assert(sizeof type_kinds / sizeof *type_kinds == TYPE_COUNT);

// The codes of each kind as a set of bits (1 << code), worked out from
// type_kinds by the compiler: a test of a code's kind in a loop is then one
// bit test of a constant, as cheap as the comparison of codes it replaces.
struct KindCodes {
  uint32_t codes[KIND_STRING + 1];
};

constexpr KindCodes make_kind_codes() {
  KindCodes kinds = {};
  for (int type = 0; type < TYPE_COUNT; ++type)
    kinds.codes[type_kinds[type].kind] |= (uint32_t)1 << type;
  return kinds;
}

inline constexpr KindCodes kind_codes = make_kind_codes();
static_assert(TYPE_COUNT <= 32);

// 1 when the values of type code `type` are of kind `kind` (a ValueKind).
inline int is_kind(int type, int kind) {
  return (int)((kind_codes.codes[kind] >> type) & 1);
}

// Columns of type_kinds under the names the program reads them by, made by
// the compiler, so that a fact is stated once, in its row.
struct TypeColumns {
  int sizes[TYPE_COUNT];
  int widths[TYPE_COUNT];
  const char* names[TYPE_COUNT];
  IntegerForm forms[TYPE_COUNT];
};

constexpr TypeColumns make_type_columns() {
  TypeColumns columns = {};
  for (int type = 0; type < TYPE_COUNT; ++type) {
    columns.sizes[type] = type_kinds[type].size;
    columns.widths[type] = type_kinds[type].width;
    columns.names[type] = type_kinds[type].name;
    columns.forms[type] = type_kinds[type].form;
  }
  return columns;
}

inline constexpr TypeColumns type_columns = make_type_columns();

// By type code: bytes of one value (0 for a string), the default width (0
// for a string), the name, and an integer's form.
inline constexpr const int (&type_sizes)[TYPE_COUNT] = type_columns.sizes;
inline constexpr const int (&type_widths)[TYPE_COUNT] = type_columns.widths;
inline constexpr const char* const (&type_names)[TYPE_COUNT] =
    type_columns.names;
inline constexpr const IntegerForm (&integer_forms)[TYPE_COUNT] =
    type_columns.forms;

// Bytes of one value of an item of any code but a string's: type_sizes of
// its type, but 2 for a character item with F_UNICODE.
int item_value_size(const FormatItem& item);

// Bytes after each value of an item: the two pad bytes of a "G" value (a
// T_F80 with F_PAD2), else none.
inline int item_pad_size(const FormatItem& item) {
  return item.type == T_F80 && (item.flags & F_PAD2) ? 2 : 0;
}

// The separator character after each value of an item: a tab with F_TAB,
// else a space.
inline char item_separator(const FormatItem& item) {
  return (item.flags & F_TAB) ? '\t' : ' ';
}

// The range of an integer type as a scanned value is judged against it: a
// magnitude may reach negative_limit after a minus sign and positive_limit
// without; the value, negated after a minus sign, is masked with `word` and
// may then reach `most`.
struct IntegerRange {
  uint64_t negative_limit;
  uint64_t positive_limit;
  uint64_t word;
  uint64_t most;
};

// A type of up to 32 bits is judged as a 32-bit C library would store the
// value, a 64-bit one as "%ll" conversions store it, both without their
// clamping: a signed type takes its own range, an unsigned or hexadecimal one
// any magnitude of its word (32 or 64 bits), a minus sign negating it modulo
// the word, and then the mask of a type narrower than 32 bits.
inline IntegerRange integer_range(int type) {
  const int bits = integer_forms[type].bits;
  if (integer_forms[type].is_signed) {
    const uint64_t low = (uint64_t)1 << (bits - 1);
    return {low, low - 1, UINT64_MAX, UINT64_MAX};
  }
  const uint64_t word = bits == 64 ? UINT64_MAX : UINT32_MAX;
  return {word, word, word,
          bits < 32 ? ((uint64_t)1 << bits) - 1 : word};
}

#endif  // QJ_FORMAT_ITEM_TABLES_H_
