// record_dump_test.cc - the record dump: lines of values, strings, cut
// records, record groups, and the ways it ends the run.
#include "dump/record_dump.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "conversion_tables.h"
#include "dump/integer_text.h"
#include "format/format_parser.h"
#include "format/item_tables.h"
#include "cli_run.h"
#include "test_util.h"

using std::string_literals::operator""s;

// The hex dump that cut records are shown with: byte columns only, so the
// expected texts stay short.
class RecordDumpTest : public SettingsTest {
 protected:
  void SetUp() override {
    settings_.hex_mode = 1;
    settings_.char_mode = 0;
    settings_.line_width = 16;
    settings_.show_offsets = 0;
  }

  // Parses each non-null text into formats_, returning how many.
  int parse(const char* const* texts) {
    int count = 0;
    for (; count < 3 && texts[count] != nullptr; ++count) {
      EXPECT_EQ(1, parse_record_format(&formats_[count], texts[count], 0))
          << texts[count];
    }
    return count;
  }

  RecordFormat formats_[MAX_RECORDS] = {};
};

struct DumpCase {
  const char* formats[3];  // up to three formats, null-ended
  std::string input;
  int offsets;       // show_offsets
  int64_t count;     // display_count
  std::string want;  // exact output
  int want_end;      // in->eof on return, as the driver tests it
};

static const std::string sp(int n) { return std::string(n, ' '); }

// The ten bytes of 1.0 as an extended float.
static const std::string f80_one = "\0\0\0\0\0\0\0\x80\xff\x3f"s;

static const DumpCase dump_cases[] = {
    // Integers: width, sign, hex, byte order, three-byte sign extension.
    {{"3b"}, "\x01\x02\x03", 0, -1, "  1   2   3\n", 1},
    {{"-b"}, "\xff", 0, -1, "  -1\n", 1},
    {{"B"}, "\x0a", 0, -1, "0a\n", 1},
    {{"W"}, "\x34\x12", 0, -1, "1234\n", 1},
    {{"~W"}, "\x34\x12", 0, -1, "3412\n", 1},
    {{"3-t"},
     "\xff\xff\xff\x05\0\0\0\0\x80"s,
     0,
     -1,
     "      -1        5 -8388608\n",
     1},
    {{"-b:04;b:04"}, "\x05\x05", 0, -1, " 005 0005\n", 1},

    // Floating values: trailing zeros and the point become blanks, but not
    // with F_EXP or F_ZERO, and never the zeros before the point.
    {{"f"}, "\0\0\xc0\x3f"s, 0, -1, sp(6) + "1.5\n", 1},
    {{"f;b"}, "\0\0\xc0\x3f\x07"s, 0, -1, sp(6) + "1.5" + sp(2) + "   7\n", 1},
    {{"f:e"}, "\0\0\xc0\x3f"s, 0, -1, "  1.500e+00\n", 1},
    {{"f:0"}, "\0\0\xc0\x3f"s, 0, -1, " 000001.500\n", 1},
    {{"f:.0"}, "\0\0\x20\x41"s, 0, -1, sp(9) + "10\n", 1},
    {{"d;b"},
     "\0\0\0\0\0\0\x59\x40\x01"s,
     0,
     -1,
     sp(7) + "100" + sp(4) + " " + "  1\n",
     1},
    {{"f;b"}, "\0\0\0\0\x02"s, 0, -1, sp(6) + "0" + sp(4) + " " + "  2\n", 1},
    {{"r"}, "\x81\0\0\0\0\0"s, 0, -1, sp(8) + "1\n", 1},
    {{"d"}, "\0\0\0\0\0\0\xf0\x7f"s, 0, -1, sp(11) + "inf\n", 1},
    {{"d"}, "\0\0\0\0\0\0\xf0\xff"s, 0, -1, sp(10) + "-inf\n", 1},
    {{"d"}, "\0\0\0\0\0\0\xf8\x7f"s, 0, -1, sp(11) + "nan\n", 1},
    {{"D;b"}, f80_one + "\x05", 0, -1, sp(12) + "1" + sp(4) + " " + "  5\n", 1},
    // "G" skips two pad bytes after the value.
    {{"G;b"},
     f80_one + "\xaa\xbb\x05",
     0,
     -1,
     sp(12) + "1" + sp(4) + " " + "  5\n",
     1},
    // A pad byte missing at the end makes the record a cut one.
    {{"G"},
     f80_one + "\xaa",
     0,
     -1,
     "\b\n00 00 00 00 00 00 00 80 ff 3f aa \n",
     1},

    // Characters: right-aligned in their width, control characters and
    // units above 255 as dots, other bytes unchanged.
    {{"3c"}, "\x41\x09\xe9", 0, -1, "A.\xe9\n", 1},
    {{"c:3"}, "\x41", 0, -1, "  A\n", 1},
    {{"uc;uc"}, "\x41\0\0\x01"s, 0, -1, "A .\n", 1},
    {{"b;c"}, "\x01\x20", 0, -1, "  1\n", 1},  // trailing blank dropped
    {{"b,b"}, "\x01\x02", 0, -1, "  1\t  2\n", 1},

    // Ignored bytes: nothing, or `width` spaces after the last one.
    {{"i"}, "\x01", 0, -1, "\n", 1},
    {{"b3i:5b"},
     "\x01\xaa\xbb\xcc\x02",
     0,
     -1,
     "  1" + sp(1) + sp(5) + "  2\n",
     1},

    // Zero-terminated strings: variable, fixed with fill, and too long.
    {{"z"}, "ab\0"s, 0, -1, "\"ab\"\n", 1},
    {{"4z;b"}, "ab\0xy\x07"s, 0, -1, "\"ab\"  " + sp(1) + "  7\n", 1},
    {{"4z;b"}, "abcd\0\x07"s, 0, -1, "\"abcd\"   7\n", 1},
    {{"4z"}, "abcde", 0, -1, "\b\n61 62 63 64 65 \n\b\b\n", 1},
    // The zero after a full field missing at the end of the input.
    {{"4z"}, "abcd", 0, -1, "\b\n61 62 63 64 \n", 1},
    {{"uz"}, "a\0\x01\x01\0\0"s, 0, -1, "\"a.\"\n", 1},

    // Length-prefixed strings: control characters, two-byte units, byte
    // order of the length, a fill cut by the end of the input.
    {{"p"}, "\x03\x41\x01\x42", 0, -1, "\"A.B\"\n", 1},
    {{"up"}, "\x02\x41\0\x01\0"s, 0, -1, "\"A.\"\n", 1},
    {{"p"}, "\x02\x41\0"s, 0, -1, "\"A.\"\n", 1},
    {{"s"}, "\x02\0ab"s, 0, -1, "\"ab\"\n", 1},
    {{"~S"}, "\0\0\0\x02xy"s, 0, -1, "\"xy\"\n", 1},
    {{"p:4;b"}, "\0\x09"s, 0, -1, "\"\"" + sp(4) + "   9\n", 1},
    {{"4p"}, "\x01\x41\0"s, 0, -1, "\b\n01 41 00 \n", 1},
    {{"p"}, "\x03\x41", 0, -1, "\b\n03 41 \n", 1},
    // A length over the field's count: a mismatch of the one length byte,
    // closed by two backspaces; the dump goes on with the next byte.
    {{"4p"}, "\x05\x02\x41\x42\0\0"s, 0, -1, "\b\n05 \n\b\b\n\"AB\"\n", 1},
    {{"4~s"}, "\0\x05"s, 0, -1, "\b\n00 05 \n\b\b\n", 1},

    // Records cut at the end, with and without offsets.
    {{"4b"},
     "\x01\x02\x03\x04\x05\x06",
     0,
     -1,
     "  1   2   3   4\n\b\n05 06 \n",
     1},
    {{"4b"}, "\x01\x02\x03\x04", 0, -1, "  1   2   3   4\n", 1},
    {{"4b"},
     "\x01\x02\x03\x04\x05\x06",
     1,
     -1,
     "000000    1   2   3   4\n\b\n000004  05 06 \n",
     1},
    {{"b*3"},
     "\x01\x02\x03",
     1,
     -1,
     "000000    1\n000001    2\n000002    3\n",
     1},
    {{"b"}, "", 0, -1, "", 1},

    // Record groups: a blank line between them with two formats; the count
    // stops the dump before the input ends.
    {{"b", "w"},
     "\x01\x02\0\x03\x04\0\x05"s,
     0,
     2,
     "  1\n    2\n\n  3\n    4\n",
     0},
    {{"b"}, "\x01\x02\x03", 0, 2, "  1\n  2\n", 0},
    // A lone format counts its groups in passes of its repeat.
    {{"b*3"},
     "\x01\x02\x03\x04\x05\x06\x07\x08",
     0,
     2,
     "  1\n  2\n  3\n  4\n  5\n  6\n",
     0},
    {{"2b*2"},
     "\x01\x02\x03\x04\x05",
     1,
     2,
     "000000    1   2\n000002    3   4\n\b\n000004  05 \n",
     1},
    {{"b*2"}, "\x01\x02\x03", 0, 5, "  1\n  2\n  3\n", 1},
    {{"b"}, "\x01", 0, 0, "", 0},
    {{"4b", "b"},
     "\x01\x02\x03\x04\x05\x06\x07",
     0,
     -1,
     "  1   2   3   4\n  5\n\n\b\n06 07 \n",
     1},
    // After a record cut at the end the input has ended: no further group,
    // and the driver sees the end even when the count ran out with it.
    {{"b", "4b"}, "\x01\x02\x03", 0, -1, "  1\n\b\n02 03 \n", 1},
    {{"b", "4b"}, "\x01\x02\x03", 0, 1, "  1\n\b\n02 03 \n", 1},
    // A mismatch ends the record, not the group: the next format follows.
    {{"4p", "5b"},
     "\x05\x41\x42\x43\x44\x45",
     0,
     -1,
     "\b\n05 \n\b\b\n 65  66  67  68  69\n\n",
     1},

    // Formats that read nothing stop after one group.
    {{"*3"}, "\x01", 0, -1, "\n\n\n", 0},
    {{"*2"}, "\x01", 1, -1, "000000  \n000000  \n", 0},
};

