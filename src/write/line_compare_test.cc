// line_compare_test.cc - a compare of record text with a binary keeps
// exactly the values whose text reads as the C library's "%.*f" of the bytes
// there (or as those bytes), and tells every other one as a change: random
// formats of integers, floats and doubles in both byte orders and at many
// precisions, texts made by snprintf near each value's own, the expected
// changes worked out with strtof and strtod. A sink that takes runs gets the
// same changes as one that takes them one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "test_util.h"
#include "write/record_writer.h"

namespace {

// One item of a generated format.
struct Item {
  char type;  // 'w', 'f' or 'd'
  int reverse;
  int count;
  int precision;
};

std::string format_text(const std::vector<Item>& items) {
  std::string text;
  for (const Item& item : items) {
    if (!text.empty()) text += ';';
    if (item.count > 1) text += std::to_string(item.count);
    if (item.reverse) text += '~';
    text += item.type;
    if (item.type != 'w') text += ":." + std::to_string(item.precision);
  }
  return text;
}

// A float or a double's bytes in the item's order.
std::string bytes_of(const Item& item, double value) {
  unsigned char b[8];
  int n = item.type == 'f' ? 4 : 8;
  if (n == 4) {
    float f = (float)value;
    memcpy(b, &f, 4);
  } else {
    memcpy(b, &value, 8);
  }
  if (item.reverse)
    for (int i = 0; i < n / 2; ++i) std::swap(b[i], b[n - 1 - i]);
  return std::string((const char*)b, (size_t)n);
}

// The value the text reads as, as the item's type holds it.
double read_as(const Item& item, const std::string& text) {
  return item.type == 'f' ? (double)strtof(text.c_str(), nullptr)
                          : strtod(text.c_str(), nullptr);
}

std::string printed(double value, int precision) {
  char text[512];
  snprintf(text, sizeof text, "%.*f", precision, value);
  return text;
}

// A value for a floating item: moderate, near a tie of its places, small,
// or large.
double pick_value(std::mt19937_64& random, const Item& item) {
  double value;
  switch (random() % 4) {
    case 0: {
      char text[64];
      snprintf(text, sizeof text, "%lld.5e-%d",
               (long long)(random() % 2000000) - 1000000, item.precision);
      value = strtod(text, nullptr);
      break;
    }
    case 1:
      value = ((double)(random() % 2000001) - 1e6) * 1e-9;
      break;
    case 2:
      value = ((double)(int64_t)random()) * 1e-3;
      break;
    default:
      value = ((double)(random() % 2000001) - 1e6) / 997.0;
      break;
  }
  return item.type == 'f' ? (double)(float)value : value;
}

// A text near the value's own "%.*f": itself, its zeros trimmed, a unit
// more or less in the last place, a plus sign, an exponent, more places.
std::string pick_text(std::mt19937_64& random, const Item& item,
                      double value) {
  std::string own = printed(value, item.precision);
  double unit = std::pow(10.0, -item.precision);
  char text[512];
  switch (random() % 7) {
    case 0:
      return own;
    case 1: {
      std::string t = own;
      if (t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
      }
      return t;
    }
    case 2:
      return printed(value + unit, item.precision);
    case 3:
      return printed(value - unit, item.precision);
    case 4:
      return own[0] == '-' ? own : "+" + own;
    case 5:
      snprintf(text, sizeof text, "%.*e", (int)(random() % 17), value);
      return text;
    default:
      return printed(value, item.precision + 1 + (int)(random() % 3));
  }
}

struct Changes {
  std::set<int64_t> offsets;  // of the values told one by one
  std::set<int64_t> bytes;    // every byte of every change or run
  int64_t values = 0;
};

void take_change(void* context, const ValueChange* change) {
  Changes* changes = (Changes*)context;
  changes->offsets.insert(change->offset);
  for (int64_t i = 0; i < change->length; ++i)
    changes->bytes.insert(change->offset + i);
  ++changes->values;
}

void take_run(void* context, const ValueRun* run) {
  Changes* changes = (Changes*)context;
  for (int64_t i = 0; i < run->length; ++i)
    changes->bytes.insert(run->offset + i);
  changes->values += run->values;
}

class LineCompareTest : public SettingsTest {};

TEST_F(LineCompareTest, KeepsExactlyTheValuesShownAsTheirText) {
  std::mt19937_64 random(24);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<Item> items;
    int item_count = 1 + (int)(random() % 4);
    for (int i = 0; i < item_count; ++i) {
      Item item;
      item.type = "wffdd"[random() % 5];
      item.reverse = (int)(random() % 2);
      item.count = 1 + (int)(random() % 3);
      item.precision = random() % 4 == 0 ? (int)(random() % 28)
                                         : (int)(random() % 8);
      items.push_back(item);
    }
    const std::string format = format_text(items);
    SCOPED_TRACE(format);
    RecordFormat parsed = {};
    ASSERT_EQ(1, parse_record_format(&parsed, format.c_str(), 0));

    std::string binary, text;
    std::set<int64_t> want;
    for (int record = 0; record < 40; ++record) {
      std::string line;
      for (const Item& item : items) {
        for (int k = 0; k < item.count; ++k) {
          if (!line.empty()) line += ' ';
          const int64_t offset = (int64_t)binary.size();
          if (item.type == 'w') {
            unsigned old = (unsigned)(random() % 65536);
            unsigned now = random() % 3 == 0 ? (unsigned)(random() % 65536)
                                             : old;
            binary += (char)(old & 0xff);
            binary += (char)(old >> 8);
            if (item.reverse) std::swap(binary[offset], binary[offset + 1]);
            line += std::to_string(now);
            if (now != old) want.insert(offset);
            continue;
          }
          double old = pick_value(random, item);
          std::string value_text = pick_text(random, item, old);
          std::string old_bytes = bytes_of(item, old);
          binary += old_bytes;
          line += value_text;
          // Kept when the text reads as the old bytes, or as the dump's
          // text of them does.
          double now = read_as(item, value_text);
          double shown = read_as(item, printed(old, item.precision));
          if (bytes_of(item, now) != old_bytes &&
              bytes_of(item, now) != bytes_of(item, shown))
            want.insert(offset);
        }
      }
      text += line + "\n";
    }

    Changes one_by_one, by_runs, with_texts;
    Changes* sinks[] = {&one_by_one, &by_runs, &with_texts};
    for (Changes* changes : sinks) {
      TestInput input(text);
      TestInput current(binary);
      ChangeSink sink = {take_change, changes, changes == &with_texts};
      if (changes == &by_runs) sink.take_run = take_run;
      WriteTarget target = {SINK_COMPARE, nullptr, &current.in, 0,
                            show_value_text, sink, 0};
      ASSERT_EQ(STATUS_OK,
                write_records_to(&parsed, 1, &input.in, &target, &settings_))
          << text;
    }
    EXPECT_EQ(want, one_by_one.offsets) << text;
    EXPECT_EQ((int64_t)want.size(), one_by_one.values);
    EXPECT_EQ(one_by_one.offsets, with_texts.offsets);
    EXPECT_EQ(one_by_one.bytes, by_runs.bytes);
    EXPECT_EQ(one_by_one.values, by_runs.values);
    if (HasFailure()) return;
  }
}

}  // namespace
