// layout_resolve_test.cc - expressions evaluated in 64 bits (against a
// reference in 128 bits kept here), and resolve_section: starts and counts
// against offsets computed by hand, and each check against the file's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "layout/layout.h"
#include "layout/layout_internal.h"

namespace {

struct LayoutBox {
  Layout* layout = (Layout*)calloc(1, sizeof(Layout));
  ~LayoutBox() { free(layout); }
};

// A layout whose section "v" holds the fields a, b and c (64-bit signed),
// and whose section "x" starts at `expression`.
LayoutStatus parse_with_start(Layout* layout, const std::string& expression) {
  std::string text = "v: -r'a=-q;b=-q;c=-q'\nx: +'" + expression + "' -r'w'\n";
  return parse_layout(layout, "e.qjl", text.data(), text.size());
}

struct EvaluateCase {
  const char* expression;
  long long a, b, c;  // the field values
  long long want;     // when want_message is ""
  const char* want_message;
};

const long long MAX = INT64_MAX;
const long long MIN = INT64_MIN;

const EvaluateCase evaluate_cases[] = {
    {"0", 0, 0, 0, 0, ""},
    {"1 + 2 * 3", 0, 0, 0, 7, ""},
    {"(1 + 2) * 3", 0, 0, 0, 9, ""},
    {"10 - 4 - 3", 0, 0, 0, 3, ""},  // left to right
    {"2 * 3 * 4 - 1", 0, 0, 0, 23, ""},
    {"0x10 + 0XfF", 0, 0, 0, 271, ""},
    {"1K + 1M + 1G", 0, 0, 0, 1024 + 1048576 + 1073741824LL, ""},
    {"v.a + v.b * v.c", 5, 6, 7, 47, ""},
    {"v.a - v.b", 3, 10, 0, -7, ""},
    {"(v.a)", -4, 0, 0, -4, ""},
    {" v.a*2 ", 21, 0, 0, 42, ""},

    // The edges of 64 bits, each side.
    {"v.a + v.b", MAX - 1, 1, 0, MAX, ""},
    {"v.a + v.b", MAX, 1, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a + v.b"},
    {"v.a + v.b", MIN, -1, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a + v.b"},
    {"v.a - v.b", MIN + 1, 1, 0, MIN, ""},
    {"v.a - v.b", MIN, 1, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a - v.b"},
    {"v.a - v.b", 0, MIN, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a - v.b"},
    {"v.a - v.b", -1, MIN, 0, MAX, ""},
    {"v.a - v.b", MAX, -1, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a - v.b"},
    {"v.a * v.b", MIN, -1, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a * v.b"},
    {"v.a * v.b", -1, MIN, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a * v.b"},
    {"v.a * v.b", MIN, 1, 0, MIN, ""},
    {"v.a * v.b", 1LL << 31, 1LL << 32, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a * v.b"},
    {"v.a * v.b", -(1LL << 31), 1LL << 32, 0, MIN, ""},
    {"v.a * v.b", 3037000499LL, 3037000499LL, 0, 9223372030926249001LL, ""},
    {"v.a * v.b", 3037000500LL, 3037000500LL, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a * v.b"},
    {"v.a * v.b", -3037000500LL, 3037000500LL, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a * v.b"},
    {"v.a * 0", MAX, 0, 0, 0, ""},
    // An overflow inside is an error even when the end would fit again.
    {"v.a + v.b - v.b", MAX, 1, 0, 0,
     "e.qjl:2: an expression beyond 64 bits: v.a + v.b - v.b"},
    {"9223372036854775807 + 0", 0, 0, 0, MAX, ""},
};

TEST(EvaluateExpression, Cases) {
  LayoutBox box;
  for (const EvaluateCase& c : evaluate_cases) {
    SCOPED_TRACE(c.expression);
    LayoutStatus status = parse_with_start(box.layout, c.expression);
    ASSERT_TRUE(status.ok) << status.message;
    FieldTable table = {};
    set_field_value(&table, 0, c.a);
    set_field_value(&table, 1, c.b);
    set_field_value(&table, 2, c.c);
    FieldLookup lookup = {field_table_value, &table};
    long long value = 0;
    const LayoutSection& x = box.layout->sections[1];
    int ok =
        evaluate_expression(box.layout, &x.start, &lookup, &value, &status);
    EXPECT_EQ(c.want_message[0] == '\0', ok);
    EXPECT_EQ(c.want_message, std::string(ok ? "" : status.message));
    if (ok) EXPECT_EQ(c.want, value);
  }
}

// The reference: an expression tree, printed for the parser and evaluated
// here in 128 bits, each step checked against the range of 64 bits.
struct Reference {
  std::mt19937_64 random{2027};
  long long fields[3];
  bool overflow = false;

  long long operand() {
    switch (random() % 6) {
      case 0:
        return (long long)(random() % 10);
      case 1:
        return (long long)(random() % 4000000000ULL);
      case 2:
        return (long long)(random() >> 1);  // up to INT64_MAX
      default:
        return 0;
    }
  }

  // Appends a random expression of `depth` levels to *text; returns its
  // value (meaningless once overflow is set).
  __int128 build(int depth, std::string* text) {
    if (depth == 0 || random() % 4 == 0) {
      if (random() % 2) {
        int f = (int)(random() % 3);
        *text += "v." + std::string(1, (char)('a' + f));
        return fields[f];
      }
      long long n = operand();
      *text += random() % 2 ? std::to_string(n) : "0x" + hex(n);
      return n;
    }
    static const char ops[] = "+-*";
    char op = ops[random() % 3];
    *text += "(";
    __int128 a = build(depth - 1, text);
    *text += std::string(" ") + op + " ";
    __int128 b = build(depth - 1, text);
    *text += ")";
    __int128 r = op == '+' ? a + b : op == '-' ? a - b : a * b;
    if (r > INT64_MAX || r < INT64_MIN) overflow = true;
    // Kept within 64 bits so that later steps stay within 128.
    return overflow ? 0 : r;
  }

  static std::string hex(long long n) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%llx", (unsigned long long)n);
    return buffer;
  }
};

TEST(EvaluateExpression, AgreesWithA128BitReference) {
  LayoutBox box;
  Reference reference;
  int overflows = 0;
  for (int i = 0; i < 3000; ++i) {
    reference.overflow = false;
    for (long long& f : reference.fields) {
      f = reference.operand();
      if (reference.random() % 2) f = -f;
    }
    std::string text;
    __int128 want = reference.build(1 + (int)(reference.random() % 5), &text);
    SCOPED_TRACE(text);
    LayoutStatus status = parse_with_start(box.layout, text);
    ASSERT_TRUE(status.ok) << status.message;
    FieldTable table = {};
    for (int f = 0; f < 3; ++f) set_field_value(&table, f, reference.fields[f]);
    FieldLookup lookup = {field_table_value, &table};
    long long value = 0;
    const LayoutSection& x = box.layout->sections[1];
    int ok =
        evaluate_expression(box.layout, &x.start, &lookup, &value, &status);
    ASSERT_EQ(!reference.overflow, ok) << status.message;
    if (ok) ASSERT_EQ((long long)want, value);
    overflows += reference.overflow;
  }
  // Both outcomes are met often enough to mean something.
  EXPECT_GT(overflows, 300);
  EXPECT_LT(overflows, 2700);
}

// A lookup that answers one result for every field.
int answer_missing(void*, int, long long*) { return LOOKUP_MISSING; }
int answer_too_large(void*, int, long long*) { return LOOKUP_TOO_LARGE; }

TEST(EvaluateExpression, FieldsWithoutAValue) {
  LayoutBox box;
  LayoutStatus status = parse_with_start(box.layout, "8 + v.b");
  ASSERT_TRUE(status.ok);
  const LayoutSection& x = box.layout->sections[1];
  long long value = 0;
  FieldLookup missing = {answer_missing, nullptr};
  EXPECT_FALSE(
      evaluate_expression(box.layout, &x.start, &missing, &value, &status));
  EXPECT_STREQ("e.qjl:2: v.b has no value: the file ends before it",
               status.message);
  FieldLookup too_large = {answer_too_large, nullptr};
  EXPECT_FALSE(
      evaluate_expression(box.layout, &x.start, &too_large, &value, &status));
  EXPECT_STREQ("e.qjl:2: an expression beyond 64 bits: 8 + v.b (v.b)",
               status.message);
  FieldTable empty = {};
  FieldLookup table = {field_table_value, &empty};
  EXPECT_FALSE(
      evaluate_expression(box.layout, &x.start, &table, &value, &status));
  EXPECT_STREQ("e.qjl:2: v.b has no value: the file ends before it",
               status.message);
}

// resolve_section over a small layout of four sections, its fields given.
const char resolve_text[] =
    "head: -r'off=l;n=w;size=w'\n"        // 8 bytes
    "table: +head.off =head.n -r'w;l'\n"  // records of 6 bytes
    "next: -r'b'\n"                       // where the table ended
    "rest: +'head.off + head.n * 6 + 1' =* -r'B'\n"
    "last: -r'B'\n"
    "  =head.n\n";  // an expression on a line of its own

struct ResolveCase {
  long long off, n;  // head.off, head.n
  long long file_size;
  int section;
  long long previous_end;
  long long least_record_size;
  long long want_start, want_count;
  const char* want_message;
};

const ResolveCase resolve_cases[] = {
    {0, 0, 100, 0, 0, 8, 0, 1, ""},
    {20, 3, 100, 1, 8, 6, 20, 3, ""},
    {20, 3, 38, 1, 8, 6, 20, 3, ""},  // ends at the file's end
    {20, 3, 37, 1, 8, 6, 0, 0,
     "r.qjl:2: section table: 3 records of 6 bytes from 20 pass the end of "
     "the file of 37 bytes"},
    {20, 3, 37, 1, 8, 0, 20, 3, ""},  // no size given: not checked
    {20, 0, 20, 1, 8, 6, 20, 0, ""},  // nothing at the very end
    {21, 0, 20, 1, 8, 6, 0, 0,
     "r.qjl:2: section table at 21 is outside the file of 20 bytes"},
    {20, 1, 20, 1, 8, 6, 0, 0,
     "r.qjl:2: section table at 20 is outside the file of 20 bytes"},
    {-4, 1, 20, 1, 8, 1, 0, 0,
     "r.qjl:2: section table at -4 is outside the file of 20 bytes"},
    {20, -1, 100, 1, 8, 6, 0, 0, "r.qjl:2: bad count: =head.n is -1"},
    {20, 1LL << 62, 100, 1, 8, 6, 0, 0,
     "r.qjl:2: section table: 4611686018427387904 records of 6 bytes from 20 "
     "pass the end of the file of 100 bytes"},
    {20, 3, 100, 2, 38, 1, 38, 1, ""},  // the caller's previous end
    {20, 3, 38, 2, 38, 1, 0, 0,
     "r.qjl:3: section next at 38 is outside the file of 38 bytes"},
    {20, 3, 100, 3, 39, 1, 39, -1, ""},  // "=*"
    {20, 3, 39, 3, 39, 1, 39, -1, ""},   // "=*" of nothing at the end
    {20, 3, 38, 3, 39, 1, 0, 0,
     "r.qjl:4: section rest at 39 is outside the file of 38 bytes"},
    {20, 1LL << 62, 100, 3, 0, 1, 0, 0,
     "r.qjl:4: an expression beyond 64 bits: head.off + head.n * 6 + 1"},
    {20, 2, 100, 4, 50, 1, 50, 2, ""},
    {20, -2, 100, 4, 50, 1, 0, 0, "r.qjl:6: bad count: =head.n is -2"},
    {20, 60, 100, 4, 50, 1, 0, 0,
     "r.qjl:5: section last: 60 records of 1 byte from 50 pass the end of "
     "the file of 100 bytes"},
};

TEST(ResolveSection, Cases) {
  LayoutBox box;
  LayoutStatus status =
      parse_layout(box.layout, "r.qjl", resolve_text, sizeof resolve_text - 1);
  ASSERT_TRUE(status.ok) << status.message;
  for (const ResolveCase& c : resolve_cases) {
    SCOPED_TRACE(testing::Message()
                 << "section " << c.section << " off " << c.off << " n " << c.n
                 << " size " << c.file_size);
    FieldTable table = {};
    set_field_value(&table, find_field(box.layout, 0, "off"), c.off);
    set_field_value(&table, find_field(box.layout, 0, "n"), c.n);
    FieldLookup lookup = {field_table_value, &table};
    ResolvedSection resolved = {-9, -9, -9};
    status = resolve_section(box.layout, c.section, c.previous_end, c.file_size,
                             c.least_record_size, &lookup, &resolved);
    EXPECT_EQ(c.want_message, std::string(status.message));
    EXPECT_EQ(c.want_message[0] == '\0', status.ok);
    if (!status.ok) continue;
    EXPECT_EQ(c.want_start, resolved.start);
    EXPECT_EQ(c.want_count, resolved.count);
    EXPECT_EQ(c.want_count < 0, resolved.to_end);
  }
}

}  // namespace
