// field_count_test.cc - "{field}" counts: what the parser takes and refuses,
// what it stores, the plan of a counted format, and the counts that a
// field's value gives.
#include "format/field_count.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "format/format_parser.h"
#include "format/record_plan.h"

namespace {

struct CountFieldCase {
  const char* text;
  int want_result;
  const char* want_err;
};

const CountFieldCase count_field_cases[] = {
    {"n=b;{n}B", 1, ""},
    {"length=-~l;type=4c;data={length}B;crc=L", 1, ""},
    {"n=q;{n}i;{n}c;{n}-w:5;{n}G;{n}d", 1, ""},
    {"a=w;b=t;{a}b;{b}f*3", 1, ""},
    {"n=Q;{n}-~uc+", 1, ""},
    // Only an earlier item, by its exact name.
    {"{n}B;n=b", 0, "Count field must name an earlier item: {n}B;n=b\n"},
    {"n=b;{m}B", 0, "Count field must name an earlier item: {m}B\n"},
    {"n=b;{N}B", 0, "Count field must name an earlier item: {N}B\n"},
    {"nn=b;{n}B", 0, "Count field must name an earlier item: {n}B\n"},
    {"n=b;x={x}B", 0, "Count field must name an earlier item: x={x}B\n"},
    // One integer of a fixed count.
    {"n=2b;{n}B", 0, "Count field must be one integer: {n}B\n"},
    {"n=f;{n}B", 0, "Count field must be one integer: {n}B\n"},
    {"n=c;{n}B", 0, "Count field must be one integer: {n}B\n"},
    {"n=p;{n}B", 0, "Count field must be one integer: {n}B\n"},
    {"n=i;{n}B", 0, "Count field must be one integer: {n}B\n"},
    {"a=b;n={a}b;{n}B", 0, "Count field must be one integer: {n}B\n"},
    // A string's count is the length of its field.
    {"n=b;{n}z", 0, "A string cannot take a count field: {n}z\n"},
    {"n=b;{n}p", 0, "A string cannot take a count field: {n}p\n"},
    // The braces hold one name.
    {"n=b;{}B", 0, "Expecting count field: {}B\n"},
    {"n=b;{n B", 0, "Expecting count field: {n B\n"},
    {"n=b;{3}B", 0, "Expecting count field: {3}B\n"},
    {"n=b;{n", 0, "Expecting count field: {n\n"},
    {"n=b;{n}", 0, "Unknown type: {n}\n"},
    {"n=b;{n}3B", 0, "Unknown type: {n}3B\n"},
    {"n=b;3{n}B", 0, "Unknown type: 3{n}B\n"},
    {"n=b;B*{n}", 0, "Repeat must be last: *{n}\n"},
    {"n=b;{n}B:{n}", 0, "Expecting width: :{n}\n"},
    {"n=b;{n}x=B", 0, "Name must start the item: {n}x=B\n"},
};

TEST(CountFields, ParserTakesAndRefuses) {
  for (const CountFieldCase& c : count_field_cases) {
    SCOPED_TRACE(c.text);
    RecordFormat format = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.want_result, parse_record_format(&format, c.text, 0));
    EXPECT_EQ(c.want_err, testing::internal::GetCapturedStderr());
  }
}

TEST(CountFields, ParsedItemsAndPlan) {
  RecordFormat format = {};
  ASSERT_EQ(1, parse_record_format(&format, "n=b;w;data={n}-~w:6;c", 0));
  ASSERT_EQ(4, format.item_count);
  EXPECT_EQ(0, format.items[0].count_from);
  EXPECT_EQ(0, format.items[1].count_from);
  EXPECT_EQ(1, format.items[2].count_from);
  EXPECT_EQ(0, format.items[2].count);
  EXPECT_EQ(T_S16, format.items[2].type);
  EXPECT_EQ(6, format.items[2].width);
  EXPECT_EQ((unsigned)F_REVERSE, format.items[2].flags);
  EXPECT_STREQ("data", format.items[2].name);

  RecordPlan plan;
  make_record_plan(format, &plan);
  EXPECT_EQ(1, plan.counted);
  EXPECT_EQ(-1, plan.record_bytes);  // no fast path of fixed records
  EXPECT_EQ(-1, plan.line_bound);
  EXPECT_EQ(0, plan.line_bytes);
  EXPECT_EQ(0, plan.export_fast);
  EXPECT_EQ(3, plan.items[2].offset);
  EXPECT_EQ(-1, plan.items[3].offset);

  // The same format with a written count keeps its fixed size.
  ASSERT_EQ(1, parse_record_format(&format, "n=b;w;data=2-~w:6;c", 0));
  make_record_plan(format, &plan);
  EXPECT_EQ(0, plan.counted);
  EXPECT_EQ(8, plan.record_bytes);
}

