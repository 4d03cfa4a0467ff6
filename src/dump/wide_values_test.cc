// wide_values_test.cc - a value wider than its field widens its line, as
// printf would, and the dump goes on: the lines are checked against a slow
// reference that prints every field with snprintf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "cli_run.h"
#include "dump/record_dump.h"
#include "dump/string_records.h"
#include "format/format_parser.h"
#include "format/item_tables.h"
#include "test_util.h"

using std::string_literals::operator""s;

namespace {

uint64_t little_endian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The value of a half from its fields.
double half_value(uint32_t bits) {
  int exponent = (int)(bits >> 10 & 0x1f);
  int fraction = (int)(bits & 0x3ff);
  double magnitude = exponent == 0    ? std::ldexp(fraction, -24)
                     : exponent == 31 ? (fraction != 0 ? NAN : INFINITY)
                                      : std::ldexp(fraction + 1024,
                                                   exponent - 25);
  return (bits & 0x8000) ? -magnitude : magnitude;
}

// What snprintf prints for one integer field ("%*d", "%0*X" and the like).
std::string integer_field(const FormatItem& item, uint64_t v) {
  const IntegerForm& form = integer_forms[item.type];
  int size = type_sizes[item.type];
  char text[128];
  const char* letter = form.hex ? "llX" : form.is_signed ? "lld" : "llu";
  std::string conversion = std::string("%") +
                           ((item.flags & F_ZERO) ? "0" : "") + "*" + letter;
  if (form.hex) {
    // Hex digits are lower case in the dump.
    conversion.back() = 'x';
  }
  if (form.is_signed && size < 8) {
    int shift = 64 - 8 * size;
    long long s = (long long)(v << shift) >> shift;
    snprintf(text, sizeof text, conversion.c_str(), item.width, s);
  } else {
    snprintf(text, sizeof text, conversion.c_str(), item.width,
             (unsigned long long)v);
  }
  return text;
}

// What the dump prints for one floating field: "%*.*f" (or its "e" and
// zero-filled forms), its trailing zeros and then its point blanked.
std::string floating_field(const FormatItem& item, double value) {
  int zero = (item.flags & F_ZERO) != 0;
  int exp = (item.flags & F_EXP) != 0;
  std::string conversion =
      std::string("%") + (zero ? " 0" : "") + "*.*" + (exp ? "e" : "f");
  char text[1024];
  snprintf(text, sizeof text, conversion.c_str(), item.width, item.precision,
           value);
  std::string field = text;
  if (item.precision > 0 && !zero && !exp) {
    size_t i = field.size();
    while (i > 0 && field[i - 1] == '0') field[--i] = ' ';
    if (i > 0 && field[i - 1] == '.') field[i - 1] = ' ';
  }
  return field;
}

char shown_char(unsigned unit) { return unit < 32 || unit > 255 ? '.' : (char)unit; }

// The line of one record of `format` (little-endian integers, floats,
// characters and byte strings with a length) at bytes[*at..), which moves
// past it; trailing blanks removed.
std::string reference_line(const RecordFormat& format,
                           const std::string& bytes, size_t* at) {
  std::string line;
  const unsigned char* p = (const unsigned char*)bytes.data();
  for (int i = 0; i < format.item_count; ++i) {
    const FormatItem& item = format.items[i];
    std::string separators((size_t)item.separators, ' ');
    if (is_kind(item.type, KIND_STRING)) {
      int length_size = type_kinds[item.type].length_size;
      uint64_t n = little_endian(p + *at, length_size);
      *at += length_size;
      std::string field = "\"";
      for (uint64_t k = 0; k < n; ++k) field += shown_char(p[(*at)++]);
      field += "\"";
      while ((int64_t)field.size() - 2 < item.width) field += ' ';
      line += field + separators;
      continue;
    }
    int size = type_sizes[item.type];
    for (int v = 0; v < item.count; ++v, *at += size) {
      uint64_t value = little_endian(p + *at, size);
      std::string field;
      if (item.type == T_F16) {
        field = floating_field(item, half_value((uint32_t)value));
      } else if (item.type == T_F32) {
        float f;
        memcpy(&f, p + *at, 4);
        field = floating_field(item, f);
      } else if (item.type == T_F64) {
        double d;
        memcpy(&d, p + *at, 8);
        field = floating_field(item, d);
      } else if (item.type == T_CHAR) {
        char text[64];
        snprintf(text, sizeof text, "%*c", item.width,
                 shown_char((unsigned)value));
        field = text;
      } else {
        field = integer_field(item, value);
      }
      line += field + separators;
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line + "\n";
}

uint64_t next_random(uint64_t* seed) {
  *seed ^= *seed << 13;
  *seed ^= *seed >> 7;
  *seed ^= *seed << 17;
  return *seed;
}

// Records of `format` from random bytes (so floats of any size, many of
// them far wider than their fields), each string `string_length` bytes of
// printable text, the lengths taken in turn: a long one outgrows its line.
std::string random_records(const RecordFormat& format, int records,
                           uint64_t seed) {
  static const int lengths[] = {0, 5, 300, 3000, 40};
  std::string bytes;
  for (int r = 0; r < records; ++r) {
    for (int i = 0; i < format.item_count; ++i) {
      const FormatItem& item = format.items[i];
      if (is_kind(item.type, KIND_STRING)) {
        int n = lengths[r % 5];
        if (type_kinds[item.type].length_size == 1) n %= 256;
        for (int b = 0; b < type_kinds[item.type].length_size; ++b)
          bytes += (char)(n >> (8 * b));
        for (int k = 0; k < n; ++k)
          bytes += (char)(32 + next_random(&seed) % 95);
        continue;
      }
      for (int k = 0; k < item.count * type_sizes[item.type]; ++k)
        bytes += (char)next_random(&seed);
    }
  }
  return bytes;
}

class WideValues : public SettingsTest {
 protected:
  void SetUp() override {
    settings_.hex_mode = 1;
    settings_.char_mode = 2;
  }
  void TearDown() override { string_records_at_hand = 1; }
};

// The formats the dump stopped on for nearly every real file, and plain
// floats. Each input holds well over one input buffer of records.
const char* const wide_formats[] = {"f", "2f;b", "4-w;2f;d", "q;h;f;d",
                                    "2c;s;3B", "f:e;p:3", "d:2.1"};

TEST_F(WideValues, EveryLineAsPrintfWidensIt) {
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (const char* text : wide_formats) {
    for (int general = 0; general <= 1; ++general) {
      SCOPED_TRACE(std::string(text) + (general ? " (general way)" : ""));
      string_records_at_hand = !general;
      RecordFormat format = {};
      ASSERT_EQ(1, parse_record_format(&format, text, 0));
      std::string bytes = random_records(format, 12000, next_random(&seed));
      std::string want;
      for (size_t at = 0; at < bytes.size();) {
        want += reference_line(format, bytes, &at);
      }
      TestInput input(bytes);
      TestOutput output;
      testing::internal::CaptureStderr();
      DumpResult result =
          dump_records(&format, 1, &input.in, &output.out, -1, &settings_);
      EXPECT_EQ("", testing::internal::GetCapturedStderr());
      EXPECT_EQ(STATUS_OK, result.status);
      EXPECT_EQ(0, result.drop_output);
      std::string got = output.text();
      ASSERT_EQ(want.size(), got.size());
      EXPECT_TRUE(want == got);
    }
  }
}

// With two formats a line goes through the loop of record groups; the
// widened record keeps its group and the blank line between groups.
TEST_F(WideValues, RecordGroupsWidenToo) {
  RecordFormat formats[2] = {};
  ASSERT_EQ(1, parse_record_format(&formats[0], "b", 0));
  ASSERT_EQ(1, parse_record_format(&formats[1], "2f", 0));
  std::string one = "\x00\x00\x80\x3f"s;         // 1.0
  std::string huge = "\xca\xf2\x49\x71"s;        // 1e30 as a float
  std::string bytes = "\x01" + one + huge + "\x02" + huge + one + "\x03" +
                      one + one;
  size_t at = 0;
  std::string want;
  for (int group = 0; group < 3; ++group) {
    if (group > 0) want += "\n";
    want += reference_line(formats[0], bytes, &at);
    want += reference_line(formats[1], bytes, &at);
  }
  // The input's end is met by the first read of a fourth group.
  want += "\n";
  TestInput input(bytes);
  TestOutput output;
  DumpResult result =
      dump_records(formats, 2, &input.in, &output.out, -1, &settings_);
  EXPECT_EQ(STATUS_OK, result.status);
  EXPECT_EQ(want, output.text());
}

// The shapes that stopped the dump before, from the command line, from a
// file and from a pipe: each reaches the end with status 0.
TEST(WideValuesCli, FileAndPipeReachTheEnd) {
  struct Case {
    const char* format;
    std::string input;  // whole records
  };
  const Case cases[] = {
      {"f", "\x00\x00\x80\x3f" "\xca\xf2\x49\x71" "\x00\x00\x80\x3f"s},
      // -1, -1e300 and the largest double.
      {"d", "\x00\x00\x00\x00\x00\x00\xf0\xbf"s +
                "\x9c\x75\x00\x88\x3c\xe4\x37\xfe"s +
                "\xff\xff\xff\xff\xff\xff\xef\x7f"s},
      {"2c;s;3B", "ab\x05\x00hello\x01\x02\x03"s + "cd\x00\x10"s +
                      std::string(4096, 'x') + "\x01\x02\x03"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    RecordFormat format = {};
    ASSERT_EQ(1, parse_record_format(&format, c.format, 0));
    std::string want;
    for (size_t at = 0; at < c.input.size();)
      want += reference_line(format, c.input, &at);
    for (int pipe = 0; pipe <= 1; ++pipe) {
      CliRun run;
      run.args = {std::string("-r") + c.format};
      run.input = c.input;
      if (pipe) run.stdin_kind = STREAM_PIPE;
      CliResult result = run_qj(run);
      EXPECT_EQ(0, result.status);
      EXPECT_EQ("", result.err);
      EXPECT_EQ(want, result.out);
    }
  }
}

// Records longer than the input's buffer, from a pipe that cannot give
// their bytes again: the line is given room for its widest values before
// the record is read.
TEST(WideValuesCli, LongRecordsFromAPipe) {
  std::string record = std::string(300000, '\0') + "\xca\xf2\x49\x71"s;
  std::string input = record + record + record;
  CliRun run;
  run.args = {"-r300000i:0+f"};
  run.input = input;
  run.stdin_kind = STREAM_PIPE;
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  std::string line = "1000000015047466219876688855040\n";
  EXPECT_EQ(line + line + line, result.out);
}

// Real files of this machine, where there are any: each of the formats
// that stopped on them reaches the end with status 0.
TEST(WideValuesCli, RealFilesReachTheEnd) {
  const char* const candidates[] = {
      "/bin/ls",
      "/usr/lib/x86_64-linux-gnu/libc.so.6",
      "/usr/share/zoneinfo/UTC",
      "/usr/share/zoneinfo/Europe/Paris",
      "/usr/share/doc/python3-pip/html/topics/deps.png",
      "/usr/share/doc/nodejs/osx_installer_logo.png",
      "/usr/share/doc/libxslt1-dev/html/processing.gif",
  };
  int found = 0;
  for (const char* name : candidates) {
    FILE* f = fopen(name, "rb");
    if (f == nullptr) continue;
    fclose(f);
    ++found;
    for (const char* format : {"-r4-w;2f;d", "-rq;h;f;d", "-r2c;s;3B"}) {
      SCOPED_TRACE(std::string(name) + " " + format);
      CliRun run;
      run.args = {format, name};
      CliResult result = run_qj(run);
      EXPECT_EQ(0, result.status);
      EXPECT_EQ("", result.err);
      EXPECT_NE("", result.out);
    }
  }
  if (found == 0) GTEST_SKIP() << "none of the real files is here";
}

}  // namespace
