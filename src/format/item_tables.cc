// item_tables.cc - the constant tables looked up by type code, and
// item_value_size.
#include "format/item_tables.h"

// Bytes of one value. The string codes have no entry: their length varies.
const int type_sizes[] = {
    1,               // T_IGNORE
    1, 2, 3, 4, 8,   // T_S8 .. T_S64
    1, 2, 3, 4, 8,   // T_U8 .. T_U64
    1, 2, 3, 4, 8,   // T_X8 .. T_X64
    2, 4, 6, 8, 10,  // T_F16, T_F32, T_REAL48, T_F64, T_F80
    1,               // T_CHAR (2 with F_UNICODE: see item_value_size)
};
static_assert(sizeof type_sizes / sizeof *type_sizes == T_CHAR + 1);

// Default display widths: the characters of the widest value in the type's
// notation (-128, 255, two hex digits a byte, ...). A half float is shown
// as a float is. A string's default width is its count, so the string codes
// have no entry.
const int type_widths[] = {
    0,                   // T_IGNORE
    4,  6,  8,  11, 20,  // T_S8 .. T_S64
    3,  5,  8,  10, 20,  // T_U8 .. T_U64
    2,  4,  6,  8,  16,  // T_X8 .. T_X64
    11, 11, 13, 14, 17,  // T_F16, T_F32, T_REAL48, T_F64, T_F80
    1,                   // T_CHAR
};
static_assert(sizeof type_widths / sizeof *type_widths == T_CHAR + 1);

// Names in the writer's "expecting %s." messages. T_IGNORE is never named.
const char* const type_names[] = {
    "",                            // T_IGNORE
    "decimal byte (signed)",       // T_S8
    "decimal word (signed)",       // T_S16
    "decimal triplet (signed)",    // T_S24
    "decimal long (signed)",       // T_S32
    "decimal quad (signed)",       // T_S64
    "decimal byte (unsigned)",     // T_U8
    "decimal word (unsigned)",     // T_U16
    "decimal triplet (unsigned)",  // T_U24
    "decimal long (unsigned)",     // T_U32
    "decimal quad (unsigned)",     // T_U64
    "hexadecimal byte",            // T_X8
    "hexadecimal word",            // T_X16
    "hexadecimal triplet",         // T_X24
    "hexadecimal long",            // T_X32
    "hexadecimal quad",            // T_X64
    "half float",                  // T_F16
    "float",                       // T_F32
    "real",                        // T_REAL48
    "double",                      // T_F64
    "long double",                 // T_F80
    "character",                   // T_CHAR
};
static_assert(sizeof type_names / sizeof *type_names == T_CHAR + 1);

const int32_t signed_limits[][2] = {
    {-128, 127},          // T_S8
    {-32768, 32767},      // T_S16
    {-8388608, 8388607},  // T_S24
};
static_assert(sizeof signed_limits / sizeof *signed_limits == T_S24 - T_S8 + 1);

// Compared unsigned, so a negative number read for the item fails too.
const uint32_t unsigned_masks[] = {
    255,       // 8 bits: T_U8, T_X8
    65535,     // 16 bits: T_U16, T_X16
    16777215,  // 24 bits: T_U24, T_X24
};
static_assert(sizeof unsigned_masks / sizeof *unsigned_masks == 3);

int item_value_size(const FormatItem& item) {
  if (item.type == T_CHAR && (item.flags & F_UNICODE)) return 2;
  return type_sizes[item.type];
}