TEST_F(RecordDumpTest, Cases) {
  for (const DumpCase& c : dump_cases) {
    SCOPED_TRACE(std::string(c.formats[0]) + (c.formats[1] ? " ..." : "") +
                 " on " + testing::PrintToString(c.input));
    int count = parse(c.formats);
    settings_.show_offsets = c.offsets;
    TestInput input(c.input);
    TestOutput output;
    dump_records(formats_, count, &input.in, &output.out, c.count, &settings_);
    EXPECT_EQ(c.want, output.text());
    EXPECT_EQ(c.want_end, input.in.eof);
  }
}

// A variable-length zero-terminated string holds at most 1040 characters.
TEST_F(RecordDumpTest, VariableStringLimit) {
  const char* texts[] = {"z", nullptr};
  parse(texts);

  TestInput fits(std::string(1040, 'a') + "\0"s);
  TestOutput fits_out;
  dump_records(formats_, 1, &fits.in, &fits_out.out, -1, &settings_);
  EXPECT_EQ("\"" + std::string(1040, 'a') + "\"\n", fits_out.text());

  TestInput too_long(std::string(1041, 'a') + "\0"s);
  TestOutput too_long_out;
  dump_records(formats_, 1, &too_long.in, &too_long_out.out, 1, &settings_);
  std::string want = "\b\n";
  for (int i = 0; i < 1041; ++i)
    want += (i % 16 == 15 || i == 1040) ? "61 \n" : "61 ";
  want += "\b\b\n";
  EXPECT_EQ(want, too_long_out.text());
}

// Offsets are 64-bit positions, printed with as many digits as they need.
TEST_F(RecordDumpTest, LargeOffsets) {
  const char* texts[] = {"b", nullptr};
  parse(texts);
  settings_.show_offsets = 1;
  TestInput input("\x01");
  input.in.data_position = 0x123456789LL;
  TestOutput output;
  dump_records(formats_, 1, &input.in, &output.out, -1, &settings_);
  EXPECT_EQ("123456789    1\n", output.text());
}

