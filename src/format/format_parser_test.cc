// format_parser_test.cc - parse_record_format: results and messages, the
// parsed items, the starting item flags, large numbers and random text.
#include "format/format_parser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "format/record_format.h"
#include "test_util.h"

namespace {

// Feeds format texts to parse_record_format and checks what comes back: the result, the exact text
// on stderr and the fields of the RecordFormat. Most inputs sit in tables of rows, which a test
// walks one by one, tracing the row's text so that a failure names it. Where messages matter,
// stderr is captured just before the call and collected right after it. Rows with expected items
// go through expect_format, which serves both the runs without starting flags and the run that
// starts from F_REVERSE. The last test has no expected values and checks general rules on
// generated text instead.
struct ParseCase {
  const char* text;      // what follows -r
  int want_result;       // what parse_record_format returns
  const char* want_err;  // exact stderr
};

const ParseCase parse_cases[] = {
    {"2w;4b", 1, ""},
    {"b*3", 1, ""},
    {"b*0", 0, "Count must be greater than zero: *0\n"},
    {"b+;w", 0, "Unknown type: ;w\n"},
    {"", 0, "Missing record format.\n"},

    // The examples of the messages.
    {"3y", 0, "Unknown type: 3y\n"},
    {"b:x", 0, "Expecting width: :x\n"},
    {"b*2w", 0, "Repeat must be last: *2w\n"},
    {"0b", 0, "Count must be greater than zero: 0b\n"},
    {"b*", 0, "Count must be greater than zero: *\n"},

    // Counts: strtol in base 10, so a "-" before a digit is a sign.
    {"-3b", 0, "Count must be greater than zero: -3b\n"},
    {"-0b", 0, "Count must be greater than zero: -0b\n"},
    {"3-b", 1, ""},
    {"-b", 1, ""},
    {"-B", 1, ""},
    {"010b", 1, ""},
    {"0x10b", 0, "Count must be greater than zero: 0x10b\n"},
    {"+3b", 1, ""},
    {"+b", 0, "Unknown type: +b\n"},
    {"- 3b", 0, "Unknown type: - 3b\n"},
    {" 3b", 1, ""},
    {"2w;0b", 0, "Count must be greater than zero: 0b\n"},
    // A string past 2^20 bytes, or a record of more than 16 MiB of values,
    // would only fill memory or a disk.
    {"1048576p", 1, ""},
    {"1048577z", 0, "Count too large: 1048577z\n"},
    {"16777216b", 1, ""},
    {"16777217b", 0, "Count too large: 16777217b\n"},
    {"2147483647i*3", 1, ""},
    {"2147483648b", 0, "Count too large: 2147483648b\n"},
    {"99999999999999999999999b", 0,
     "Count too large: 99999999999999999999999b\n"},
    {"w;2000000000p", 0, "Count too large: 2000000000p\n"},
    {"1048576D1048576D", 0, "Count too large: 1048576D\n"},
    {"1048572S1048572S1048572S1048572S1048572S1048572S1048572S1048572S"
     "1048572S1048572S1048572S1048572S1048572S1048572S1048572S1048572Sb",
     0, "Count too large: b\n"},
    {"-2147483649b", 0, "Count must be greater than zero: -2147483649b\n"},
    {"-99999999999999999999999b", 0,
     "Count must be greater than zero: -99999999999999999999999b\n"},

    // A width or precision past 65535 would only fill memory or a disk.
    {"b:65536", 0, "Width too large: 65536\n"},
    {"b:2147483647;w", 0, "Width too large: 2147483647;w\n"},
    {"w;b:099999999999999999999", 0,
     "Width too large: 99999999999999999999\n"},
    {"f:.65536e", 0, "Width too large: .65536e\n"},
    {"d:1.99999999999999999999", 0, "Width too large: .99999999999999999999\n"},

    // Type letters and modifiers.
    {"5", 0, "Unknown type: 5\n"},
    {"x", 0, "Unknown type: x\n"},
    {"by", 0, "Unknown type: y\n"},
    {"2w;3x", 0, "Unknown type: 3x\n"},
    {"~", 0, "Unknown type: ~\n"},
    {"3~u", 0, "Unknown type: 3~u\n"},
    {"3-~uY", 0, "Unknown type: 3-~uY\n"},
    {"ibwtlBWTLfrdDGczpsS", 1, ""},
    {"-i-b-w-t-l-B-W-T-L-f-r-d-D-G-c-z-p-s-S", 1, ""},
    {"qQh-q-Q-h", 1, ""},
    {"H", 0, "Unknown type: H\n"},
    {"U", 0, "Unknown type: U\n"},

    // The display part.
    {"b:", 0, "Expecting width: :\n"},
    {"b::", 0, "Expecting width: ::\n"},
    {"b:-1", 0, "Expecting width: :-1\n"},
    {"b: 1", 0, "Expecting width: : 1\n"},
    {"2w;b:x;w", 0, "Expecting width: :x;w\n"},
    {"b:0", 1, ""},
    {"b:00", 0, "Count must be greater than zero: 0\n"},
    {"b:0x", 0, "Unknown type: x\n"},
    {"b:5:", 0, "Unknown type: :\n"},
    {"b:.", 1, ""},
    {"b:e", 1, ""},
    {"f:8.2e", 1, ""},
    {"f:08.2e;", 1, ""},
    {"f:.e", 1, ""},
    {"f:. 5", 1, ""},
    {"f:.-2", 1, ""},
    {"f:8.2ee", 0, "Unknown type: e\n"},

    // Separators.
    {"b,;", 1, ""},
    {"b;,", 1, ""},
    {"b;;;,+", 0, "Unknown type: +\n"},
    {"b++", 0, "Unknown type: +\n"},
    {"c", 1, ""},
    {"c;", 1, ""},
    {"ic", 1, ""},

    // White space is skipped only where strtol skips it.
    {"b 3w", 1, ""},
    {"b w", 0, "Unknown type:  w\n"},
    {"b\t", 0, "Unknown type: \t\n"},
    {" ", 0, "Unknown type:  \n"},
    {"b* 4", 1, ""},
    {"b*\t5", 1, ""},

    // The repeat.
    {"*3", 1, ""},
    {"*", 0, "Count must be greater than zero: *\n"},
    {"b*3 ", 0, "Repeat must be last: *3 \n"},
    {"b*x", 0, "Repeat must be last: *x\n"},
    {"b* ", 0, "Repeat must be last: * \n"},
    {"b*-", 0, "Repeat must be last: *-\n"},
    {"b**", 0, "Repeat must be last: **\n"},
    {"b*3*4", 0, "Repeat must be last: *3*4\n"},
    {"b*-2", 0, "Count must be greater than zero: *-2\n"},
    {"b*+2", 1, ""},
    {"b*00", 0, "Count must be greater than zero: *00\n"},
    {"b*99999999999999999999", 1, ""},
    {"b*-99999999999999999999", 0,
     "Count must be greater than zero: *-99999999999999999999\n"},
    {"y*3", 0, "Unknown type: y*3\n"},

    // MAX_ITEMS items, with and without a repeat, then one too many.
    {"bbbbbbbbbbbbbbbbbbbb", 1, ""},
    {"bbbbbbbbbbbbbbbbbbbb*3", 1, ""},
    {"bbbbbbbbbbbbbbbbbbbbb", 0, "Too many formats: b\n"},
    {"bbbbbbbbbbbbbbbbbbbbb*3", 0, "Too many formats: b*3\n"},
    {"bbbbbbbbbbbbbbbbbbbbq", 0, "Too many formats: q\n"},
    {"bbbbbbbbbbbbbbbbbbbb0b", 0, "Too many formats: 0b\n"},
    {"bbbbbbbbbbbbbbbbbbbbbbbbbb", 0, "Too many formats: bbbbbb\n"},

    // Names: before the count and modifiers, unique, at most 64 characters.
    {"id=w;count=l;price=f;name=8p", 1, ""},
    {"rgb=3B;_x9=-~w:5;b", 1, ""},
    {"a=w;b=l;a=f", 0, "Duplicate name: a\n"},
    {"a=w;A=w", 1, ""},
    {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn=w", 1, ""},
    {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnx=w", 0, "Name too long: nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnx=w\n"},
    {"w;3rgb=B", 0, "Name must start the item: 3rgb=B\n"},
    {"-x=w", 0, "Name must start the item: -x=w\n"},
    {"~u_=c", 0, "Name must start the item: ~u_=c\n"},
    {"3=w", 0, "Unknown type: 3=w\n"},
    {"9a=w", 0, "Name must start the item: 9a=w\n"},
    {"x==w", 0, "Unknown type: x==w\n"},
    {"x=", 0, "Unknown type: x=\n"},
    {"=w", 0, "Unknown type: =w\n"},
    {"b:5=w", 0, "Unknown type: =w\n"},
    {"x=*3", 0, "Unknown type: x=*3\n"},
    {"b*x=3", 0, "Repeat must be last: *x=3\n"},
    // "_" and digits is the export's key of an unnamed item.
    {"w;_2=w", 0, "Name kept for unnamed items: _2=w\n"},
    {"_=w;_2x=w;_x2=w;x_2=w", 1, ""},
};

TEST(ParseRecordFormat, Cases) {
  for (const ParseCase& c : parse_cases) {
    SCOPED_TRACE(c.text);
    RecordFormat format = {};
    // Capture has to begin before the call, and googletest allows one stderr capture at a time, so
    // each one must be collected before the next row starts its own.
    testing::internal::CaptureStderr();  // internal, but long stable
    // EXPECT rather than ASSERT: a return from here would skip the collecting call below and leave
    // the capture open.
    EXPECT_EQ(c.want_result, parse_record_format(&format, c.text, 0));
    EXPECT_EQ(c.want_err, testing::internal::GetCapturedStderr());
  }
}

// A name is stored with its item, whatever follows it, and a run of values
// under one name stays one item.
TEST(ParseRecordFormat, NamesGoWithTheirItems) {
  RecordFormat format = {};
  ASSERT_EQ(1, parse_record_format(&format, "id=w;rgb=3B,2c;bx=l:5*2", 0));
  ASSERT_EQ(4, format.item_count);
  EXPECT_STREQ("id", format.items[0].name);
  EXPECT_STREQ("rgb", format.items[1].name);
  EXPECT_EQ(3, format.items[1].count);
  EXPECT_EQ(T_X8, format.items[1].type);
  EXPECT_EQ(F_TAB | F_ZERO, format.items[1].flags);
  EXPECT_STREQ("", format.items[2].name);
  EXPECT_EQ(T_CHAR, format.items[2].type);
  EXPECT_STREQ("bx", format.items[3].name);
  EXPECT_EQ(T_U32, format.items[3].type);
  EXPECT_EQ(5, format.items[3].width);
  EXPECT_EQ(2, format.repeat);

  // The same format without names parses to the same items otherwise.
  RecordFormat plain = {};
  ASSERT_EQ(1, parse_record_format(&plain, "w;3B,2c;l:5*2", 0));
  ASSERT_EQ(plain.item_count, format.item_count);
  EXPECT_EQ(plain.text_size, format.text_size);
  for (int i = 0; i < plain.item_count; ++i) {
    SCOPED_TRACE(i);
    memset(format.items[i].name, 0, sizeof format.items[i].name);
    EXPECT_EQ(0, memcmp(&plain.items[i], &format.items[i],
                        sizeof plain.items[i]));
  }
}

// Each call starts its names afresh: a name of an earlier format is no
// duplicate.
TEST(ParseRecordFormat, NamesAreUniquePerFormat) {
  RecordFormat format = {};
  ASSERT_EQ(1, parse_record_format(&format, "a=w;b=l", 0));
  ASSERT_EQ(1, parse_record_format(&format, "b=w;a=l", 0));
  EXPECT_STREQ("b", format.items[0].name);
  ASSERT_EQ(1, parse_record_format(&format, "w;l", 0));
  EXPECT_STREQ("", format.items[0].name);
}

// A full list may still be followed by a repeat, because the parser looks for "*" before it checks
// the item limit.
TEST(ParseRecordFormat, TwentyItemsCounted) {
  // The rows above must hold exactly MAX_ITEMS letters before the end.
  EXPECT_EQ(20, MAX_ITEMS);
  // Ties the length of the literal to MAX_ITEMS, so a changed limit fails here by name and not
  // just as puzzling rows in parse_cases.
  EXPECT_EQ((size_t)MAX_ITEMS, strlen("bbbbbbbbbbbbbbbbbbbb"));
  RecordFormat format = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, parse_record_format(&format, "bbbbbbbbbbbbbbbbbbbb*3", 0));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(MAX_ITEMS, format.item_count);
  EXPECT_EQ(3, format.repeat);
  // One byte for the terminating zero, then 20 items of 3 digits and 1 separator each: 81.
  EXPECT_EQ(1 + 20 * 4, format.text_size);
}

// One text that must parse, with the format it must give. The row holds room for three items, and
// expect_format reads item_count of them, so item_count must not exceed 3.
struct ItemCase {
  const char* text;
  int repeat;
  int item_count;
  // Includes the 1 byte for the zero that ends the line, so even "*3", which has no items, expects
  // 1.
  long long text_size;
  // Entries a row leaves out are zero and are not compared.
  FormatItem items[3];  // count, type, width, precision, separators, flags
};

const ItemCase item_cases[] = {
    {"4-w:6;,L*2",
     2,
     2,
     42,
     {{4, T_S16, 6, 3, 2, 0}, {1, T_X32, 8, 3, 1, F_ZERO}}},
    {"z", 1, 1, 1045, {{1, T_STRZ, 1, 3, 1, 0}}},
    {"3i", 1, 1, 1, {{3, T_IGNORE, 0, 3, 0, 0}}},
    {"uc,,", 1, 1, 4, {{1, T_CHAR, 1, 3, 2, F_UNICODE | F_TAB}}},
    {"B:2", 1, 1, 4, {{1, T_X8, 2, 3, 1, 0}}},
    {"B", 1, 1, 4, {{1, T_X8, 2, 3, 1, F_ZERO}}},
    {"2G;8p:10",
     1,
     2,
     50,
     {{2, T_F80, 17, 3, 1, F_PAD2}, {8, T_STR8, 10, 3, 1, 0}}},
    {"10z", 1, 1, 1 + 10 + 1 + 2, {{10, T_STRZ, 10, 3, 1, 0}}},
    {"10z:3", 1, 1, 1 + 3 + 1 + 2, {{10, T_STRZ, 3, 3, 1, 0}}},
    {"1z", 1, 1, 1045, {{1, T_STRZ, 1, 3, 1, 0}}},
    {"z:20", 1, 1, 1 + 20 + 1 + 1042, {{1, T_STRZ, 20, 3, 1, 0}}},
    {"2u~s:5,",
     1,
     1,
     1 + 5 + 1 + 2,
     {{2, T_STR16, 5, 3, 1, F_UNICODE | F_REVERSE | F_TAB}}},
    {"3S+", 1, 1, 1 + 3 + 0 + 2, {{3, T_STR32, 3, 3, 0, 0}}},
    {"2w;4b",
     1,
     2,
     1 + 6 * 2 + 4 * 4,
     {{2, T_U16, 5, 3, 1, 0}, {4, T_U8, 3, 3, 1, 0}}},

    // Modifiers.
    {"-b", 1, 1, 6, {{1, T_S8, 4, 3, 1, 0}}},
    {"-B", 1, 1, 4, {{1, T_X8, 2, 3, 1, F_ZERO}}},
    {"3-b", 1, 1, 1 + 5 * 3, {{3, T_S8, 4, 3, 1, 0}}},
    {"~b", 1, 1, 5, {{1, T_U8, 3, 3, 1, F_REVERSE}}},
    {"~~b", 1, 1, 5, {{1, T_U8, 3, 3, 1, 0}}},
    {"u~-b", 1, 1, 6, {{1, T_S8, 4, 3, 1, F_UNICODE | F_REVERSE}}},
    {"-u~b", 1, 1, 6, {{1, T_S8, 4, 3, 1, F_UNICODE | F_REVERSE}}},
    {"~u-b", 1, 1, 6, {{1, T_S8, 4, 3, 1, F_UNICODE | F_REVERSE}}},
    {"--uu~~~l", 1, 1, 13, {{1, T_S32, 11, 3, 1, F_UNICODE | F_REVERSE}}},
    {"~ww", 1, 2, 13, {{1, T_U16, 5, 3, 1, F_REVERSE}, {1, T_U16, 5, 3, 1, 0}}},

    // The 64-bit integers and the half float.
    {"q", 1, 1, 22, {{1, T_U64, 20, 3, 1, 0}}},
    {"-q", 1, 1, 22, {{1, T_S64, 20, 3, 1, 0}}},
    {"3~-q;;", 1, 1, 1 + 22 * 3, {{3, T_S64, 20, 3, 2, F_REVERSE}}},
    {"Q", 1, 1, 18, {{1, T_X64, 16, 3, 1, F_ZERO}}},
    {"-Q:4", 1, 1, 18, {{1, T_X64, 4, 3, 1, 0}}},
    {"Q:024+", 1, 1, 25, {{1, T_X64, 24, 3, 0, F_ZERO}}},
    {"h", 1, 1, 13, {{1, T_F16, 11, 3, 1, 0}}},
    {"2~h:8.2e,",
     1,
     1,
     1 + 12 * 2,
     {{2, T_F16, 8, 2, 1, F_REVERSE | F_EXP | F_TAB}}},

    // Separators.
    {"c", 1, 1, 2, {{1, T_CHAR, 1, 3, 0, 0}}},
    {"i", 1, 1, 1, {{1, T_IGNORE, 0, 3, 0, 0}}},
    {"c;", 1, 1, 3, {{1, T_CHAR, 1, 3, 1, 0}}},
    {"i,", 1, 1, 2, {{1, T_IGNORE, 0, 3, 1, F_TAB}}},
    {"b", 1, 1, 5, {{1, T_U8, 3, 3, 1, 0}}},
    {"b+", 1, 1, 4, {{1, T_U8, 3, 3, 0, 0}}},
    {"b,;", 1, 1, 6, {{1, T_U8, 3, 3, 2, F_TAB}}},
    {"b;,", 1, 1, 6, {{1, T_U8, 3, 3, 2, 0}}},
    {"2c;;,;", 1, 1, 1 + 5 * 2, {{2, T_CHAR, 1, 3, 4, 0}}},
    {"ic", 1, 2, 2, {{1, T_IGNORE, 0, 3, 0, 0}, {1, T_CHAR, 1, 3, 0, 0}}},

    // The display part.
    {"b:0", 1, 1, 5, {{1, T_U8, 3, 3, 1, F_ZERO}}},
    {"b:.", 1, 1, 5, {{1, T_U8, 3, 0, 1, 0}}},
    {"b:1", 1, 1, 5, {{1, T_U8, 1, 3, 1, 0}}},  // no smaller than the default
    {"b:e", 1, 1, 5, {{1, T_U8, 3, 3, 1, F_EXP}}},
    {"f:8.2e", 1, 1, 13, {{1, T_F32, 8, 2, 1, F_EXP}}},
    {"f:20", 1, 1, 22, {{1, T_F32, 20, 3, 1, 0}}},
    {"d:.", 1, 1, 16, {{1, T_F64, 14, 0, 1, 0}}},
    {"f:.e", 1, 1, 13, {{1, T_F32, 11, 0, 1, F_EXP}}},
    {"f:. 5", 1, 1, 13, {{1, T_F32, 11, 5, 1, 0}}},
    {"f:.-2", 1, 1, 13, {{1, T_F32, 11, -2, 1, 0}}},
    {"W:08.5e+", 1, 1, 9, {{1, T_X16, 8, 5, 0, F_ZERO | F_EXP}}},
    {"L:.", 1, 1, 10, {{1, T_X32, 8, 0, 1, 0}}},
    {"r:012.10,", 1, 1, 15, {{1, T_REAL48, 12, 10, 1, F_ZERO | F_TAB}}},

    // Counts and repeats, white space before a number included.
    {"010b", 1, 1, 41, {{10, T_U8, 3, 3, 1, 0}}},
    {"+3b", 1, 1, 13, {{3, T_U8, 3, 3, 1, 0}}},
    {" 3b", 1, 1, 13, {{3, T_U8, 3, 3, 1, 0}}},
    {"*3", 3, 0, 1, {}},
    {"b 3w", 1, 2, 1 + 4 + 18, {{1, T_U8, 3, 3, 1, 0}, {3, T_U16, 5, 3, 1, 0}}},
    {"b* 4", 4, 1, 5, {{1, T_U8, 3, 3, 1, 0}}},
    {"b*+2", 2, 1, 5, {{1, T_U8, 3, 3, 1, 0}}},
    {"b*010", 10, 1, 5, {{1, T_U8, 3, 3, 1, 0}}},

    // Numbers beyond an int saturate at INT_MIN; a repeat at INT_MAX.
    {"f:.-99999999999", 1, 1, 13, {{1, T_F32, 11, INT_MIN, 1, 0}}},
    {"b*99999999999", INT_MAX, 1, 5, {{1, T_U8, 3, 3, 1, 0}}},

    // Widths and precisions stop at 65535, counts at 2^20.
    {"b:65535", 1, 1, 1 + 65535 + 1, {{1, T_U8, 65535, 3, 1, 0}}},
    {"f:.65535", 1, 1, 13, {{1, T_F32, 11, 65535, 1, 0}}},
    {"1048576z:65535",
     1,
     1,
     1 + 65535 + 1 + 2,
     {{1048576, T_STRZ, 65535, 3, 1, 0}}},
    {"1048576b:65535",
     1,
     1,
     1 + 65536LL * 1048576,
     {{1048576, T_U8, 65535, 3, 1, 0}}},
    {"1048576b:65535;;;;",
     1,
     1,
     1 + (65535LL + 4) * 1048576,
     {{1048576, T_U8, 65535, 3, 4, 0}}},
    {"1048576b:65535 1048576b:65535 1048576c",
     1,
     3,
     1 + 2 * 65536LL * 1048576 + 1048576,
     {{1048576, T_U8, 65535, 3, 1, 0},
      {1048576, T_U8, 65535, 3, 1, 0},
      {1048576, T_CHAR, 1, 3, 0, 0}}},
};

// Compares a parsed format with its row. The caller should have set a trace with the row's text,
// since the messages here name just the item index.
void expect_format(const ItemCase& c, const RecordFormat& format) {
  EXPECT_EQ(c.repeat, format.repeat);
  // A wrong count ends the comparison, because the loop below would otherwise read items that the
  // parser did not fill in. ASSERT returns from this helper alone, and the calling test goes on
  // with its next row.
  ASSERT_EQ(c.item_count, format.item_count);
  EXPECT_EQ(c.text_size, format.text_size);
  for (int i = 0; i < c.item_count; ++i) {
    SCOPED_TRACE(i);
    const FormatItem& want = c.items[i];
    const FormatItem& got = format.items[i];
    EXPECT_EQ(want.count, got.count);
    EXPECT_EQ(want.type, got.type);
    EXPECT_EQ(want.width, got.width);
    EXPECT_EQ(want.precision, got.precision);
    EXPECT_EQ(want.separators, got.separators);
    EXPECT_EQ(want.flags, got.flags);
  }
}

// Checks every field of each item, so a default that leaks from one item or call into another
// shows up as a mismatch.
TEST(ParseRecordFormat, Items) {
  for (const ItemCase& c : item_cases) {
    SCOPED_TRACE(c.text);
    RecordFormat format;
    memset(&format, 0x5a, sizeof format);  // nothing may come from before
    testing::internal::CaptureStderr();
    // A failed parse is recorded but does not return, so the capture is still collected on the
    // next line.
    EXPECT_EQ(1, parse_record_format(&format, c.text, 0));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    expect_format(c, format);
  }
}

// One single-item text and the fields that depend on its letter. Precision and repeat are the same
// for all rows and are checked in the test itself.
struct LetterCase {
  const char* text;
  int type;
  int width;
  unsigned flags;
};

// Decimal integer widths are those of the longest value: "b" has 3 for 255 and "-b" has 4 for
// -128, while "t" and "-t" both have 8, for 16777215 and -8388608. Hex widths are two digits per
// byte, and F_ZERO comes with them because no display part is given. A string takes its count as
// width, so "5p" has 5. The rows such as "-W" and "-f" show that "-" leaves the other letters as
// they are.
const LetterCase letter_cases[] = {
    {"i", T_IGNORE, 0, 0},     {"-b", T_S8, 4, 0},
    {"-w", T_S16, 6, 0},       {"-t", T_S24, 8, 0},
    {"-l", T_S32, 11, 0},      {"b", T_U8, 3, 0},
    {"w", T_U16, 5, 0},        {"t", T_U24, 8, 0},
    {"l", T_U32, 10, 0},       {"B", T_X8, 2, F_ZERO},
    {"W", T_X16, 4, F_ZERO},   {"T", T_X24, 6, F_ZERO},
    {"L", T_X32, 8, F_ZERO},   {"f", T_F32, 11, 0},
    {"r", T_REAL48, 13, 0},    {"d", T_F64, 14, 0},
    {"D", T_F80, 17, 0},       {"G", T_F80, 17, F_PAD2},
    {"c", T_CHAR, 1, 0},       {"z", T_STRZ, 1, 0},
    {"p", T_STR8, 1, 0},       {"s", T_STR16, 1, 0},
    {"S", T_STR32, 1, 0},      {"-i", T_IGNORE, 0, 0},
    {"-W", T_X16, 4, F_ZERO},  {"-f", T_F32, 11, 0},
    {"-G", T_F80, 17, F_PAD2}, {"-c", T_CHAR, 1, 0},
    {"-z", T_STRZ, 1, 0},      {"-S", T_STR32, 1, 0},
    {"5p", T_STR8, 5, 0},      {"7s", T_STR16, 7, 0},
    {"9S", T_STR32, 9, 0},
};

TEST(ParseRecordFormat, TypeLettersAndDefaults) {
  for (const LetterCase& c : letter_cases) {
    SCOPED_TRACE(c.text);
    RecordFormat format = {};
    ASSERT_EQ(1, parse_record_format(&format, c.text, 0));
    // Stops before items[0] is read if the text did not yield exactly one item.
    ASSERT_EQ(1, format.item_count);
    EXPECT_EQ(c.type, format.items[0].type);
    EXPECT_EQ(c.width, format.items[0].width);
    EXPECT_EQ(DEFAULT_PRECISION, format.items[0].precision);
    EXPECT_EQ(c.flags, format.items[0].flags);
    EXPECT_EQ(1, format.repeat);
  }
}

// The parser rejects empty text before its first store, so a caller's format keeps its old
// content. Other errors do change it, as the next test shows.
TEST(ParseRecordFormat, EmptyTextLeavesFormatAlone) {
  RecordFormat format;
  // A nonzero fill makes a stored 0 visible as well as the stored repeat of 1; a zeroed format
  // would hide the former.
  memset(&format, 0x5a, sizeof format);
  RecordFormat before = format;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, parse_record_format(&format, "", 0));
  EXPECT_EQ("Missing record format.\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, memcmp(&before, &format, sizeof format));
}

// After an error, item_count and text_size cover the completed items only. Here "2w" has already
// been written to items[1] when ":x" fails, but the index moves on only at the end of an item, so
// the count stays 1 and the size 1 + 4.
TEST(ParseRecordFormat, ErrorKeepsItemsParsedBeforeIt) {
  RecordFormat format = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, parse_record_format(&format, "b;2w:x", 0));
  EXPECT_EQ("Expecting width: :x\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, format.item_count);
  EXPECT_EQ(5, format.text_size);
  EXPECT_EQ(T_U8, format.items[0].type);

  testing::internal::CaptureStderr();
  // Reuses the format of the first call: the count and size must come from this text alone.
  EXPECT_EQ(0, parse_record_format(&format, "b;w;y*4", 0));
  EXPECT_EQ("Unknown type: y*4\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(2, format.item_count);
  EXPECT_EQ(1 + 4 + 6, format.text_size);
  // The loop stops at "y", so the "*4" after it is not reached and the repeat keeps its default.
  EXPECT_EQ(1, format.repeat);
}

// The first call leaves a repeat of 5 and two items. The second must reset both and start its size
// again at 1, giving 1 + 1 for a "c" without separator.
TEST(ParseRecordFormat, EachCallStartsAfresh) {
  RecordFormat format = {};
  ASSERT_EQ(1, parse_record_format(&format, "2w;4b*5", 0));
  ASSERT_EQ(1, parse_record_format(&format, "c", 0));
  EXPECT_EQ(1, format.repeat);
  EXPECT_EQ(1, format.item_count);
  EXPECT_EQ(2, format.text_size);
}

// Twenty of the largest string items: the size is exact.
// The largest records: sixteen strings or byte items of 2^20 bytes.
TEST(ParseRecordFormat, LargestStringsSumExactly) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += "1048572z:65535;";
  RecordFormat format = {};
  ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0));
  EXPECT_EQ(16, format.item_count);
  EXPECT_EQ(1 + 16 * (65535LL + 1 + 2), format.text_size);
}