// The command line and headers keep MAX_ITEMS; a caller may ask for up to
// MAX_FORMAT_ITEMS.
TEST(CountFields, LongRecords) {
  std::string twenty_one(MAX_ITEMS + 1, 'b');
  std::string most(MAX_FORMAT_ITEMS, 'w');
  RecordFormat format = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, parse_record_format(&format, twenty_one.c_str(), 0));
  EXPECT_EQ("Too many formats: b\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, parse_record_format_items(&format, twenty_one.c_str(), 0,
                                         MAX_FORMAT_ITEMS));
  EXPECT_EQ(MAX_ITEMS + 1, format.item_count);
  EXPECT_EQ(1, parse_record_format_items(&format, (most + "*2").c_str(), 0,
                                         MAX_FORMAT_ITEMS));
  EXPECT_EQ(MAX_FORMAT_ITEMS, format.item_count);
  RecordPlan plan;
  make_record_plan(format, &plan);
  EXPECT_EQ(2 * MAX_FORMAT_ITEMS, plan.record_bytes);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, parse_record_format_items(&format, (most + "l").c_str(), 0,
                                         1000));
  EXPECT_EQ("Too many formats: l\n", testing::internal::GetCapturedStderr());
  // A count field far back in a long record.
  std::string far = "n=b;" + std::string(40, 'w') + ";{n}B";
  EXPECT_EQ(1, parse_record_format_items(&format, far.c_str(), 0,
                                         MAX_FORMAT_ITEMS));
  EXPECT_EQ(1, format.items[41].count_from);
}

struct ValueCase {
  const char* source;  // the count field's format
  const char* counted;
  uint64_t bits;
  int want_status;
  int want_count;
  const char* want_text;
};

// The bounds: the record's bytes of values (16 MiB), an int for ignored
// bytes; the values as a C cast of the field's width reads them.
const ValueCase value_cases[] = {
    {"b", "B", 0, COUNT_OK, 0, "0"},
    {"b", "B", 255, COUNT_OK, 255, "255"},
    {"b", "B", 0x1ff, COUNT_OK, 255, "255"},  // beyond the field's bytes
    {"-b", "B", 0xff, COUNT_NEGATIVE, 0, "-1"},
    {"-b", "B", 0x7f, COUNT_OK, 127, "127"},
    {"-w", "B", 0x8000, COUNT_NEGATIVE, 0, "-32768"},
    {"-t", "B", 0x800000, COUNT_NEGATIVE, 0, "-8388608"},
    {"-l", "B", 0xffffffff, COUNT_NEGATIVE, 0, "-1"},
    {"-q", "B", UINT64_MAX, COUNT_NEGATIVE, 0, "-1"},
    {"L", "B", 16 << 20, COUNT_OK, 16 << 20, "16777216"},
    {"L", "B", (16 << 20) + 1, COUNT_TOO_LARGE, 0, "16777217"},
    {"l", "l", 4 << 20, COUNT_OK, 4 << 20, "4194304"},
    {"l", "l", (4 << 20) + 1, COUNT_TOO_LARGE, 0, "4194305"},
    {"l", "G", (16 << 20) / 12, COUNT_OK, (16 << 20) / 12, "1398101"},
    {"l", "G", (16 << 20) / 12 + 1, COUNT_TOO_LARGE, 0, "1398102"},
    {"l", "uc", 8 << 20, COUNT_OK, 8 << 20, "8388608"},
    {"l", "uc", (8 << 20) + 1, COUNT_TOO_LARGE, 0, "8388609"},
    {"L", "i", 0x7fffffff, COUNT_OK, INT_MAX, "2147483647"},
    {"L", "i", 0x80000000, COUNT_TOO_LARGE, 0, "2147483648"},
    {"Q", "B", UINT64_MAX, COUNT_TOO_LARGE, 0, "18446744073709551615"},
    {"q", "B", 1ull << 63, COUNT_TOO_LARGE, 0, "9223372036854775808"},
};

TEST(CountFields, ValuesGiveCounts) {
  for (const ValueCase& c : value_cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.counted + " " +
                 std::to_string(c.bits));
    RecordFormat source = {};
    RecordFormat counted = {};
    ASSERT_EQ(1, parse_record_format(&source, c.source, 0));
    ASSERT_EQ(1, parse_record_format(&counted, c.counted, 0));
    FieldCount got = field_count(source.items[0], c.bits, counted.items[0]);
    EXPECT_EQ(c.want_status, got.status);
    EXPECT_EQ(c.want_count, got.count);
    EXPECT_STREQ(c.want_text, got.text);
  }
}

}  // namespace