struct WideCase {
  const char* format;
  std::string input;
  std::string want;  // exact output, after the line of "b"
};

// A value wider than the line's buffer widens the line, as printf widens a
// field, and the dump goes on.
static const WideCase wide_cases[] = {
    // 1e30 as a float needs 36 characters; the buffer holds 12.
    // (The next group's blank line comes before the read that meets the
    // end.)
    {"f", "\xca\xf2\x49\x71", "1000000015047466219876688855040\n\n"},
    {"10z:3", "abcdefghij\0"s, "\"abcdefghij\"\n\n"},
    // A line that outgrew its buffer in a record that the input ends in is
    // still shown as that record's bytes.
    {"2f", "\xca\xf2\x49\x71\x01"s, "\b\nca f2 49 71 01 \n"},
};

// Each after the line of another format, in a record group, with nothing
// dropped and no message.
TEST_F(RecordDumpTest, WideValueWidensItsLine) {
  for (const WideCase& c : wide_cases) {
    SCOPED_TRACE(c.format);
    const char* texts[] = {"b", c.format, nullptr};
    int count = parse(texts);
    TestInput input("\x01" + c.input);
    TestOutput output;
    testing::internal::CaptureStderr();
    DumpResult result =
        dump_records(formats_, count, &input.in, &output.out, -1, &settings_);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(STATUS_OK, result.status);
    EXPECT_EQ(0, result.drop_output);
    EXPECT_EQ("  1\n" + c.want, output.text());
  }
}

// A line of the lean loop over records at hand that outgrows its buffer is
// shown wider, and the records after it as before, aligned as they were.
TEST_F(RecordDumpTest, WideValueInARunOfRecords) {
  const char* texts[] = {"f", nullptr};
  parse(texts);
  std::string one = "\x00\x00\x80\x3f"s;  // 1.0
  TestInput input(one + one + "\xca\xf2\x49\x71" + one);
  TestOutput output;
  testing::internal::CaptureStderr();
  DumpResult result = dump_records(formats_, 1, &input.in, &output.out, -1,
                                   &settings_);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(STATUS_OK, result.status);
  EXPECT_EQ("      1\n      1\n1000000015047466219876688855040\n      1\n",
            output.text());
}

TEST_F(RecordDumpTest, LineThatFitsItsBuffer) {
  const char* texts[] = {"10z:10", nullptr};
  parse(texts);
  TestInput input("abcdefghij\0"s);
  TestOutput output;
  dump_records(formats_, 1, &input.in, &output.out, -1, &settings_);
  EXPECT_EQ("\"abcdefghij\"\n", output.text());
}

TEST_F(RecordDumpTest, BufferThatCannotBeHad) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer refuses huge allocations by aborting";
#endif
  const char* texts[] = {"b", nullptr};
  parse(texts);
  formats_[0].text_size = LLONG_MAX;
  TestInput input("\x01");
  TestOutput output;
  testing::internal::CaptureStderr();
  DumpResult result = dump_records(formats_, 1, &input.in, &output.out, -1,
                                   &settings_);
  // Past the most text a dump's lines may take, the buffer is not even
  // asked for.
  EXPECT_EQ("Record line too wide: it would take the dump past 32 MiB of "
            "text.\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(STATUS_MEMORY, result.status);
  EXPECT_EQ(0, result.drop_output);
  EXPECT_EQ("", output.text());
}

// What printf prints for one integer value with the item's conversion from
// output_formats, the value passed as the conversion's length modifier says.
static std::string printf_integer(int type, int zero, int width,
                                  uint64_t value) {
  const char* conversion = output_formats[type][zero];
  char modifier = conversion[strlen(conversion) - 2];
  char text[64];
  if (conversion[strlen(conversion) - 3] == 'l') {  // "ll": 64 bits
    if (type <= T_S64) {
      snprintf(text, sizeof text, conversion, width, (long long)value);
    } else {
      snprintf(text, sizeof text, conversion, width,
               (unsigned long long)value);
    }
  } else if (type <= T_S32) {
    int shift = 32 - 8 * type_sizes[type];
    long number = (long)((int32_t)((uint32_t)value << shift) >> shift);
    if (modifier == 'l') {
      snprintf(text, sizeof text, conversion, width, number);
    } else {
      snprintf(text, sizeof text, conversion, width, (int)number);
    }
  } else if (modifier == 'l') {
    snprintf(text, sizeof text, conversion, width,
             (unsigned long)(uint32_t)value);
  } else {
    snprintf(text, sizeof text, conversion, width, (unsigned)value);
  }
  return text;
}

// Integers are formatted by the dump itself: every type, plain and with
// leading zeros, in widths below and above the value's, against printf.
// Each value is dumped once on its own and once before a string item, which
// sends the record through the value-by-value reads. The 64-bit values hold
// every power of two, and one less, and their negations.
TEST_F(RecordDumpTest, IntegersAsPrintfPrintsThem) {
  std::vector<uint64_t> values = {
      0,          1,          9,          10,         99,
      100,        0x7f,       0x80,       0xff,       0x100,
      9999,       0x7fff,     0x8000,     0xffff,     0x10000,
      0x7fffff,   0x800000,   0xffffff,   999999999,  1000000000,
      0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff, 0x12345678,
      4294967296ull,           9999999999999999999ull,
      10000000000000000000ull, 0x0123456789abcdefull,
  };
  for (int k = 0; k < 64; ++k) {
    uint64_t power = 1ull << k;
    for (uint64_t v : {power, power - 1, 0 - power, 1 - power}) {
      values.push_back(v);
    }
  }
  static const char* const letters[] = {
      "",   "-b", "-w", "-t", "-l", "-q", "b", "w",
      "t",  "l",  "q",  "B",  "W",  "T",  "L", "Q",
  };
  static_assert(sizeof letters / sizeof *letters == T_X64 + 1);
  for (int type = T_S8; type <= T_X64; ++type) {
    for (int zero = 0; zero <= 1; ++zero) {
      for (int width : {1, 2, 3, 4, 5, 7, 8, 9, type_widths[type], 12, 16, 17,
                        20, 21, 25}) {
        for (int reverse = 0; reverse <= 1; ++reverse) {
          for (int slow = 0; slow <= 1; ++slow) {
            std::string text = std::string(reverse ? "~" : "") + letters[type] +
                               ":" + (zero ? "0" : "") + std::to_string(width) +
                               (slow ? "+z" : "");
            SCOPED_TRACE(text);
            RecordFormat format = {};
            ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0));
            int size = type_sizes[type];
            std::string input, want;
            // The smaller types take only their own 32-bit edges.
            size_t value_count = size == 8 ? values.size() : 25;
            for (size_t v = 0; v < value_count; ++v) {
              uint64_t value = values[v];
              for (int i = 0; i < size; ++i) {
                int shift = 8 * (reverse ? size - 1 - i : i);
                input += (char)(value >> shift);
              }
              if (slow) input += "\0"s;
              uint64_t mask = size == 8 ? ~0ull : (1ull << 8 * size) - 1;
              std::string field =
                  printf_integer(type, zero, width, value & mask);
              want += field + (slow ? "\"\"" : "") + "\n";
            }
            TestInput input_stream(input);
            TestOutput output;
            dump_records(&format, 1, &input_stream.in, &output.out, -1,
                         &settings_);
            EXPECT_EQ(want, output.text());
          }
        }
      }
    }
  }
}

