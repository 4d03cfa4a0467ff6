// item_tables.h - the constant tables looked up by type code.
#ifndef QJ_FORMAT_ITEM_TABLES_H_
#define QJ_FORMAT_ITEM_TABLES_H_

#include <cstdint>

#include "format/record_format.h"

// By type code T_IGNORE to T_CHAR (strings have no entry).
extern const int type_sizes[];
extern const int type_widths[];
extern const char* const type_names[];

// printf conversions by type code T_IGNORE to T_F80: [type][0] plain,
// [type][1] F_ZERO.
extern const char* const output_formats[][2];
// For T_F16 .. T_F80, by code - T_F16: [i][0] plain, [i][1] F_ZERO.
extern const char* const exponent_formats[][2];
// scanf conversions of T_F16 .. T_CHAR, by code - T_F16.
extern const char* const input_formats[];

// (minimum, maximum) of T_S8, T_S16, T_S24, by code - T_S8.
extern const int32_t signed_limits[][2];
// Largest value of an unsigned item of 8, 16 and 24 bits.
extern const uint32_t unsigned_masks[];

// Bytes of one value of an item of the codes T_IGNORE to T_CHAR: type_sizes
// of its type, but 2 for a T_CHAR item with F_UNICODE.
int item_value_size(const FormatItem& item);

#endif  // QJ_FORMAT_ITEM_TABLES_H_