TEST(ParseRecordFormat, LargestValueItemsSumExactly) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += "1048576b:65535;";
  RecordFormat format = {};
  ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0));
  EXPECT_EQ(16, format.item_count);
  EXPECT_EQ(1 + 16 * 65536LL * 1048576, format.text_size);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(1048576, format.items[i].count);
    EXPECT_EQ(65535, format.items[i].width);
  }
}

// Expected items when parsing starts from F_REVERSE. As "~" toggles the flag, "~b" clears it and
// "~~b" sets it again. In "~w;2w" the second item has it set, because each item starts from the
// flags given and not from those of the item before.
const ItemCase reversed_cases[] = {
    {"b", 1, 1, 5, {{1, T_U8, 3, 3, 1, F_REVERSE}}},
    {"~b", 1, 1, 5, {{1, T_U8, 3, 3, 1, 0}}},
    {"~~b", 1, 1, 5, {{1, T_U8, 3, 3, 1, F_REVERSE}}},
    {"B", 1, 1, 4, {{1, T_X8, 2, 3, 1, F_REVERSE | F_ZERO}}},
    {"u~-b", 1, 1, 6, {{1, T_S8, 4, 3, 1, F_UNICODE}}},
    {"~w;2w",
     1,
     2,
     1 + 6 + 12,
     {{1, T_U16, 5, 3, 1, 0}, {2, T_U16, 5, 3, 1, F_REVERSE}}},
    {"2G,", 1, 1, 37, {{2, T_F80, 17, 3, 1, F_REVERSE | F_PAD2 | F_TAB}}},
};

