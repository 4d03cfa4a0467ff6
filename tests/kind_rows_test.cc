// kind_rows_test.cc - every type code has its row in each table by type
// code, and the rows of one code agree: the dump's text of a value is what
// the writer's row reads back as the same bytes, and the export's token is
// the number the C library prints for those bytes.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump/dump_kinds.h"
#include "format/item_tables.h"
#include "platform/in_stream.h"
#include "write/scan_kinds.h"
#include "write/value_scan.h"

namespace {

// A value kind has all three conversions; ignored bytes and strings, which
// the directions handle as fields, have none.
TEST(KindRows, EveryCodeHasItsRows) {
  for (int type = 0; type < TYPE_COUNT; ++type) {
    SCOPED_TRACE(type);
    const int kind = type_kinds[type].kind;
    const bool value =
        kind == KIND_INTEGER || kind == KIND_FLOATING || kind == KIND_CHARACTER;
    EXPECT_EQ(value, dump_kinds[type].text != nullptr);
    EXPECT_EQ(value, dump_kinds[type].token != nullptr);
    EXPECT_EQ(value, scan_kinds[type].scan != nullptr);
    if (value) {
      EXPECT_GT(type_sizes[type], 0);
      EXPECT_GT(type_widths[type], 0);
      EXPECT_STRNE("", type_names[type]);
    }
    EXPECT_EQ(kind == KIND_FLOATING, type_kinds[type].whole_digits > 0);
    EXPECT_EQ(kind == KIND_INTEGER, integer_forms[type].bits > 0);
    if (kind == KIND_INTEGER) {
      EXPECT_EQ(8 * type_sizes[type], integer_forms[type].bits);
    }
  }
}

FormatItem item_of(int type) {
  FormatItem item = {};
  item.count = 1;
  item.type = type;
  item.width = type_widths[type];
  item.precision = DEFAULT_PRECISION;
  item.separators = 1;
  if (integer_forms[type].hex) item.flags = F_ZERO;
  return item;
}

std::string text_of(const FormatItem& item, const unsigned char* bytes) {
  char buffer[256];
  LineText line = {buffer, (int64_t)sizeof buffer, 0};
  dump_kinds[item.type].text(&line, item, type_sizes[item.type], bytes);
  return std::string(buffer, (size_t)line.length);
}

// The value of `size` bytes, least significant first, as a signed or
// unsigned 64-bit number.
uint64_t value_of(const unsigned char* bytes, int size, int is_signed) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  if (is_signed && size < 8 && (value >> (8 * size - 1)) != 0)
    value |= ~(uint64_t)0 << (8 * size);
  return value;
}

const unsigned char samples[][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0},
    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    {0x80, 0, 0, 0, 0, 0, 0, 0x80},
    {0x7f, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, 0x7f},
    {0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00},
    {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0},
    {0xfe, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0x80},
    {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
};

// Integers and characters: the dump's text of each value reads back through
// the writer's row as the very bytes, and the export's token is the value in
// decimal, as printf prints it (a character's, a JSON string).
TEST(KindRows, TextReadsBackAndTokensAreTheValues) {
  for (int type = 0; type < TYPE_COUNT; ++type) {
    const int kind = type_kinds[type].kind;
    if (kind != KIND_INTEGER && kind != KIND_CHARACTER) continue;
    const FormatItem item = item_of(type);
    const int size = type_sizes[type];
    for (const unsigned char* bytes : samples) {
      // A character shows a dot for a control byte: those do not read back.
      if (kind == KIND_CHARACTER && (bytes[0] < 33 || bytes[0] == 0x7f))
        continue;
      const std::string text = text_of(item, bytes);
      SCOPED_TRACE(std::to_string(type) + " '" + text + "'");
      InStream in;
      in_open_memory(&in, text.data(), text.size());
      unsigned char back[8] = {};
      Failure failure = {1, 0, nullptr};
      ASSERT_EQ(STEP_DONE,
                scan_kinds[type].scan(item, size, &in, back, &failure));
      EXPECT_EQ(std::string((const char*)bytes, (size_t)size),
                std::string((const char*)back, (size_t)size));

      ExportLine line = {};
      dump_kinds[type].token(&line, item, size, bytes, EXPORT_JSON);
      char want[32];
      if (kind == KIND_CHARACTER && bytes[0] < 0x7f) {
        snprintf(want, sizeof want, "\"%c\"", bytes[0]);
      } else if (kind == KIND_CHARACTER) {  // JSON escapes the others
        snprintf(want, sizeof want, "\"\\u%04x\"", bytes[0]);
      } else if (integer_forms[type].is_signed) {
        snprintf(want, sizeof want, "%" PRId64,
                 (int64_t)value_of(bytes, size, 1));
      } else {
        snprintf(want, sizeof want, "%" PRIu64, value_of(bytes, size, 0));
      }
      EXPECT_EQ(want, std::string(line.text, line.length));
      free(line.text);
      free(line.halves);
    }
  }
}

}  // namespace