// What the dump shows for one floating value: printf's text with the item's
// conversion, and unless the item has F_ZERO or F_EXP or precision 0, its
// trailing zeros and then a point before them turned into spaces.
static std::string dumped_float(int zero, int exp, int width, int precision,
                                double value) {
  const char* conversion =
      exp ? exponent_formats[T_F64 - T_F16][zero] : output_formats[T_F64][zero];
  char text[2048];
  snprintf(text, sizeof text, conversion, width, precision, value);
  std::string field = text;
  if (precision > 0 && !zero && !exp) {
    size_t i = field.size();
    while (i > 0 && field[i - 1] == '0') field[--i] = ' ';
    if (i > 0 && field[i - 1] == '.') field[i - 1] = ' ';
  }
  return field;
}

// Floats and doubles, in both byte orders, with and without each flag, at a
// few widths and precisions, against printf and the trailing-zero rule.
// Each value is dumped from the bytes at hand, where the dump reads them
// straight from the input, and once more before a string item, which sends
// it through the value-by-value reads; that line has room for any value, so
// it takes floats and doubles of any bits.
TEST_F(RecordDumpTest, FloatsAsPrintfPrintsThem) {
  static const uint64_t notable[] = {
      0x0000000000000000ull, 0x8000000000000000ull,  // zeros
      0x3fb0000000000000ull, 0x4004000000000000ull,  // 0.0625, 2.5
      0x3ff8000000000000ull, 0xc004000000000000ull,  // 1.5, -2.5
      0x7ff0000000000000ull, 0xfff0000000000000ull,  // infinities
      0x7ff8000000000000ull, 0x0000000000000001ull,  // nan, the least
      0x40c387f5c28f5c29ull,                         // 9999.92
  };
  uint64_t seed = 4242;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11 ^ seed << 29;
  };
  for (int type : {T_F32, T_F64}) {
    int size = type == T_F32 ? 4 : 8;
    for (int reverse = 0; reverse <= 1; ++reverse) {
      for (int zero = 0; zero <= 1; ++zero) {
        for (int exp = 0; exp <= 1; ++exp) {
          for (int width : {1, 11, 14, 25}) {
            for (int precision : {0, 1, 3, 4, 9, 21}) {
              for (int slow = 0; slow <= 1; ++slow) {
                // Only the string's line has room for long values.
                if (!slow && precision > 4) continue;
                std::string text = std::string(reverse ? "2~" : "2") +
                                   (type == T_F32 ? "f:" : "d:") +
                                   (zero ? "0" : "") + std::to_string(width) +
                                   "." + std::to_string(precision) +
                                   (exp ? "e" : "") + (slow ? "+z" : ";b");
                SCOPED_TRACE(text);
                RecordFormat format = {};
                ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0));
                std::string input, want;
                for (int record = 0; record < 40; ++record) {
                  std::string line;
                  for (int v = 0; v < 2; ++v) {
                    uint64_t bits = next();
                    int pick = next() % 5 == 0;
                    double value;
                    if (pick) {
                      bits = notable[next() % (sizeof notable /
                                               sizeof *notable)];
                      memcpy(&value, &bits, 8);
                    }
                    if (type == T_F32) {
                      uint32_t b = (uint32_t)bits;
                      float f = (float)value;
                      if (pick) {
                        memcpy(&b, &f, 4);
                      } else if (!slow) {
                        // Below 2^13, to fit the line.
                        b = (b & 0x807fffff) |
                            (uint32_t)(127 - 20 + next() % 33) << 23;
                      }
                      memcpy(&f, &b, 4);
                      value = f;
                      bits = b;
                    } else if (!pick) {
                      if (!slow) {
                        bits = (bits & 0x800fffffffffffffull) |
                               (uint64_t)(1023 - 30 + next() % 43) << 52;
                      }
                      memcpy(&value, &bits, 8);
                    }
                    for (int i = 0; i < size; ++i) {
                      int shift = 8 * (reverse ? size - 1 - i : i);
                      input += (char)(bits >> shift);
                    }
                    line += dumped_float(zero, exp, width, precision, value) +
                            (slow ? "" : " ");
                  }
                  if (slow) {
                    input += "\0"s;
                    line += "\"\"";
                  } else {
                    input += "\x07"s;
                    line += "  7";
                  }
                  want += line + "\n";
                }
                TestInput input_stream(input);
                TestOutput output;
                dump_records(&format, 1, &input_stream.in, &output.out, -1,
                             &settings_);
                EXPECT_EQ(want, output.text());
                if (HasFailure()) return;
              }
            }
          }
        }
      }
    }
  }
}

// The value of a half, worked out from its fields: a reference apart from
// the codec's bit arithmetic.
static double half_value(uint32_t bits) {
  int exponent = (int)(bits >> 10 & 0x1f);
  int fraction = (int)(bits & 0x3ff);
  double magnitude = exponent == 0    ? std::ldexp(fraction, -24)
                     : exponent == 31 ? (fraction != 0 ? NAN : INFINITY)
                                      : std::ldexp(fraction + 1024,
                                                   exponent - 25);
  return (bits & 0x8000) ? -magnitude : magnitude;
}

