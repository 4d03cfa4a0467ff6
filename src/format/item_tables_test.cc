// item_tables_test.cc - the type tables agree with what they describe:
// default widths fit the widest values, the F_ZERO conversions print as
// documented, the kinds match the names and sizes, and item_value_size.
#include "format/item_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "conversion_tables.h"

namespace {

// Prints with one of the integer conversions; `value` is passed as the
// conversion's length modifier asks (none: int, "h": short, "l": long, "ll":
// long long).
std::string print_integer(int type, int zero, int width, long long value) {
  const char* conversion = output_formats[type][zero];
  char text[64];
  std::string s(conversion);
  if (s.find("ll") != std::string::npos) {
    snprintf(text, sizeof text, conversion, width, value);
  } else if (s.find('l') != std::string::npos) {
    snprintf(text, sizeof text, conversion, width, (long)value);
  } else {
    snprintf(text, sizeof text, conversion, width, (int)value);
  }
  return text;
}

struct WidestCase {
  int type;
  long long value;  // the value with the most characters in its notation
};

const WidestCase widest_cases[] = {
    {T_S8, -128}, {T_S16, -32768}, {T_S24, -8388608}, {T_S32, -2147483647L - 1},
    {T_U8, 255},  {T_U16, 65535},  {T_U24, 16777215}, {T_U32, 4294967295L},
    {T_X8, 0xff}, {T_X16, 0xffff}, {T_X24, 0xffffff}, {T_X32, 0xffffffffL},
    {T_S64, INT64_MIN}, {T_U64, -1}, {T_X64, -1},
};

TEST(ItemTables, DefaultWidthsHoldTheWidestValues) {
  for (const WidestCase& c : widest_cases) {
    SCOPED_TRACE(c.type);
    std::string text = print_integer(c.type, 0, 0, c.value);
    EXPECT_EQ((size_t)type_widths[c.type], text.size()) << text;
  }
}

TEST(ItemTables, ZeroConversions) {
  EXPECT_EQ(" 005", print_integer(T_S8, 1, 4, 5));
  EXPECT_EQ("-005", print_integer(T_S8, 1, 4, -5));
  EXPECT_EQ("0005", print_integer(T_U8, 1, 4, 5));
  EXPECT_EQ("0a", print_integer(T_X8, 1, 2, 10));
  EXPECT_EQ(" a", print_integer(T_X8, 0, 2, 10));
  EXPECT_EQ("00abcdef", print_integer(T_X32, 1, 8, 0xabcdef));
  EXPECT_EQ("00000000000000ab", print_integer(T_X64, 1, 16, 0xab));
  EXPECT_EQ(" 0000000000000000000", print_integer(T_S64, 1, 20, 0));
  EXPECT_EQ("18446744073709551615", print_integer(T_U64, 0, 1, -1));
  char text[64];
  snprintf(text, sizeof text, output_formats[T_F64][1], 8, 2, 1.5);
  EXPECT_STREQ(" 0001.50", text);
  snprintf(text, sizeof text, exponent_formats[T_F64 - T_F16][0], 10, 2,
           1500.0);
  EXPECT_STREQ("  1.50e+03", text);
  snprintf(text, sizeof text, exponent_formats[T_F80 - T_F16][1], 10, 1,
           -25.0L);
  EXPECT_STREQ("-002.5e+01", text);
  EXPECT_STREQ("", output_formats[T_IGNORE][0]);
}

TEST(ItemTables, InputConversionsAndLimits) {
  EXPECT_STREQ("%lf", input_formats[T_F16 - T_F16]);
  EXPECT_STREQ("%f", input_formats[T_F32 - T_F16]);
  EXPECT_STREQ("%lf", input_formats[T_REAL48 - T_F16]);
  EXPECT_STREQ("%lf", input_formats[T_F64 - T_F16]);
  EXPECT_STREQ("%Lf", input_formats[T_F80 - T_F16]);
  EXPECT_STREQ(" %c", input_formats[T_CHAR - T_F16]);
  // The limits of the narrow types, as magnitudes of the range.
  EXPECT_EQ(8388608u, integer_range(T_S24).negative_limit);
  EXPECT_EQ(8388607u, integer_range(T_S24).positive_limit);
  EXPECT_EQ(128u, integer_range(T_S8).negative_limit);
  EXPECT_EQ(32767u, integer_range(T_S16).positive_limit);
  EXPECT_EQ(255u, integer_range(T_U8).most);
  EXPECT_EQ(65535u, integer_range(T_U16).most);
  EXPECT_EQ(16777215u, integer_range(T_U24).most);
  EXPECT_EQ(255u, integer_range(T_X8).most);
  EXPECT_EQ(16777215u, integer_range(T_X24).most);
  EXPECT_STREQ("", type_names[T_IGNORE]);
  EXPECT_STREQ("decimal triplet (signed)", type_names[T_S24]);
  EXPECT_STREQ("hexadecimal long", type_names[T_X32]);
  EXPECT_STREQ("decimal quad (signed)", type_names[T_S64]);
  EXPECT_STREQ("decimal quad (unsigned)", type_names[T_U64]);
  EXPECT_STREQ("hexadecimal quad", type_names[T_X64]);
  EXPECT_STREQ("half float", type_names[T_F16]);
  EXPECT_STREQ("character", type_names[T_CHAR]);
}

// The kind of each code and its integer form agree with its name in the
// writer's messages and with its size, so a row out of place shows.
TEST(ItemTables, KindsAgreeWithNamesAndSizes) {
  for (int type = T_IGNORE; type <= T_CHAR; ++type) {
    SCOPED_TRACE(type);
    std::string name = type_names[type];
    int kind = type_kinds[type].kind;
    EXPECT_EQ(0, type_kinds[type].length_size);
    if (type == T_IGNORE) {
      EXPECT_EQ(KIND_IGNORE, kind);
    } else if (name.find("decimal ") == 0 || name.find("hexadecimal ") == 0) {
      ASSERT_EQ(KIND_INTEGER, kind);
      const IntegerForm& form = integer_forms[type];
      EXPECT_EQ(8 * type_sizes[type], form.bits);
      EXPECT_EQ(name.find("hexadecimal ") == 0, form.hex != 0);
      EXPECT_EQ(name.find("(signed)") != std::string::npos,
                form.is_signed != 0);
    } else if (name == "character") {
      EXPECT_EQ(KIND_CHARACTER, kind);
    } else {
      EXPECT_EQ(KIND_FLOATING, kind) << name;
      EXPECT_EQ(name == "half float" || name == "float" || name == "double",
                type_kinds[type].ieee != 0);
    }
    // A lone "i" or "c" runs into what follows; any other value is followed
    // by a separator unless the format says otherwise.
    EXPECT_EQ(kind == KIND_IGNORE || kind == KIND_CHARACTER ? 0 : 1,
              type_kinds[type].separators);
  }
  // is_kind gives the kinds of the table.
  for (int type = T_IGNORE; type <= T_STR32; ++type) {
    for (int kind = KIND_IGNORE; kind <= KIND_STRING; ++kind) {
      EXPECT_EQ(type_kinds[type].kind == kind, is_kind(type, kind) != 0)
          << type << " " << kind;
    }
  }
  const int length_sizes[] = {0, 1, 2, 4};  // T_STRZ .. T_STR32
  for (int type = T_STRZ; type <= T_STR32; ++type) {
    EXPECT_EQ(KIND_STRING, type_kinds[type].kind);
    EXPECT_EQ(length_sizes[type - T_STRZ], type_kinds[type].length_size);
    EXPECT_EQ(1, type_kinds[type].separators);
  }
}

TEST(ItemTables, ItemValueSize) {
  FormatItem item = {1, T_CHAR, 1, 3, 0, 0};
  EXPECT_EQ(1, item_value_size(item));
  item.flags = F_UNICODE;
  EXPECT_EQ(2, item_value_size(item));
  item = {1, T_F80, 17, 3, 1, F_PAD2};  // the two pad bytes are extra
  EXPECT_EQ(10, item_value_size(item));
  EXPECT_EQ(2, item_pad_size(item));
  item.flags = 0;
  EXPECT_EQ(0, item_pad_size(item));
  item = {1, T_REAL48, 13, 3, 1, F_UNICODE};  // F_UNICODE: only for T_CHAR
  EXPECT_EQ(6, item_value_size(item));
  item = {1, T_X24, 6, 3, 1, F_REVERSE};
  EXPECT_EQ(3, item_value_size(item));
  item = {1, T_X64, 16, 3, 1, F_REVERSE | F_UNICODE};
  EXPECT_EQ(8, item_value_size(item));
  item = {1, T_F16, 11, 3, 1, 0};
  EXPECT_EQ(2, item_value_size(item));
  item = {3, T_IGNORE, 0, 3, 0, 0};
  EXPECT_EQ(1, item_value_size(item));
}

}  // namespace
