// hex_tables.h - the text of a byte in the hex dump's two columns, shared
// by the hex dump and the cut records of the record dump, which print the
// same lines.
#ifndef QJ_DUMP_HEX_TABLES_H_
#define QJ_DUMP_HEX_TABLES_H_

#include "base/digits.h"

// What printf("%02x ", b) prints for each byte, padded to four bytes so that
// a group is copied with one fixed-size store; the pad is overwritten by the
// next group (every caller leaves room for one byte past the text).
struct HexGroups {
  char text[256][4];
};

// The character column: one 256-entry table per char_mode (table 0, all
// dots, only fills a slot where no column is shown).
struct CharTables {
  char text[4][256];
};

constexpr HexGroups make_hex_groups() {
  HexGroups groups = {};
  for (int b = 0; b < 256; ++b) {
    groups.text[b][0] = hex_digits[b >> 4];
    groups.text[b][1] = hex_digits[b & 0x0f];
    groups.text[b][2] = ' ';
    groups.text[b][3] = ' ';
  }
  return groups;
}

constexpr bool is_alphanumeric(int b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
         (b >= 'a' && b <= 'z');
}

// The sets are fixed byte ranges, never the locale's idea of a character.
constexpr CharTables make_char_tables() {
  CharTables tables = {};
  for (int b = 0; b < 256; ++b) {
    tables.text[0][b] = '.';
    tables.text[1][b] = is_alphanumeric(b) ? (char)b : '.';
    tables.text[2][b] = b >= 0x20 && b <= 0x7e ? (char)b : '.';
    tables.text[3][b] = b >= 0x20 ? (char)b : '.';
  }
  return tables;
}

inline constexpr HexGroups hex_groups = make_hex_groups();
inline constexpr CharTables char_tables = make_char_tables();

#endif  // QJ_DUMP_HEX_TABLES_H_