// Every half, in both byte orders, plain, with leading zeros, with an
// exponent, with all its digits and in a width below the value's, from the
// bytes at hand and once more before a string item, against printf and the
// trailing-zero rule.
TEST_F(RecordDumpTest, EveryHalfAsPrintfPrintsIt) {
  struct Display {
    const char* text;  // after the "h"
    int zero, exp, width, precision;
  };
  static const Display displays[] = {
      {"", 0, 0, 11, 3},         {":0", 1, 0, 11, 3},
      {":e", 0, 1, 11, 3},       {":031.24", 1, 0, 31, 24},
      {":31.24", 0, 0, 31, 24},  {":1.0", 0, 0, 1, 0},
      {":14.5e", 0, 1, 14, 5},   {":0.2e", 1, 1, 11, 2},
  };
  for (const Display& d : displays) {
    for (int reverse = 0; reverse <= 1; ++reverse) {
      for (int slow = 0; slow <= 1; ++slow) {
        std::string text = std::string(reverse ? "8~h" : "8h") + d.text +
                           (slow ? ";z" : ";b");
        SCOPED_TRACE(text);
        RecordFormat format = {};
        ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0));
        std::string input, want;
        for (uint32_t bits = 0; bits < 0x10000; bits += 8) {
          std::string line;
          for (uint32_t v = bits; v < bits + 8; ++v) {
            input += (char)(reverse ? v >> 8 : v);
            input += (char)(reverse ? v : v >> 8);
            line += dumped_float(d.zero, d.exp, d.width, d.precision,
                                 half_value(v)) +
                    " ";
          }
          if (slow) {
            input += "\0"s;
            line += "\"\"";
          } else {
            input += "\x07"s;
            line += "  7";
          }
          want += line + "\n";
        }
        TestInput input_stream(input);
        TestOutput output;
        dump_records(&format, 1, &input_stream.in, &output.out, -1, &settings_);
        EXPECT_EQ(want, output.text());
        if (HasFailure()) return;
      }
    }
  }
}

// A line wider than the output's buffer is built in the format's own buffer;
// it reads the same.
TEST_F(RecordDumpTest, LineWiderThanTheOutputBuffer) {
  const char* texts[] = {"5b:60000;b", nullptr};
  parse(texts);
  settings_.show_offsets = 1;
  TestInput input("\x01\x02\x03\x04\x05\x06");
  TestOutput output;
  dump_records(formats_, 1, &input.in, &output.out, -1, &settings_);
  std::string want = "000000  ";
  for (int i = 1; i <= 5; ++i) want += sp(59999) + std::to_string(i) + " ";
  EXPECT_EQ(want + "  6\n", output.text());
}

// Items of several hex values with their default zeros and one separator
// take a loop of their own for each size and byte order: against printf.
TEST_F(RecordDumpTest, HexRunsAsPrintfPrintsThem) {
  static const char* const letters[] = {"B", "W", "T", "L"};
  unsigned seed = 777;
  for (int size = 1; size <= 4; ++size) {
    for (int reverse = 0; reverse <= 1; ++reverse) {
      for (int count : {1, 2, 7, 8, 9, 16, 23}) {
        std::string item = std::to_string(count) + (reverse ? "~" : "") +
                           letters[size - 1];
        std::string text = item + ";" + item;
        SCOPED_TRACE(text);
        RecordFormat format = {};
        ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0));
        std::string input, want;
        for (int record = 0; record < 50; ++record) {
          std::string line;
          for (int v = 0; v < 2 * count; ++v) {
            uint32_t value = 0;
            for (int i = 0; i < size; ++i) {
              seed = seed * 1103515245u + 12345u;
              unsigned char b = (unsigned char)(seed >> 16);
              input += (char)b;
              int shift = 8 * (reverse ? size - 1 - i : i);
              value |= (uint32_t)b << shift;
            }
            char field[16];
            snprintf(field, sizeof field, "%0*x ", 2 * size, value);
            line += field;
          }
          line.pop_back();  // the dump drops trailing separators
          want += line + "\n";
        }
        TestInput input_stream(input);
        TestOutput output;
        dump_records(&format, 1, &input_stream.in, &output.out, -1, &settings_);
        EXPECT_EQ(want, output.text());
      }
    }
  }
}

// Items of 16-bit decimals take a loop of their own, with fixed stores that
// may reach past a short field: every value in one layout, and a spread of
// values in others, plain and with leading zeros, in both byte orders, with
// none, one or two separators, last on the line or before another item,
// against printf.
TEST_F(RecordDumpTest, WordsAsPrintfPrintsThem) {
  std::vector<uint32_t> spread;
  for (uint32_t v = 0; v < 0x10000; v += 61) spread.push_back(v);
  for (uint32_t v : {1u, 9u, 10u, 11u, 99u, 100u, 999u, 1000u, 9999u, 10000u,
                     32767u, 32768u, 32769u, 65535u, 65526u, 55536u}) {
    spread.push_back(v);
  }
  std::vector<uint32_t> every;
  for (uint32_t v = 0; v < 0x10000; ++v) every.push_back(v);

  for (int type : {T_S16, T_U16}) {
    for (int zero = 0; zero <= 1; ++zero) {
      for (int width : {1, 4, 5, 6, 7, 8, 9, 11, 16}) {
        for (int reverse = 0; reverse <= 1; ++reverse) {
          for (const char* separators : {"+", ";", ";;"}) {
            for (int last = 0; last <= 1; ++last) {
              int all = width == type_widths[type] && !reverse && !last &&
                        separators[0] == ';' && separators[1] == '\0';
              const std::vector<uint32_t>& values = all ? every : spread;
              std::string text = std::string("3") + (reverse ? "~" : "") +
                                 (type == T_S16 ? "-w:" : "w:") +
                                 (zero ? "0" : "") + std::to_string(width) +
                                 separators + (last ? "" : "b");
              SCOPED_TRACE(text);
              RecordFormat format = {};
              ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0));
              int gap = separators[0] == '+' ? 0 : (int)strlen(separators);
              std::string input, want;
              for (size_t at = 0; at + 3 <= values.size(); at += 3) {
                std::string line;
                for (size_t v = at; v < at + 3; ++v) {
                  uint32_t value = values[v];
                  input += (char)(reverse ? value >> 8 : value);
                  input += (char)(reverse ? value : value >> 8);
                  line += printf_integer(type, zero, width, value) +
                          std::string(gap, ' ');
                }
                if (last) {
                  while (!line.empty() && line.back() == ' ') line.pop_back();
                } else {
                  input += "\x07"s;
                  line += "  7";
                }
                want += line + "\n";
              }
              TestInput input_stream(input);
              TestOutput output;
              dump_records(&format, 1, &input_stream.in, &output.out, -1,
                           &settings_);
              EXPECT_EQ(want, output.text());
              if (HasFailure()) return;
            }
          }
        }
      }
    }
  }
}

