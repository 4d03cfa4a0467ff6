// item_tables.h - the constant tables looked up by type code.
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

// Bytes, so that a row is one small load.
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
};

// By type code, every one. Constant, so that a lookup by a code the caller
// already knows folds away.
inline constexpr TypeKind type_kinds[] = {
    {KIND_IGNORE, 0, 0, 0, 1},     // T_IGNORE
    {KIND_INTEGER, 0, 1, 0, 1},    // T_S8
    {KIND_INTEGER, 0, 1, 0, 1},    // T_S16
    {KIND_INTEGER, 0, 1, 0, 1},    // T_S24
    {KIND_INTEGER, 0, 1, 0, 1},    // T_S32
    {KIND_INTEGER, 0, 1, 0, 1},    // T_S64
    {KIND_INTEGER, 0, 1, 0, 1},    // T_U8
    {KIND_INTEGER, 0, 1, 0, 1},    // T_U16
    {KIND_INTEGER, 0, 1, 0, 1},    // T_U24
    {KIND_INTEGER, 0, 1, 0, 1},    // T_U32
    {KIND_INTEGER, 0, 1, 0, 1},    // T_U64
    {KIND_INTEGER, 0, 1, 0, 1},    // T_X8
    {KIND_INTEGER, 0, 1, 0, 1},    // T_X16
    {KIND_INTEGER, 0, 1, 0, 1},    // T_X24
    {KIND_INTEGER, 0, 1, 0, 1},    // T_X32
    {KIND_INTEGER, 0, 1, 0, 0},    // T_X64: checked all the same
    {KIND_FLOATING, 0, 1, 1, 0},   // T_F16: the writer refuses values
                                   // beyond its range
    {KIND_FLOATING, 0, 1, 1, 1},   // T_F32
    {KIND_FLOATING, 0, 1, 0, 0},   // T_REAL48: its largest values can
                                   // round past its range
    {KIND_FLOATING, 0, 1, 1, 1},   // T_F64
    {KIND_FLOATING, 0, 1, 0, 1},   // T_F80
    {KIND_CHARACTER, 0, 0, 0, 0},  // T_CHAR
    {KIND_STRING, 0, 1, 0, 0},     // T_STRZ
    {KIND_STRING, 1, 1, 0, 0},     // T_STR8
    {KIND_STRING, 2, 1, 0, 0},     // T_STR16
    {KIND_STRING, 4, 1, 0, 0},     // T_STR32
};
static_assert(sizeof type_kinds / sizeof *type_kinds == T_STR32 + 1);

// The codes of each kind as a set of bits (1 << code), worked out from
// type_kinds by the compiler: a test of a code's kind in a loop is then one
// bit test of a constant, as cheap as the comparison of codes it replaces.
struct KindCodes {
  uint32_t codes[KIND_STRING + 1];
};

constexpr KindCodes make_kind_codes() {
  KindCodes kinds = {};
  for (int type = 0; type <= T_STR32; ++type)
    kinds.codes[type_kinds[type].kind] |= (uint32_t)1 << type;
  return kinds;
}

inline constexpr KindCodes kind_codes = make_kind_codes();
static_assert(T_STR32 < 32);

// 1 when the values of type code `type` are of kind `kind` (a ValueKind).
inline int is_kind(int type, int kind) {
  return (int)((kind_codes.codes[kind] >> type) & 1);
}

// How an integer type code prints: its width in bits, whether it is
// signed, and whether in hex.
struct IntegerForm {
  int bits;
  int is_signed;
  int hex;
};

// By type code T_IGNORE to T_X64 (T_IGNORE has no form).
inline constexpr IntegerForm integer_forms[] = {
    {0, 0, 0},                                                  // T_IGNORE
    {8, 1, 0}, {16, 1, 0}, {24, 1, 0}, {32, 1, 0}, {64, 1, 0},  // T_S8 ..
    {8, 0, 0}, {16, 0, 0}, {24, 0, 0}, {32, 0, 0}, {64, 0, 0},  // T_U8 ..
    {8, 0, 1}, {16, 0, 1}, {24, 0, 1}, {32, 0, 1}, {64, 0, 1},  // T_X8 ..
};
static_assert(sizeof integer_forms / sizeof *integer_forms == T_X64 + 1);

// By type code T_IGNORE to T_CHAR (strings have no entry).
extern const int type_sizes[];
extern const int type_widths[];
extern const char* const type_names[];

// (minimum, maximum) of T_S8, T_S16, T_S24, by code - T_S8.
extern const int32_t signed_limits[][2];
// Largest value of an unsigned item of 8, 16 and 24 bits.
extern const uint32_t unsigned_masks[];

// Bytes of one value of an item of the codes T_IGNORE to T_CHAR: type_sizes
// of its type, but 2 for a T_CHAR item with F_UNICODE.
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
  const int size = type_sizes[type];
  if (integer_forms[type].is_signed) {
    uint64_t low = size == 8 ? (uint64_t)1 << 63 : (uint64_t)1 << 31;
    uint64_t high = low - 1;
    if (size < 4) {
      low = (uint64_t)(-(int64_t)signed_limits[type - T_S8][0]);
      high = (uint64_t)signed_limits[type - T_S8][1];
    }
    return {low, high, UINT64_MAX, UINT64_MAX};
  }
  const uint64_t word = size == 8 ? UINT64_MAX : UINT32_MAX;
  return {word, word, word, size < 4 ? unsigned_masks[size - 1] : word};
}

#endif  // QJ_FORMAT_ITEM_TABLES_H_