TEST(ParseRecordFormat, ItemsStartFromTheFlagsGiven) {
  for (const ItemCase& c : reversed_cases) {
    SCOPED_TRACE(c.text);
    // Zeroed so that expect_format reads defined values even if the parse fails, which does not
    // stop the row.
    RecordFormat format = {};
    EXPECT_EQ(1, parse_record_format(&format, c.text, F_REVERSE));
    expect_format(c, format);
  }
}

// Random text, each in a buffer of exactly its size so that a read past the
// terminating zero shows under a sanitizer. Every result must be a sound
// format, and every failure must print one message ending in a line end.
TEST(ParseRecordFormat, RandomTextStaysInBoundsAndSound) {
  // Mostly characters that mean something in a format, so that many texts get past the first item,
  // plus a few unknown letters and two bytes that are negative where char is signed.
  static const char alphabet[] =
      "0123456789-~u:.e+;,* \tibwtlBWTLfrdDGczpsSxqU\x80\xff";
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 39; 0 exercises the message for a missing format.
    size_t length = random() % 40;
    char* text = (char*)malloc(length + 1);
    ASSERT_NE(nullptr, text);
    for (size_t i = 0; i < length; ++i) {
      // One character in eight is any byte from 1 to 255. Zero is kept out because it would end
      // the text before the end of its buffer, and a read past it would then go unnoticed. The "-
      // 1" leaves out the alphabet's own terminating zero for the same reason.
      text[i] = (random() % 8 == 0)
                    ? (char)(random() % 255 + 1)
                    : alphabet[random() % (sizeof alphabet - 1)];
    }
    text[length] = '\0';

    RecordFormat format = {};
    testing::internal::CaptureStderr();
    int result = parse_record_format(&format, text, 0);
    std::string err = testing::internal::GetCapturedStderr();
    if (result == 1) {
      EXPECT_EQ("", err) << text;
      // These bounds hold for any text that parses, whatever it says.
      EXPECT_GE(format.repeat, 1);
      EXPECT_GE(format.item_count, 0);
      EXPECT_LE(format.item_count, MAX_ITEMS);
      EXPECT_GE(format.text_size, 1);
      for (int i = 0; i < format.item_count; ++i) {
        // Precision is not checked for sign, since a text such as "f:.-2" parses and stores -2.
        const FormatItem& item = format.items[i];
        EXPECT_GE(item.count, 1);
        EXPECT_GE(item.type, T_IGNORE);
        // T_IGNORE and T_STR32 serve as the ends of the type codes here, so a type numbered
        // outside them would need new bounds.
        EXPECT_LE(item.type, T_STR32);
        EXPECT_GE(item.width, 0);
        EXPECT_GE(item.separators, 0);
      }
    } else {
      ASSERT_EQ(0, result);
      ASSERT_FALSE(err.empty());
      EXPECT_EQ('\n', err.back());
      // The message ends with a tail of the text.
      std::string tail = err.substr(err.find(": ") + 2);
      // Drops the line end that the parser adds. The search above takes the first ": ", which is
      // the one after the fixed message, even if the text contains another.
      tail.pop_back();
      // Empty text is exempt because its message has no ": ": find returns npos, npos + 2 wraps to
      // 1, and the tail is then just the message without its first letter.
      EXPECT_TRUE(length == 0 || std::string(text).ends_with(tail)) << text;
    }
    // The text is streamed into the failure messages above, so it has to live until here.
    free(text);
  }
}

}  // namespace