// Formats of a fixed record size, for the records that straddle the end of
// what the input holds. The last is larger than the buffer such a record is
// read into, so its records go value by value.
struct SplitCase {
  const char* format;
  size_t record_bytes;
};

static const SplitCase split_cases[] = {
    {"3b;w", 5},       {"~W;-l;3i", 9},     {"d:.4e;c", 9},
    {"G:.3e;B", 13},   {"2h:.2e;~q", 12},   {"7t", 21},
    {"1500W", 3000},   {"2100-w", 4200},
    {"l", 4},          {"8W", 16},
};

// Bytes that look random, the same in every run.
static std::string scrambled_bytes(size_t n) {
  std::string bytes(n, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = (char)(state >> 23);
  }
  return bytes;
}

// Where two long texts part, for a failure message: the first line that
// differs, in each. (A full diff of texts this long would take too long.)
static std::string first_difference(const std::string& a,
                                    const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  size_t line_start = a.rfind('\n', at);
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  return "at byte " + std::to_string(at) + ":\n  " +
         testing::PrintToString(a.substr(line_start, at - line_start + 40)) +
         "\nvs\n  " +
         testing::PrintToString(b.substr(line_start, at - line_start + 40));
}

// Dumps the n bytes at `bytes` alone, from memory: a whole record is shown
// where it stands, and a short one as a cut record.
static void dump_alone(const RecordFormat* format, const char* bytes,
                       size_t n, OutStream* out, const Settings* settings) {
  InStream in;
  in_open_memory(&in, bytes, n);
  dump_records(format, 1, &in, out, -1, settings);
}

// Dumps input + tail (a record cut short, shown alone after the whole ones
// when there are no offsets, with `tail` empty otherwise) with `offsets`,
// and expects the text `want` of the whole records followed by the tail's.
static void expect_records_with_tail(const RecordFormat* format,
                                     const std::string& input,
                                     const std::string& tail, int offsets,
                                     std::string want, Settings* settings) {
  if (!offsets) {
    TestOutput alone;
    settings->show_offsets = 0;
    dump_alone(format, tail.data(), tail.size(), &alone.out, settings);
    want += alone.text();
  }
  settings->show_offsets = offsets;
  TestInput input_stream(input + tail);
  TestOutput output;
  dump_records(format, 1, &input_stream.in, &output.out, -1, settings);
  std::string got = output.text();
  EXPECT_TRUE(want == got) << first_difference(want, got);
  settings->show_offsets = 0;
}

// The eight digits of a value below 10^8 come from multiplies in the lanes
// of a word: a spread of values and the edges of each digit, against
// printf's "%08u".
TEST(EightDigits, AsPrintfPrintsThem) {
  if (std::endian::native != std::endian::little) {
    GTEST_SKIP() << "the word is laid out for a little-endian store";
  }
  std::vector<uint32_t> values;
  for (uint32_t v = 0; v < 100000000; v += 89) values.push_back(v);
  for (uint32_t power = 1; power <= 10000000; power *= 10) {
    for (uint32_t d = 1; d <= 9; ++d) {
      values.push_back(d * power - 1);
      values.push_back(d * power);
    }
  }
  values.push_back(99999999);
  for (uint32_t v : values) {
    char want[16];
    snprintf(want, sizeof want, "%08u", v);
    uint64_t word = eight_digits(v);
    char got[8];
    memcpy(got, &word, 8);
    ASSERT_EQ(std::string(want), std::string(got, 8)) << v;
  }
}

#ifdef QJ_SSE2
// Sixteen digits from the lanes of a vector: every group of four digits in
// each of the four places, and a spread of pairs of values, against
// printf's "%08u%08u".
TEST(SixteenDigits, AsPrintfPrintsThem) {
  auto check = [](uint32_t high, uint32_t low) {
    char want[24];
    snprintf(want, sizeof want, "%08u%08u", high, low);
    char got[16];
    _mm_storeu_si128((__m128i*)got, sixteen_digits(high, low));
    return std::string(want, 16) == std::string(got, 16);
  };
  for (uint32_t g = 0; g < 10000; ++g) {
    for (uint32_t v : {g, g * 10000, g * 10000 + 9999, 99990000 + g}) {
      ASSERT_TRUE(check(v, 12345678)) << v;
      ASSERT_TRUE(check(87654321, v)) << v;
    }
  }
  for (uint32_t v = 0; v < 100000000; v += 97) {
    ASSERT_TRUE(check(v, 99999999 - v)) << v;
  }
}
#endif

