// layout_parser_test.cc - parse_layout: the words of a section, quotes,
// continuation lines and comments, what the parsed Layout holds, and every
// error with its file and line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "layout/layout.h"

namespace {

// A Layout is large: one on the heap per test.
struct LayoutBox {
  Layout* layout = (Layout*)calloc(1, sizeof(Layout));
  ~LayoutBox() { free(layout); }
};

LayoutStatus parse(Layout* layout, const std::string& text) {
  return parse_layout(layout, "t.qjl", text.data(), text.size());
}

struct ParseCase {
  const char* text;
  const char* want_message;  // "" when the layout is valid
  const char* want_err;      // what the format parser prints on stderr
};

const ParseCase parse_cases[] = {
    // Valid: the forms of the words.
    {"a: -r'b'\n", "", ""},
    {"a: -rb", "", ""},          // no quotes, no last line end
    {"a: -r\"w;l\"\n", "", ""},  // double quotes
    {"a: -~r'w'\n", "", ""},     // a cluster
    {"a: -~ -~ -r'w'\n", "", ""},
    {"a: +16 =3 -r'w'\n", "", ""},
    {"a: +0x10 =2K -r'w'\n", "", ""},
    {"a: =* -r'w'\n", "", ""},
    {"a: -r'n=w'\nb: +a.n =a.n -r'w'\n", "", ""},
    {"a: -r'n=w'\nb: +'(a.n + 2) * 3 - 1' -r'w'\n", "", ""},
    {"a: -r'n=w'\nb: +(a.n+2)*3-1 -r'w'\n", "", ""},
    {"\n# a comment\n  \na: -r'w'  # after the words\n\n", "", ""},
    {"a: -r'w'\r\nb: -r'l'\r\n", "", ""},  // CRLF line ends
    {"\xef\xbb\xbf" "a: -r'w'\n", "", ""},  // a UTF-8 byte order mark
    {"a:\n  +4\n  -r'w'\n", "", ""},       // continuation lines
    {"a: -r'w;\n  l;\n  b'\n", "", ""},    // a format over lines
    {"a : -r'w'\n", "", ""},               // blanks before the ":"
    {"a: -r'id=w;data={id}B;c=l'\n", "", ""},
    {"a: -r'w*3'\n", "", ""},
    {"a: -r'x=#'\n", "t.qjl:1: bad record format of section a",
     "Unknown type: x=#\n"},  // "#" inside a word is no comment

    // The words.
    {"-r'w'\n", "t.qjl:1: expecting a section name and ':'", ""},
    {"  -r'w'\n", "t.qjl:1: expecting a section name and ':'", ""},
    {"1a: -r'w'\n", "t.qjl:1: expecting a section name and ':'", ""},
    {"a -r'w'\n", "t.qjl:1: expecting a section name and ':'", ""},
    {"a: -r'w'\nb\n", "t.qjl:2: expecting a section name and ':'", ""},
    {"a: -r'w'\na: -r'l'\n", "t.qjl:2: duplicate section name: a", ""},
    {"a: +4\n", "t.qjl:1: missing record format", ""},
    {"a: +4\nb: -r'w'\n", "t.qjl:1: missing record format", ""},
    {"a: -r'w' -r'l'\n", "t.qjl:1: second record format: -rl", ""},
    {"a: -r'w'\n  -r'l'\n", "t.qjl:2: second record format: -rl", ""},
    {"a: +1 +2 -r'w'\n", "t.qjl:1: second start: +2", ""},
    {"a: =1 =* -r'w'\n", "t.qjl:1: second count: =*", ""},
    {"a: -r'w' x\n", "t.qjl:1: unknown word: x", ""},
    {"a: -r'w' -\n", "t.qjl:1: unknown word: -", ""},
    {"a: -x -r'w'\n", "t.qjl:1: unknown word: -x", ""},
    {"a: -r'w\n\n", "t.qjl:1: unterminated quote", ""},
    {"a: -r'w'\n\nb: -r\"l\n", "t.qjl:3: unterminated quote", ""},
    {"", "t.qjl: no sections", ""},
    {"# only a comment\n", "t.qjl: no sections", ""},

    // Counts and expressions.
    {"a: = -r'w'\n", "t.qjl:1: bad count: =", ""},
    {"a: =*2 -r'w'\n", "t.qjl:1: bad count: =*2", ""},
    {"a: =x -r'w'\n", "t.qjl:1: bad expression: x", ""},
    {"a: +1+ -r'w'\n", "t.qjl:1: bad expression: 1+", ""},
    {"a: + -r'w'\n", "t.qjl:1: missing expression", ""},
    {"a: +(1 -r'w'\n", "t.qjl:1: bad expression: (1", ""},
    {"a: +1) -r'w'\n", "t.qjl:1: bad expression: 1)", ""},
    {"a: +010 -r'w'\n", "t.qjl:1: bad expression: 010", ""},
    {"a: +12ab -r'w'\n", "t.qjl:1: bad expression: 12ab", ""},
    {"a: +-4 -r'w'\n", "t.qjl:1: bad expression: -4", ""},
    {"a: +'1 2' -r'w'\n", "t.qjl:1: bad expression: 1 2", ""},
    {"a: +'' -r'w'\n", "t.qjl:1: missing expression", ""},
    {"a: +18446744073709551616 -r'w'\n",
     "t.qjl:1: an expression beyond 64 bits: 18446744073709551616", ""},
    {"a: +9223372036854775808 -r'w'\n",
     "t.qjl:1: an expression beyond 64 bits: 9223372036854775808", ""},
    {"a: +0x8000000000000000 -r'w'\n",
     "t.qjl:1: an expression beyond 64 bits: 0x8000000000000000", ""},
    {"a: +9223372036854775807 -r'w'\n", "", ""},
    {"a: +8589934592G -r'w'\n",
     "t.qjl:1: an expression beyond 64 bits: 8589934592G", ""},

    // References.
    {"a: -r'n=w'\nb: +c.n -r'w'\n", "t.qjl:2: unknown section: c", ""},
    {"a: -r'n=w'\nb: +a.m -r'w'\n", "t.qjl:2: unknown field: a.m", ""},
    {"a: -r'n=w'\nb: +a -r'w'\n", "t.qjl:2: bad expression: a", ""},
    {"a: -r'n=w'\nb: +a. -r'w'\n", "t.qjl:2: bad expression: a.", ""},
    {"a: +b.n -r'w'\nb: -r'n=w'\n", "t.qjl:1: reference to a later field: b.n",
     ""},
    {"a: +a.n -r'n=w'\n",
     "t.qjl:1: reference to a field of its own section: a.n", ""},
    {"a: -r'w'\nb: =b.n -r'n=w'\n",
     "t.qjl:2: reference to a field of its own section: b.n", ""},
    {"a: =2 -r'n=w'\nb: +a.n -r'w'\n",
     "t.qjl:2: a.n: section a does not hold one record", ""},
    {"a: =* -r'n=w'\nb: +a.n -r'w'\n",
     "t.qjl:2: a.n: section a does not hold one record", ""},
    {"a: -r'n=w*2'\nb: +a.n -r'w'\n",
     "t.qjl:2: a.n: section a does not hold one record", ""},
    {"a: -r'n=w*1'\nb: +a.n -r'w'\n", "", ""},
    {"a: =1 -r'n=w'\nb: +a.n -r'w'\n", "", ""},
    {"a: =0x1 -r'n=w'\nb: +a.n -r'w'\n", "", ""},
    {"a: =0 -r'n=w'\nb: +a.n -r'w'\n",
     "t.qjl:2: a.n: section a does not hold one record", ""},
    {"a: =1*1 -r'n=w'\nb: +a.n -r'w'\n",
     "t.qjl:2: a.n: section a does not hold one record", ""},
    {"a: -r'n=2w'\nb: +a.n -r'w'\n", "t.qjl:2: a.n is not one integer", ""},
    {"a: -r'n=f'\nb: +a.n -r'w'\n", "t.qjl:2: a.n is not one integer", ""},
    {"a: -r'n=4c'\nb: +a.n -r'w'\n", "t.qjl:2: a.n is not one integer", ""},
    {"a: -r'k=b;n={k}b'\nb: +a.n -r'w'\n", "t.qjl:2: a.n is not one integer",
     ""},
    // An expression's errors name its own line, a continuation too.
    {"a: -r'n=w'\nb: -r'w'\n\n  +a.m\n", "t.qjl:4: unknown field: a.m", ""},
    {"a: -r'n=w'\nb: -r'w'\n  +'a.n\n+' =x\n",
     "t.qjl:3: bad expression: a.n\n+", ""},
    {"a: -r'n=w'\nb: -r'w'\n  +'a.n\n+1' =x\n", "t.qjl:4: bad expression: x",
     ""},
    // The first pass (the words) finds its errors before any reference.
    {"a: +x.y -r'w'\nb: -r'w' q\n", "t.qjl:2: unknown word: q", ""},

    // Names in formats.
    {"a: -r'n=w;n=l'\n", "t.qjl:1: duplicate field name: n", ""},
    {"a: -r'n=w'\nb: -r'n=w'\n", "", ""},  // names are per section
    {"a: -r'n='\n", "t.qjl:1: field name without an item: n", ""},
    {"a: -r'w;n=*2'\n", "t.qjl:1: field name without an item: n", ""},
    {"a: -r'd={k}B;k=b'\n", "t.qjl:1: count {k}: no such field before it", ""},
    {"a: -r'k=f;d={k}B'\n", "t.qjl:1: count {k}: not one integer", ""},
    {"a: -r'{k'\n", "t.qjl:1: bad record format of section a",
     "Expecting count field: {k\n"},

    // Bad formats: the parser's message, then the layout's.
    {"a: -r'w;y'\n", "t.qjl:1: bad record format of section a",
     "Unknown type: y\n"},
    {"a: -r''\n", "t.qjl:1: bad record format of section a",
     "Missing record format.\n"},
    {"a: -r'w'\nb: -r'n=0w'\n", "t.qjl:2: bad record format of section b",
     "Count must be greater than zero: n=0w\n"},
    {"a: -r'w*2;b'\n", "t.qjl:1: bad record format of section a",
     "Repeat must be last: *2;b\n"},
    {"a: -r'b:x'\n", "t.qjl:1: bad record format of section a",
     "Expecting width: :x\n"},
    // 64 items a section holds; one more is the layout's error, with the
    // limit, and not the parser's of a command line's format.
    {"a: -r'b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;\n  b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b'\n", "", ""},
    {"a: -r'b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;\n  b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;w'\n",
     "t.qjl:1: too many items in the record format of section a (at most 64)",
     ""},
    // A section's line text is bounded by the dump that keeps its lines
    // (a text dump, not JSON or CSV; see line_text_bound_test.cc), so the
    // layout alone takes lines past 32 MiB (511 * 65536 + 65535 + 1 bytes).
    {"a: -r'511b:65535;b:65534'\n", "", ""},
    {"a: -r'511b:65535;b:65535'\n", "", ""},
};

TEST(ParseLayout, Cases) {
  LayoutBox box;
  for (const ParseCase& c : parse_cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStderr();
    LayoutStatus status = parse(box.layout, c.text);
    EXPECT_EQ(c.want_err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.want_message[0] == '\0', status.ok);
    EXPECT_EQ(c.want_message, std::string(status.message));
  }
}

TEST(ParseLayout, ZeroByteIsRefusedWithItsLine) {
  LayoutBox box;
  LayoutStatus status = parse(box.layout, std::string("a: -r'w'\nb:\0", 12));
  EXPECT_FALSE(status.ok);
  EXPECT_STREQ("t.qjl:2: a zero byte in the layout", status.message);
}

TEST(ParseLayout, HoldsWhatTheTextSays) {
  LayoutBox box;
  Layout* layout = box.layout;
  LayoutStatus status = parse(layout,
                              "# two sections\n"
                              "head: -r'magic=4c; size=l;\n"
                              "         count=w;\f\v 2i'\n"
                              "body: +head.size =head.count\n"
                              "      -~ -r'len=b;data={len}B;w'\n"
                              "tail: =* -r'B'\n");
  ASSERT_TRUE(status.ok) << status.message;
  ASSERT_EQ(3, layout->section_count);

  const LayoutSection& head = layout->sections[0];
  EXPECT_STREQ("head", head.name);
  EXPECT_EQ(2, head.line);
  EXPECT_FALSE(head.has_start);
  EXPECT_EQ(COUNT_ONE, head.count_kind);
  EXPECT_FALSE(head.reverse);
  EXPECT_EQ("magic=4c;size=l;count=w;2i",
            std::string(layout->text + head.format_at, head.format_length));
  EXPECT_EQ(4, head.item_count);
  ASSERT_EQ(3, head.field_count);
  const char* names[] = {"magic", "size", "count"};
  const int items[] = {0, 1, 2};
  const int integers[] = {0, 1, 1};
  for (int i = 0; i < 3; ++i) {
    const LayoutField& f = layout->fields[head.first_field + i];
    EXPECT_STREQ(names[i], f.name);
    EXPECT_EQ(0, f.section);
    EXPECT_EQ(items[i], f.item);
    EXPECT_EQ(integers[i], f.one_integer);
    EXPECT_EQ(-1, f.count_field);
  }

  const LayoutSection& body = layout->sections[1];
  EXPECT_EQ(4, body.line);
  EXPECT_TRUE(body.has_start);
  EXPECT_EQ("head.size", std::string(layout->text + body.start.text_at,
                                     body.start.text_length));
  EXPECT_EQ(1, body.start.node_count);
  EXPECT_EQ(OP_FIELD, layout->nodes[body.start.first_node].op);
  EXPECT_EQ(find_field(layout, 0, "size"),
            layout->nodes[body.start.first_node].field);
  EXPECT_EQ(COUNT_EXPRESSION, body.count_kind);
  EXPECT_TRUE(body.reverse);
  EXPECT_EQ(3, body.item_count);
  ASSERT_EQ(2, body.field_count);
  const LayoutField& data = layout->fields[body.first_field + 1];
  EXPECT_STREQ("data", data.name);
  EXPECT_EQ(1, data.item);
  EXPECT_EQ(body.first_field, data.count_field);
  EXPECT_FALSE(data.one_integer);

  EXPECT_EQ(COUNT_TO_END, layout->sections[2].count_kind);
  EXPECT_EQ(0, layout->sections[2].field_count);
  EXPECT_EQ(2, find_section(layout, "tail"));
  EXPECT_EQ(-1, find_section(layout, "Tail"));
  EXPECT_EQ(-1, find_field(layout, 1, "size"));
}

// The command line's formats hold MAX_ITEMS items; a layout's record may
// hold more, and an error past the twentieth item is still found.
TEST(ParseLayout, FormatsOfMoreThanTwentyItems) {
  LayoutBox box;
  std::string items;
  for (int i = 0; i < 45; ++i) items += "f" + std::to_string(i) + "=w;";
  testing::internal::CaptureStderr();
  LayoutStatus status = parse(box.layout, "a: -r'" + items + "*2'\n");
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(45, box.layout->sections[0].item_count);
  EXPECT_EQ(45, box.layout->sections[0].field_count);
  EXPECT_EQ(44, box.layout->fields[44].item);
  EXPECT_TRUE(box.layout->sections[0].repeats);

  testing::internal::CaptureStderr();
  status = parse(box.layout, "a: -r'" + items + "3y;w'\n");
  EXPECT_EQ("Unknown type: 3y;w\n", testing::internal::GetCapturedStderr());
  EXPECT_STREQ("t.qjl:1: bad record format of section a", status.message);
}

TEST(ParseLayout, LimitsGiveMessages) {
  LayoutBox box;
  std::string many;
  for (int i = 0; i <= MAX_LAYOUT_SECTIONS; ++i)
    many += "s" + std::to_string(i) + ": -r'w'\n";
  LayoutStatus status = parse(box.layout, many);
  EXPECT_EQ("t.qjl:" + std::to_string(MAX_LAYOUT_SECTIONS + 1) +
                ": too many sections",
            std::string(status.message));

  std::string long_name(MAX_LAYOUT_NAME + 1, 'n');
  status = parse(box.layout, long_name + ": -r'w'\n");
  EXPECT_EQ("t.qjl:1: section name too long: " + long_name,
            std::string(status.message));
  status = parse(box.layout, "a: -r'" + long_name + "=w'\n");
  EXPECT_EQ("t.qjl:1: field name too long: " + long_name,
            std::string(status.message));
  std::string name(MAX_LAYOUT_NAME, 'n');
  status = parse(box.layout, name + ": -r'" + name + "=w'\nb: +" + name + "." +
                                 name + " -r'w'\n");
  EXPECT_TRUE(status.ok) << status.message;

  // Deep parentheses are refused, not followed down the stack.
  std::string deep = std::string(MAX_EXPRESSION_DEPTH + 1, '(') + "1" +
                     std::string(MAX_EXPRESSION_DEPTH + 1, ')');
  status = parse(box.layout, "a: +" + deep + " -r'w'\n");
  EXPECT_EQ("t.qjl:1: bad expression: " + deep, std::string(status.message));
  deep = deep.substr(1, deep.size() - 2);
  status = parse(box.layout, "a: +" + deep + " -r'w'\n");
  EXPECT_TRUE(status.ok) << status.message;

  // More text than the layout holds.
  std::string big = "a: -r'";
  for (int i = 0; i <= MAX_LAYOUT_TEXT / 4; ++i) big += "w;b;";
  big += "'\n";
  status = parse(box.layout, big);
  EXPECT_STREQ("t.qjl:1: layout too large", status.message);
}

}  // namespace

namespace {

// "-~" turns the section's byte order over each time it stands, alone or in
// a cluster, before or after the format, on any of the section's lines.
struct ReverseCase {
  const char* text;
  int want_reverse;
};

const ReverseCase reverse_cases[] = {
    {"a: -r'w'\n", 0},       {"a: -~ -r'w'\n", 1}, {"a: -r'w' -~\n", 1},
    {"a: -~r'w'\n", 1},      {"a: -~~r'w'\n", 0},  {"a: -~ -~r'w'\n", 0},
    {"a: -r'w'\n  -~\n", 1}, {"a: -r'~w'\n", 0},  // "~" in the format is its
                                                  // own
};

TEST(ParseLayout, ByteOrder) {
  LayoutBox box;
  for (const ReverseCase& c : reverse_cases) {
    SCOPED_TRACE(c.text);
    LayoutStatus status = parse(box.layout, c.text);
    ASSERT_TRUE(status.ok) << status.message;
    EXPECT_EQ(c.want_reverse, box.layout->sections[0].reverse);
  }
}

}  // namespace
