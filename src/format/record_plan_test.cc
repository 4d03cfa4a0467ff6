// record_plan_test.cc - the plan of a format against the layout of its
// records worked out by hand: each value's bytes by its letter (b 1, w 2,
// t 3, l 4, q 8, h 2, f 4, r 6, d 8, D 10, G 10 and 2 pad bytes, c 1, i 1).
#include "format/record_plan.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/format_parser.h"
#include "format/record_format.h"

namespace {

struct PlanCase {
  const char* format;
  int64_t record_bytes;     // -1: a string makes it vary
  int64_t offsets[4];       // of the items, -1 after a string
  int line_bytes;           // 0: not read a line at a time
  int export_fast;
  int needs_check;
};

const PlanCase plan_cases[] = {
    {"4-w;2f;d", 24, {0, 8, 16}, 24, 1, 0},
    {"b;G;3W", 19, {0, 1, 13}, 0, 0, 0},
    {"3t;2q", 25, {0, 9}, 25, 1, 0},
    {"h;r", 8, {0, 2}, 0, 0, 1},          // a six-byte real is checked
    {"l;p;w", -1, {0, 4, -1}, 0, 0, 1},   // the string is checked
    {"2i;c", 3, {0, 2}, 0, 0, 1},         // so is the character
    {"128q", 1024, {0}, 0, 1, 0},         // past LINE_RECORD_BYTES
    {"D", 10, {0}, 0, 0, 0},
};

TEST(RecordPlan, LayoutAndPathsOfEachFormat) {
  for (const PlanCase& c : plan_cases) {
    SCOPED_TRACE(c.format);
    RecordFormat format = {};
    ASSERT_EQ(1, parse_record_format(&format, c.format, 0));
    RecordPlan plan;
    make_record_plan(format, &plan);
    EXPECT_EQ(&format, plan.format);
    EXPECT_EQ(c.record_bytes, plan.record_bytes);
    for (int i = 0; i < plan.item_count; ++i) {
      EXPECT_EQ(c.offsets[i], plan.items[i].offset) << "item " << i + 1;
      EXPECT_STREQ("", plan.items[i].name);
    }
    EXPECT_EQ(c.line_bytes, plan.line_bytes);
    EXPECT_EQ(c.export_fast, plan.export_fast);
    EXPECT_EQ(c.needs_check, plan.needs_check);
    EXPECT_EQ(1, plan.reads_text);
  }
}

// The separator is decoded once: a tab after ",", a space after ";".
TEST(RecordPlan, SeparatorAndIgnoredBytes) {
  RecordFormat format = {};
  ASSERT_EQ(1, parse_record_format(&format, "w,5i;b", 0));
  RecordPlan plan;
  make_record_plan(format, &plan);
  ASSERT_EQ(3, plan.item_count);
  EXPECT_EQ('\t', plan.items[0].separator);
  EXPECT_EQ(' ', plan.items[2].separator);
  EXPECT_EQ(5, plan.ignored_bytes);
  EXPECT_EQ(8, plan.record_bytes);

  RecordFormat ignored = {};
  ASSERT_EQ(1, parse_record_format(&ignored, "4i", 0));
  make_record_plan(ignored, &plan);
  EXPECT_EQ(0, plan.reads_text);
  EXPECT_EQ(4, plan.ignored_bytes);
}

// The line bound holds the longest value printf makes of each floating
// type, its largest negative value in fixed and exponent notation, at
// precisions from none to a long one; a negative precision is printf's 6.
TEST(RecordPlan, LineBoundHoldsPrintfsLongestFloat) {
  struct Kind {
    char letter;
    long double largest;
  };
  const Kind kinds[] = {
      {'h', 65504.0L},
      {'f', (long double)FLT_MAX},
      {'r', ldexpl(2.0L - ldexpl(1.0L, -39), 126)},
      {'d', (long double)DBL_MAX},
      {'D', LDBL_MAX},
      {'G', LDBL_MAX},
  };
  const char* const displays[] = {":.-5", ":12.-5", ":.-1", ":.0", "",
                                  ":.9",  ":30.2",  ":.-5e", ":.12e"};
  for (const Kind& kind : kinds) {
    for (const char* display : displays) {
      char text[64];
      snprintf(text, sizeof text, "%c%s", kind.letter, display);
      SCOPED_TRACE(text);
      RecordFormat format = {};
      ASSERT_EQ(1, parse_record_format(&format, text, 0));
      RecordPlan plan;
      make_record_plan(format, &plan);
      const FormatItem& item = format.items[0];
      const bool exp = strchr(display, 'e') != nullptr;
      int printed = snprintf(nullptr, 0, exp ? "%*.*Le" : "%*.*Lf",
                             item.width, item.precision, -kind.largest);
      EXPECT_LE((int64_t)printed + item.separators, plan.line_bound);
    }
  }
}

}  // namespace