// Formats of integers alone go through a loop of their own that writes each
// line without bound checks and drops the last item's separators instead of
// scanning for trailing blanks, with loops of their own again for one
// 32-bit decimal a line and for lines of 16-bit hex values. Fixed formats
// for each of those, and random ones (every integer type, counts, widths
// around ten digits, leading zeros, byte orders, spaces and tabs), over
// values of every digit count, with offsets and without, against printf
// field by field; without offsets a cut record ends the input, shown as
// its bytes dumped alone.
TEST_F(RecordDumpTest, IntegerRecordsAsPrintfPrintsThem) {
  static const char* const letters[] = {
      "",   "-b", "-w", "-t", "-l", "-q", "b", "w",
      "t",  "l",  "q",  "B",  "W",  "T",  "L", "Q",
  };
  static_assert(sizeof letters / sizeof *letters == T_X64 + 1);
  // Separator texts and what they put after each value: a run of them is
  // all tabs when it starts with ",".
  static const char* const separator_texts[][2] = {
      {"+", ""},    {";", " "},       {";;", "  "},
      {",", "\t"}, {",;", "\t\t"}, {";;;;", "    "},
  };
  struct Item {
    int type, count, zero, width, reverse;
    int separators;  // a row of separator_texts
  };
  static const std::vector<std::vector<Item>> fixed = {
      {{T_U32, 1, 0, 10, 0, 1}},  {{T_S32, 1, 0, 11, 0, 1}},
      {{T_U32, 1, 1, 10, 1, 2}},  {{T_S32, 1, 1, 16, 0, 3}},
      {{T_U32, 1, 0, 9, 0, 1}},   {{T_S32, 1, 0, 10, 1, 0}},
      {{T_U32, 1, 0, 17, 0, 5}},  {{T_X16, 8, 1, 4, 0, 1}},
      {{T_X16, 16, 1, 4, 1, 3}},  {{T_X16, 8, 1, 4, 0, 1}, {T_U8, 1, 0, 3, 0, 1}},
      {{T_U32, 8, 0, 10, 0, 1}},  {{T_S16, 4, 0, 6, 0, 1}, {T_S32, 2, 0, 12, 0, 1}},
      // 64-bit decimals in fields of their own width ("-r8q"), wider ones
      // padded by stores and by memset, and narrower ones.
      {{T_U64, 8, 0, 20, 0, 1}},  {{T_S64, 4, 0, 20, 1, 1}},
      {{T_S64, 3, 1, 21, 0, 2}},  {{T_U64, 2, 1, 36, 0, 3}},
      {{T_S64, 2, 0, 37, 1, 1}},  {{T_U64, 3, 0, 17, 0, 0}},
      {{T_S64, 3, 1, 5, 0, 1}},   {{T_S16, 4, 1, 6, 1, 0}, {T_U64, 1, 0, 20, 0, 5}},
  };
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<Item> items;
    if (round < (int)fixed.size()) {
      items = fixed[round];
    } else {
      int item_count = 1 + (int)(next() % 4);
      for (int i = 0; i < item_count; ++i) {
        static const int widths[] = {1,  3,  5,  8,  9,  10, 11,
                                     12, 16, 17, 20, 21, 36, 37};
        int type = T_S8 + (int)(next() % (T_X64 - T_S8 + 1));
        int count = next() % 3 == 0 ? 1 : 1 + (int)(next() % 9);
        items.push_back({type, count, (int)(next() % 2),
                         widths[next() % (sizeof widths / sizeof *widths)],
                         (int)(next() % 2), (int)(next() % 6)});
      }
    }
    std::string text;
    size_t record_bytes = 0;
    for (const Item& item : items) {
      text += std::to_string(item.count) + (item.reverse ? "~" : "") +
              letters[item.type] + ":" + (item.zero ? "0" : "") +
              std::to_string(item.width);
      text += separator_texts[item.separators][0];
      record_bytes += (size_t)type_sizes[item.type] * item.count;
    }
    RecordFormat format = {};
    ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0)) << text;

    for (int offsets = 0; offsets <= 1; ++offsets) {
      SCOPED_TRACE(text + (offsets ? " with offsets" : ""));
      std::string input, want;
      for (int record = 0; record < 40; ++record) {
        char offset[32];
        snprintf(offset, sizeof offset, "%06llx  ",
                 (unsigned long long)input.size());
        std::string line;
        for (size_t i = 0; i < items.size(); ++i) {
          const Item& item = items[i];
          int size = type_sizes[item.type];
          for (int v = 0; v < item.count; ++v) {
            // Magnitudes of every digit count, and their negations.
            uint64_t value = next() >> (next() % 64);
            if (next() % 2) value = 0 - value;
            if (size < 8) value &= (1ull << 8 * size) - 1;
            for (int b = 0; b < size; ++b) {
              int shift = 8 * (item.reverse ? size - 1 - b : b);
              input += (char)(value >> shift);
            }
            line += printf_integer(item.type, item.zero, item.width, value);
            line += separator_texts[item.separators][1];
          }
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
          line.pop_back();
        want += (offsets ? std::string(offset) : "") + line + "\n";
      }
      std::string tail;
      if (!offsets) {
        for (size_t b = 0; b < (size_t)(next() % record_bytes); ++b)
          tail += (char)next();
      }
      expect_records_with_tail(&format, input, tail, offsets, want,
                               &settings_);
      if (HasFailure()) return;
    }
  }
}

// A file of 1 MB and a bit is mapped and handed out in pieces, so records
// straddle the pieces' ends, and the input ends inside the last record.
// Each line must read as the same record dumped alone, whole; the cut
// record as its bytes alone.
TEST_F(RecordDumpTest, RecordsAcrossTheEndOfWhatTheInputHolds) {
  const std::string bytes = scrambled_bytes((1 << 20) + 7);
  for (const SplitCase& c : split_cases) {
    SCOPED_TRACE(c.format);
    const char* texts[] = {c.format, nullptr};
    ASSERT_EQ(1, parse(texts));
    ASSERT_NE(0u, bytes.size() % c.record_bytes);

    TestOutput alone;
    size_t at = 0;
    for (; at + c.record_bytes <= bytes.size(); at += c.record_bytes)
      dump_alone(formats_, bytes.data() + at, c.record_bytes, &alone.out,
                 &settings_);
    dump_alone(formats_, bytes.data() + at, bytes.size() - at, &alone.out,
               &settings_);
    std::string want = alone.text();

    TestInput input(bytes);
    TestOutput output;
    dump_records(formats_, 1, &input.in, &output.out, -1, &settings_);
    std::string got = output.text();
    EXPECT_TRUE(want == got) << first_difference(want, got);
    EXPECT_EQ(1, input.in.eof);
  }
}

