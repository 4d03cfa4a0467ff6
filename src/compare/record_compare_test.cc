// record_compare_test.cc - the place of a record found by arithmetic, held
// to a walk over the records one by one; the values of a record compared.
#include "compare/record_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/format_parser.h"

namespace {

struct Formats {
  RecordFormat formats[MAX_RECORDS];
  int count = 0;
};

Formats parse(const std::vector<const char*>& texts) {
  Formats f;
  for (const char* text : texts)
    EXPECT_EQ(1, parse_record_format(&f.formats[f.count++], text, 0)) << text;
  return f;
}

struct LayoutCase {
  std::vector<const char*> formats;
  int want_result;
  int64_t want_group_bytes;
  int64_t want_group_records;
};

const LayoutCase layout_cases[] = {
    {{"4b"}, LAYOUT_DONE, 4, 1},
    {{"2w;f;d"}, LAYOUT_DONE, 16, 1},
    {{"3b*2", "l"}, LAYOUT_DONE, 10, 3},
    {{"2i;G"}, LAYOUT_DONE, 14, 1},  // ignored bytes and the G pad count
    {{"w", "3b*4", "2d*3"}, LAYOUT_DONE, 2 + 12 + 48, 8},
    {{"b;8z"}, LAYOUT_STRING, 0, 0},
    {{"b", "p"}, LAYOUT_STRING, 0, 0},
};

TEST(RecordCompare, Layouts) {
  for (const LayoutCase& c : layout_cases) {
    SCOPED_TRACE(c.formats[0]);
    Formats f = parse(c.formats);
    RecordLayout layout;
    ASSERT_EQ(c.want_result, plan_record_layout(f.formats, f.count, &layout));
    if (c.want_result != LAYOUT_DONE) continue;
    EXPECT_EQ(c.want_group_bytes, layout.group_bytes);
    EXPECT_EQ(c.want_group_records, layout.group_records);
  }
}

// Every byte of several groups, from an origin that is not 0, lands in the
// record that a walk over the passes gives.
TEST(RecordCompare, RecordAtEveryByte) {
  for (const LayoutCase& c : layout_cases) {
    if (c.want_result != LAYOUT_DONE) continue;
    SCOPED_TRACE(c.formats[0]);
    Formats f = parse(c.formats);
    RecordLayout layout;
    ASSERT_EQ(LAYOUT_DONE, plan_record_layout(f.formats, f.count, &layout));
    const int64_t origin = 5;
    int64_t start = origin;
    int64_t record = 1;
    for (int group = 0; group < 4; ++group) {
      for (int k = 0; k < f.count; ++k) {
        for (int pass = 0; pass < f.formats[k].repeat; ++pass, ++record) {
          int64_t size = layout.record_bytes[k];
          for (int64_t at = start; at < start + size; ++at) {
            RecordPlace place = record_at(&layout, origin, at);
            ASSERT_EQ(start, place.start) << at;
            ASSERT_EQ(size, place.bytes) << at;
            ASSERT_EQ(record, place.record) << at;
            ASSERT_EQ(k, place.format) << at;
          }
          start += size;
        }
      }
    }
  }
}

struct Seen {
  int64_t offset;
  int item;
  int number;
  int64_t length;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.offset << ", " << s.item << ", " << s.number << ", "
      << s.length << "}";
}

void take(void* context, const ValueDifference* d) {
  ((std::vector<Seen>*)context)
      ->push_back({d->offset, d->item, d->number, d->length});
}

// One changed byte in each place of a record "2w;2i;b;G" at offset 100:
// the counted words name their number, ignored bytes are no value, and the
// G value takes its two pad bytes with it.
TEST(RecordCompare, EachChangedByteNamesItsValue) {
  Formats f = parse({"2w;2i;b;G"});
  RecordLayout layout;
  ASSERT_EQ(LAYOUT_DONE, plan_record_layout(f.formats, f.count, &layout));
  ASSERT_EQ(19, layout.group_bytes);
  const std::vector<Seen> want_at[19] = {
      {{100, 1, 1, 2}},
      {{100, 1, 1, 2}},
      {{102, 1, 2, 2}},
      {{102, 1, 2, 2}},
      {},
      {},
      {{106, 3, 0, 1}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
      {{107, 4, 0, 12}},
  };
  std::string a(19, 'a');
  for (int at = 0; at < 19; ++at) {
    std::string b = a;
    b[at] = 'b';
    RecordPlace place = record_at(&layout, 100, 100 + at);
    std::vector<Seen> seen;
    int64_t n = compare_record(&layout, &place, (const unsigned char*)a.data(),
                               (const unsigned char*)b.data(), take, &seen);
    EXPECT_EQ(want_at[at], seen) << at;
    EXPECT_EQ((int64_t)seen.size(), n);
  }
}

}  // namespace
