// find_pattern_test.cc - the patterns of --find: hex bytes, wildcards, text,
// typed values, and the messages of bad ones.
#include "find/find_pattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/exit_status.h"
#include "format/record_format.h"

namespace {

// The pattern as text: "4d" for a byte, "??" for any, "41/df" for a byte
// under another mask, separated by spaces.
std::string shown(const FindPattern& pattern) {
  std::string text;
  for (int i = 0; i < pattern.length; ++i) {
    char piece[16];
    if (pattern.mask[i] == 0xff)
      snprintf(piece, sizeof piece, "%02x", pattern.bytes[i]);
    else if (pattern.mask[i] == 0)
      snprintf(piece, sizeof piece, "??");
    else
      snprintf(piece, sizeof piece, "%02x/%02x", pattern.bytes[i],
               pattern.mask[i]);
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return text;
}

struct PatternCase {
  const char* text;
  int ignore_case;
  unsigned item_flags;
  int want_status;
  const char* want;      // shown(pattern) when it parsed
  const char* want_err;  // exact stderr
};

const PatternCase pattern_cases[] = {
    // Hex bytes, in either case, with white space anywhere between bytes.
    {"4d5a ?? 00", 0, 0, STATUS_OK, "4d 5a ?? 00", ""},
    {"  4D\t5a??ff ", 0, 0, STATUS_OK, "4d 5a ?? ff", ""},
    {"??", 0, 0, STATUS_OK, "??", ""},
    // Text, alone and among bytes; it has no escapes.
    {"\"IHDR\"", 0, 0, STATUS_OK, "49 48 44 52", ""},
    {"\"PK\" 03 04 \"a\\\"", 0, 0, STATUS_OK, "50 4b 03 04 61 5c", ""},
    // Letters of text under the letter mask; digits and hex bytes not.
    {"\"Ab1\" 61", 1, 0, STATUS_OK, "41/df 42/df 31 61", ""},
    {"\"a=b\"", 0, 0, STATUS_OK, "61 3d 62", ""},
    // Typed values, as -w writes them.
    {"l=1200", 0, 0, STATUS_OK, "b0 04 00 00", ""},
    {"-w=-2", 0, 0, STATUS_OK, "fe ff", ""},
    {"f=1.5", 0, 0, STATUS_OK, "00 00 c0 3f", ""},
    {"Q=0xdeadbeef", 0, 0, STATUS_OK, "ef be ad de 00 00 00 00", ""},
    {"L=0xdeadbeef", 0, 0, STATUS_OK, "ef be ad de", ""},
    {"b:1=200", 0, 0, STATUS_OK, "c8", ""},
    {"~l=1200", 0, 0, STATUS_OK, "00 00 04 b0", ""},
    {"l=1200", 0, F_REVERSE, STATUS_OK, "00 00 04 b0", ""},
    {"2w=1 2", 0, 0, STATUS_OK, "01 00 02 00", ""},
    {"w=1 2", 0, 0, STATUS_OK, "01 00 02 00", ""},
    {"z=\"ab\"", 0, 0, STATUS_OK, "61 62 00", ""},
    {"c=A", 1, 0, STATUS_OK, "41", ""},
    // Bytes that ignored items pass over may be anything.
    {"w;2i;w=1 2", 0, 0, STATUS_OK, "01 00 ?? ?? 02 00", ""},
    {"2i;b=5", 0, 0, STATUS_OK, "?? ?? 05", ""},
    // Formats with names: their own "=" do not end the format, and a count
    // field takes the value before it.
    {"n=b=3", 0, 0, STATUS_OK, "03", ""},
    {"n=b;{n}c=3 abc", 0, 0, STATUS_OK, "03 61 62 63", ""},
    {"len=w;{len}B=2 0a 0b", 0, 0, STATUS_OK, "02 00 0a 0b", ""},
    {"n=b;2i;{n}c=2 ab", 0, 0, STATUS_OK, "02 ?? ?? 61 62", ""},
    {"n=b;c=w=5 7", 0, 0, STATUS_OK, "05 07 00", ""},
    {"b=w=5", 0, 0, STATUS_OK, "05 00", ""},
    {"n=~l=1200", 0, 0, STATUS_OK, "00 00 04 b0", ""},
    // A text that reads at its first "=" reads so still, even where a name
    // would read too.
    {"c=x=5", 0, 0, STATUS_OK, "78 3d 35", ""},
    {"c=b=5", 0, 0, STATUS_OK, "62 3d 35", ""},
    {"c==", 0, 0, STATUS_OK, "3d", ""},
    {"n=b=300", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad value for the format in find pattern: n=b=300\n"},
    {"b=5=", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad value for the format in find pattern: b=5=\n"},
    {"n=b;{m}c=3 abc", 0, 0, STATUS_COMMAND_LINE, "",
     "Count field must name an earlier item: {m}c\n"},
    {"n=b;n=w=1 2", 0, 0, STATUS_COMMAND_LINE, "", "Duplicate name: n\n"},
    {"x=k=5", 0, 0, STATUS_COMMAND_LINE, "", "Unknown type: x=k\n"},
    // A name starts with a letter or "_": "3=" names nothing, so the
    // message is the first "=" one's.
    {"3=w=1", 0, 0, STATUS_COMMAND_LINE, "", "Unknown type: 3\n"},
    {"a3=w=300", 0, 0, STATUS_OK, "2c 01", ""},
    {"w;12=k=1", 0, 0, STATUS_COMMAND_LINE, "", "Unknown type: 12\n"},
    {"n=b=", 0, 0, STATUS_COMMAND_LINE, "", "No bytes in find pattern: n=b=\n"},
    {"n=b*5000=1", 0, 0, STATUS_COMMAND_LINE, "",
     "Find pattern longer than 4096 bytes.\n"},
    // Characters take any text, so "c=w" could be a name or values.
    {"a=c;c=w=x 5", 0, 0, STATUS_COMMAND_LINE, "",
     "Find pattern a=c;c=w=x 5 splits into a format and values in more than "
     "one way: rename the item whose name reads as a type.\n"},
    // Bad patterns.
    {"", 0, 0, STATUS_COMMAND_LINE, "", "No bytes in find pattern: \n"},
    {"\"\"", 0, 0, STATUS_COMMAND_LINE, "", "No bytes in find pattern: \"\"\n"},
    {"l=", 0, 0, STATUS_COMMAND_LINE, "", "No bytes in find pattern: l=\n"},
    {"4", 0, 0, STATUS_COMMAND_LINE, "", "Bad hex byte in find pattern: 4\n"},
    {"4d 5", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad hex byte in find pattern: 5\n"},
    {"4g", 0, 0, STATUS_COMMAND_LINE, "", "Bad hex byte in find pattern: 4g\n"},
    {"0x4d", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad hex byte in find pattern: 0x4d\n"},
    {"4d ?", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad hex byte in find pattern: ?\n"},
    {"00 \"abc", 0, 0, STATUS_COMMAND_LINE, "",
     "Missing closing quotation mark in find pattern: \"abc\n"},
    {"l=abc", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad value for the format in find pattern: l=abc\n"},
    {"l=12x", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad value for the format in find pattern: l=12x\n"},
    {"b=256", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad value for the format in find pattern: b=256\n"},
    {"h=1e10", 0, 0, STATUS_COMMAND_LINE, "",
     "Bad value for the format in find pattern: h=1e10\n"},
    {"y=1", 0, 0, STATUS_COMMAND_LINE, "", "Unknown type: y\n"},
    {"=1", 0, 0, STATUS_COMMAND_LINE, "", "Missing record format.\n"},
    {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb=1",
     0, 0, STATUS_COMMAND_LINE, "",
     "Record format too long in find pattern: "
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
     "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb=1\n"},
};

TEST(FindPattern, Cases) {
  for (const PatternCase& c : pattern_cases) {
    SCOPED_TRACE(c.text);
    FindPattern pattern;
    testing::internal::CaptureStderr();
    int status =
        parse_find_pattern(&pattern, c.text, c.ignore_case, c.item_flags);
    EXPECT_EQ(c.want_err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.want_status, status);
    if (status == STATUS_OK) EXPECT_EQ(c.want, shown(pattern));
  }
}

// The longest pattern, one byte more, and a typed value past the end.
TEST(FindPattern, Length) {
  FindPattern pattern;
  std::string hex;
  for (int i = 0; i < MAX_FIND_BYTES; ++i) hex += "a5";
  EXPECT_EQ(STATUS_OK, parse_find_pattern(&pattern, hex.c_str(), 0, 0));
  EXPECT_EQ(MAX_FIND_BYTES, pattern.length);

  const std::string too_long = "Find pattern longer than 4096 bytes.\n";
  for (std::string text :
       {hex + "00", "\"" + std::string(4097, 'x') + "\"",
        std::string("b;4096i;b=1 2"), std::string("999999z=\"a\""),
        std::string("b*5000=1")}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(STATUS_COMMAND_LINE,
              parse_find_pattern(&pattern, text.c_str(), 0, 0));
    EXPECT_EQ(too_long, testing::internal::GetCapturedStderr());
  }
}

// A format with names as -r takes it, its values after it: `names` items
// "long_name_000000=b" and more after a count byte n, then {n}c.
std::string named_pattern(int names) {
  std::string format = "n=b;";
  std::string values = "2 ";
  for (int i = 0; i < names; ++i) {
    char item[32];
    snprintf(item, sizeof item, "long_name_%06d=b;", i);
    format += item;
    values += "0 ";
  }
  return format + "{n}c=" + values + "ab";
}

// Formats past 255 characters are refused as too long, named ones too,
// where a later "=" would end them: not with the message of a cut format.
TEST(FindPattern, LongFormatWithNames) {
  FindPattern pattern;
  const std::string fits = named_pattern(10);  // a format of 198 characters
  EXPECT_EQ(STATUS_OK, parse_find_pattern(&pattern, fits.c_str(), 0, 0));
  EXPECT_EQ("02 00 00 00 00 00 00 00 00 00 00 61 62", shown(pattern));
  const std::string too_long = named_pattern(18);  // 350 characters
  testing::internal::CaptureStderr();
  EXPECT_EQ(STATUS_COMMAND_LINE,
            parse_find_pattern(&pattern, too_long.c_str(), 0, 0));
  EXPECT_EQ("Record format too long in find pattern: " + too_long + "\n",
            testing::internal::GetCapturedStderr());
}

// The two positions tested first are bytes that must be there, the rarer
// ones, and never a wildcard.
TEST(FindPattern, Plan) {
  struct PlanCase {
    const char* text;
    int ignore_case;
    int want_first, want_second, want_literal;
  };
  const PlanCase plan_cases[] = {
      {"00 00 4d 00", 0, 2, 0, 1},     // 4d, then the zero furthest from it
      {"?? 00 ??", 0, 1, -1, 0},       // one byte that must be there
      {"?? ??", 0, -1, -1, 0},         // none
      {"\"aXb\"", 1, 1, 2, 0},         // X is rarer than a and b
      {"ff 00 ff 00 80", 0, 4, 0, 1},  // 80, then the first ff, furthest
  };
  for (const PlanCase& c : plan_cases) {
    SCOPED_TRACE(c.text);
    FindPattern pattern;
    ASSERT_EQ(STATUS_OK,
              parse_find_pattern(&pattern, c.text, c.ignore_case, 0));
    EXPECT_EQ(c.want_first, pattern.first);
    EXPECT_EQ(c.want_second, pattern.second);
    EXPECT_EQ(c.want_literal, pattern.literal);
  }
}

}  // namespace