// The same input through a pipe, which is read into the stream's buffer a
// block at a time as the pipe gives it, reads as from the file: every line
// and the cut record at the end, with its offsets.
TEST(RecordDumpInput, PipeReadsAsTheFile) {
  const std::string bytes = scrambled_bytes((1 << 20) + 7);
  for (const SplitCase& c : split_cases) {
    SCOPED_TRACE(c.format);
    CliRun run;
    run.args = {std::string("-r") + c.format, "-o"};
    run.input = bytes;
    CliResult from_file = run_qj(run);
    run.stdin_kind = STREAM_PIPE;
    CliResult from_pipe = run_qj(run);
    EXPECT_EQ(0, from_file.status);
    EXPECT_EQ(from_file.status, from_pipe.status);
    EXPECT_EQ(from_file.err, from_pipe.err);
    EXPECT_TRUE(from_file.out == from_pipe.out)
        << first_difference(from_file.out, from_pipe.out);
    EXPECT_NE(std::string::npos, from_file.out.find('\b'));
  }
}

// Records of every kind of value item at hand go through the planned loop,
// which writes the lines one after the other and cuts each one's trailing
// blanks where its last value's text ends. Random formats of integers,
// halves, floats, doubles, extended and six-byte reals, characters and
// ignored bytes (counts, byte orders, widths, precisions, exponents,
// leading zeros, spaces and tabs), with offsets and without, against the
// values one by one as show_value_text gives them; without offsets a cut
// record ends the input, shown as its bytes dumped alone.
TEST_F(RecordDumpTest, MixedRecordsAsTheValuesShowThem) {
  static const char* const letters[] = {
      "b", "-b", "w", "-w", "t", "-t", "l", "-l", "q", "-q", "B", "W",
      "T", "L",  "Q", "f",  "f", "d",  "d", "h",  "D", "r",  "c", "i",
  };
  static const char* const separators[] = {"+", ";", ";;", ",", ",;"};
  uint64_t seed = 0x2545f4914f6cdd1dull;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int item_count = 1 + (int)(next() % 5);
    for (int i = 0; i < item_count; ++i) {
      text += std::to_string(1 + next() % 4);
      if (next() % 3 == 0) text += "~";
      text += letters[next() % (sizeof letters / sizeof *letters)];
      switch (next() % 7) {
        case 0: break;
        case 1: text += ":" + std::to_string(1 + next() % 24); break;
        case 2: text += ":0" + std::to_string(1 + next() % 24); break;
        case 3: text += ":." + std::to_string(next() % 10); break;
        case 4:
          text += ":" + std::to_string(1 + next() % 24) + "." +
                  std::to_string(next() % 10);
          break;
        case 5: text += ":." + std::to_string(next() % 10) + "e"; break;
        default: text += ":0" + std::to_string(1 + next() % 16) + ".3"; break;
      }
      text += separators[next() % (sizeof separators / sizeof *separators)];
    }
    RecordFormat format = {};
    ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0)) << text;
    // Room for any of these lines: an exponent can outgrow the widths.
    format.text_size = 4096;

    // Values whose text stays short: floating values from a modest range
    // (and the odd zero, infinity and NaN), integers and the rest of any
    // bytes.
    auto value_bytes = [&next](const FormatItem& item, std::string* input) {
      int size = item_value_size(item);
      unsigned char bytes[16] = {};
      double pick = (double)(int64_t)(next() % 2000001 - 1000000) /
                    (double)powers_of_ten[next() % 6];
      switch (next() % 16) {
        case 0: pick = 0.0; break;
        case 1: pick = -0.0; break;
        case 2: pick = INFINITY; break;
        case 3: pick = NAN; break;
        default: break;
      }
      if (item.type == T_F32) {
        float f = (float)pick;
        memcpy(bytes, &f, 4);
      } else if (item.type == T_F64) {
        memcpy(bytes, &pick, 8);
      } else if (item.type == T_F80) {
        long double x = pick;
        memcpy(bytes, &x, 10);
      } else {
        for (int b = 0; b < size; ++b) bytes[b] = (unsigned char)next();
        // A six-byte real below 2^20.
        if (item.type == T_REAL48) bytes[0] = (unsigned char)(next() % 150);
      }
      // The bytes of a value stored most significant first.
      int reverse = (item.flags & F_REVERSE) != 0;
      for (int b = 0; b < size; ++b) *input += (char)bytes[reverse ? size - 1 - b : b];
      return std::string(*input, input->size() - size);
    };

    for (int offsets = 0; offsets <= 1; ++offsets) {
      SCOPED_TRACE(text + (offsets ? " with offsets" : ""));
      std::string input, want;
      for (int record = 0; record < 40; ++record) {
        char offset[32];
        snprintf(offset, sizeof offset, "%06llx  ",
                 (unsigned long long)input.size());
        std::string line;
        for (int i = 0; i < format.item_count; ++i) {
          const FormatItem& item = format.items[i];
          for (int v = 0; v < item.count; ++v) {
            std::string bytes = value_bytes(item, &input);
            if (item.type == T_IGNORE) {
              if (v == item.count - 1) line += std::string(item.width, ' ');
            } else {
              char shown[4096];
              int64_t n = show_value_text(
                  &item, (const unsigned char*)bytes.data(),
                  (int64_t)bytes.size(), shown, sizeof shown);
              ASSERT_GE(n, 0);
              ASSERT_LT(n, (int64_t)sizeof shown);
              line += std::string(shown, (size_t)n);
            }
            line += std::string((size_t)item.separators,
                                (item.flags & F_TAB) ? '\t' : ' ');
          }
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
          line.pop_back();
        want += (offsets ? std::string(offset) : "") + line + "\n";
      }
      size_t record_bytes = input.size() / 40;
      std::string tail;
      if (!offsets) {
        // The first bytes of one more record, of modest values too.
        for (int i = 0; i < format.item_count; ++i) {
          for (int v = 0; v < format.items[i].count; ++v)
            value_bytes(format.items[i], &tail);
        }
        tail.resize((size_t)(next() % record_bytes));
      }
      expect_records_with_tail(&format, input, tail, offsets, want,
                               &settings_);
      if (HasFailure()) return;
    }
  }
}
