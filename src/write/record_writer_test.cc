// record_writer_test.cc - tests of write_records: values, ranges, strings,
// the cut-record marker, the clean end and the error line.
#include "write/record_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exit_status.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "test_util.h"

namespace {

// Bytes written as hexadecimal pairs separated by spaces ("03 61 62").
std::string hex(const char* pairs) {
  std::string bytes;
  unsigned value;
  int used;
  while (sscanf(pairs, " %2x%n", &value, &used) == 1) {
    bytes += (char)value;
    pairs += used;
  }
  return bytes;
}

enum { MAX_TEST_FORMATS = 3 };

class RecordWriterTest : public SettingsTest {
 protected:
  // Parses the formats (up to the first null) into formats_.
  void parse(const char* const* texts) {
    format_count_ = 0;
    for (int i = 0; i < MAX_TEST_FORMATS && texts[i] != nullptr; ++i) {
      ASSERT_EQ(1, parse_record_format(&formats_[format_count_], texts[i], 0))
          << texts[i];
      ++format_count_;
    }
  }

  int write(TestInput* input, TestOutput* output) {
    out_seek(&output->out, 0, SEEK_SET);
    return write_records(formats_, format_count_, &input->in, &output->out,
                         &settings_);
  }

  RecordFormat formats_[MAX_TEST_FORMATS] = {};
  int format_count_ = 0;
};

struct WriteCase {
  const char* formats[MAX_TEST_FORMATS];
  std::string text;
  std::string initial;  // what the output held before
  std::string want;     // everything the output holds after
};

const std::string long_string = "\"" + std::string(300, 'a') + "\"";

const WriteCase write_cases[] = {
    // Integers and their ranges.
    {{"b"}, "0\n255\n", "", hex("00 ff")},
    {{"-b"}, "-128 127\n", "", hex("80 7f")},
    {{"-t"}, "-8388608 8388607\n", "", hex("00 00 80 ff ff 7f")},
    {{"t"}, "16777215\n", "", hex("ff ff ff")},
    {{"-l"}, "-1 2147483647 -2147483648\n", "",
     hex("ff ff ff ff ff ff ff 7f 00 00 00 80")},
    {{"l"}, "4294967295 0 -1\n", "",
     hex("ff ff ff ff 00 00 00 00 ff ff ff ff")},
    {{"l:11"}, "-4294967295\n", "", hex("01 00 00 00")},
    {{"L"}, "ffffffff -1\n", "", hex("ff ff ff ff ff ff ff ff")},
    {{"~L"}, "12345678\n", "", hex("12 34 56 78")},
    {{"w"}, "65535\n", "", hex("ff ff")},
    // 64-bit integers: the whole range, a minus sign on an unsigned one
    // negating modulo 2^64, both byte orders.
    {{"q"}, "0 18446744073709551615\n", "",
     hex("00 00 00 00 00 00 00 00 ff ff ff ff ff ff ff ff")},
    {{"q:21"}, "-1 -18446744073709551615\n", "",
     hex("ff ff ff ff ff ff ff ff 01 00 00 00 00 00 00 00")},
    {{"-q"}, "-9223372036854775808 9223372036854775807\n", "",
     hex("00 00 00 00 00 00 00 80 ff ff ff ff ff ff ff 7f")},
    {{"~-q"}, "-2\n", "", hex("ff ff ff ff ff ff ff fe")},
    {{"~q"}, "4294967296\n", "", hex("00 00 00 01 00 00 00 00")},
    {{"Q"}, "0123456789abcdef -1\n", "",
     hex("ef cd ab 89 67 45 23 01 ff ff ff ff ff ff ff ff")},
    {{"~Q"}, "0x10\n", "", hex("00 00 00 00 00 00 00 10")},
    // The width cuts a value: "Q:8" takes eight digits at a time.
    {{"2Q:8"}, "0123456789abcdef\n", "",
     hex("67 45 23 01 00 00 00 00 ef cd ab 89 00 00 00 00")},
    {{"q:25"}, "0000018446744073709551615\n", "",
     hex("ff ff ff ff ff ff ff ff")},
    // A "0x" or "0X" before the digits of a hexadecimal value does not count
    // toward its width; alone, or before no digit, it is the zero that the
    // scan makes of it.
    {{"L"}, "0x11223344\n", "", hex("44 33 22 11")},
    {{"L"}, "0X11223344 0xffffffff 0x1\n", "",
     hex("44 33 22 11 ff ff ff ff 01 00 00 00")},
    {{"4B"}, "0x0a 0X1b 2c 0x3d\n", "", hex("0a 1b 2c 3d")},
    {{"W"}, "  0x1a2b\n", "", hex("2b 1a")},
    {{"~W"}, "0x1a2b\n", "", hex("1a 2b")},
    {{"Q"}, "0x0123456789abcdef\n", "", hex("ef cd ab 89 67 45 23 01")},
    {{"T"}, "0xabcdef\n", "", hex("ef cd ab")},
    {{"b;B"}, "7 0x10\n", "", hex("07 10")},
    {{"2B"}, "7 0x", "", hex("07 00")},
    {{"B"}, "0x1", "", hex("01")},
    // Half floats: rounded to nearest, ties to even.
    {{"h"}, "1 -2 65504 65519.99\n", "", hex("00 3c 00 c0 ff 7b ff 7b")},
    {{"~h"}, "0.1\n", "", hex("2e 66")},
    {{"h"}, "1.00048828125 1.00146484375\n", "", hex("00 3c 02 3c")},
    {{"h"}, "5.9604644775390625e-08 2.98023223876953125e-08 -1e-30\n", "",
     hex("01 00 00 00 00 80")},
    {{"h"}, "inf -inf nan -nan\n", "", hex("00 7c 00 fc 00 7e 00 fe")},
    // The width cuts a value: the rest is the next value.
    {{"4B"}, "0a1b2c3d\n", "", hex("0a 1b 2c 3d")},
    {{"b"}, "1234\n", "", hex("7b 04")},
    {{"~W"}, "1a2b\n", "", hex("1a 2b")},
    {{"W"}, "1a2b\n", "", hex("2b 1a")},
    // Floating values.
    {{"f"}, "1.5\n", "", hex("00 00 c0 3f")},
    {{"r"}, "1 0\n", "", hex("81 00 00 00 00 00 00 00 00 00 00 00")},
    {{"~r"}, "-1\n", "", hex("80 00 00 00 00 81")},
    {{"d"}, "1\n", "", hex("00 00 00 00 00 00 f0 3f")},
    {{"D"}, "1\n", "", hex("00 00 00 00 00 00 00 80 ff 3f")},
    {{"G"}, "1\n", "", hex("00 00 00 00 00 00 00 80 ff 3f 00 00")},
    {{"~G"}, "1\n", "", hex("3f ff 80 00 00 00 00 00 00 00 00 00")},
    // Characters: white space before each is skipped.
    {{"c"}, "A\n", "", hex("41")},
    {{"uc"}, "A\n", "", hex("41 00")},
    {{"u~c"}, "A\n", "", hex("00 41")},
    {{"3c"}, "A B\tC\n", "", hex("41 42 43")},
    // Strings.
    {{"z"}, "\"abc\"\n", "", hex("61 62 63 00")},
    {{"z"}, "\"\"\n", "", hex("00")},
    {{"5z"}, "\"abc\"\n", "", hex("61 62 63 00 00 00")},
    {{"3z"}, "\"abc\"\n", "", hex("61 62 63 00")},
    {{"uz"}, "\"a\"\n", "", hex("61 00 00 00")},
    {{"p"}, "\"abc\"\n", "", hex("03 61 62 63")},
    {{"p"}, "\"\"\n", "", hex("00")},
    {{"5p"}, "\"abc\"\n", "", hex("03 61 62 63 00 00")},
    {{"~s"}, "\"ab\"\n", "", hex("00 02 61 62")},
    {{"us"}, "\"ab\"\n", "", hex("02 00 61 00 62 00")},
    {{"~uS"}, "\"a\"\n", "", hex("00 00 00 01 00 61")},
    {{"s"}, long_string + "\n", "", hex("2c 01") + std::string(300, 'a')},
    // A zero byte inside the text is an ordinary character.
    {{"p"}, std::string("\"a\0b\"\n", 6), "", hex("03 61 00 62")},
    {{"b;z;b"}, "1 \"x y\" 2\n", "", hex("01 78 20 79 00 02")},
    // T_IGNORE moves over bytes without writing them.
    {{"2ib"}, "7\n", "", hex("00 00 07")},
    {{"2ib"}, "7\n", "wxyz", "wx\x07z"},
    {{"b;2i;b"}, "1 2\n", "abcdef", "\x01" "bc\x02" "ef"},
    // Clean ends: with and without a final line end, after leading ignores.
    {{"2b"}, "1 2", "", hex("01 02")},
    {{"2b"}, "1 2\n\n  \n", "", hex("01 02")},
    {{"b*2"}, "1\n2\n3\n4\n", "", hex("01 02 03 04")},
    // The dump of an input that ends between two repetitions stops there.
    {{"b*2"}, "1\n2\n3\n", "", hex("01 02 03")},
    {{"i;b"}, "5\n6\n", "", hex("00 05 00 06")},
    {{"b", "c"}, "1\nA\n\n2\nB\n", "", hex("01 41 02 42")},
    {{"b"}, "", "", ""},
    // Formats that read no text end the writing.
    {{"2i"}, "1 2 3\n", "", ""},
    {{"*3"}, "1 2 3\n", "", ""},
    {{"b", "2i"}, "1\n2\n", "", hex("01 00 00 02")},
    // All the passes of such a format move the output at once.
    {{"2i*3", "b"}, "5\n", "", hex("00 00 00 00 00 00 05")},
    {{"i*2147483647"}, "", "", ""},
    // The cut-record marker, whatever the first item.
    {{"2b"}, "1 2\n\b\n03\n", "", hex("01 02 03")},
    {{"b"}, "\b\n0a 0b\n", "", hex("0a 0b")},
    {{"c;b"}, "\b\n41 42\n", "", hex("41 42")},
    {{"z"}, "\b\n61 62\n", "", hex("61 62")},
    {{"S"}, "\"a\"\n\b\n02 00\n", "", hex("01 00 00 00 61 02 00")},
    // After leading ignores the hex bytes start at the record's first byte.
    {{"i;b"}, "\b\n0a 0b\n", "", hex("0a 0b")},
    {{"2i;b"}, "5\n\b\n0a 0b 0c\n", "", hex("00 00 05 0a 0b 0c")},
    {{"2i;b"}, "\b\n0a\n", "wxyz", "\x0axyz"},
    // A marker later in a record does not move back.
    {{"b;i;c"}, "1 \b\n0a\n", "", hex("01 00 0a")},
    // The closing line after a mismatched record, and the next record.
    {{"4p"}, "\b\n05 41\n\b\b\n\"ab\"\n", "",
     hex("05 41 02 61 62 00 00")},
    {{"4p"}, "\b\r\n05 41\r\n\b\b\r\n\"ab\"\r\n", "",
     hex("05 41 02 61 62 00 00")},
    {{"b", "2z"}, "1\n\b\n05\n\b\b\n\n2\n\"a\"\n", "",
     hex("01 05 02 61 00 00")},
    {{"b"}, "\b\n01 02\n\b\b7\n", "", hex("01 02 07")},
    // A single backspace is the next record's own marker.
    {{"b"}, "\b\n01 02\n\b\n03 04\n", "", hex("01 02 03 04")},
    {{"b"}, "\b\n01\n\b", "", hex("01")},
};

TEST_F(RecordWriterTest, WritesTheBytesOfTheText) {
  for (const WriteCase& c : write_cases) {
    SCOPED_TRACE(std::string(c.formats[0]) + " on \"" + c.text + "\"");
    parse(c.formats);
    TestInput input(c.text);
    TestOutput output(c.initial);
    testing::internal::CaptureStderr();
    write(&input, &output);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.want, output.text());
  }
}

// The bytes of a cut record are written at the record's place even in an
// existing file: only the bytes that the hex dump holds change.
TEST_F(RecordWriterTest, CutRecordKeepsTheBytesAfterIt) {
  const char* formats[MAX_TEST_FORMATS] = {"2b;2i"};
  parse(formats);
  TestInput input("1 2\n\b\n0a\n");
  TestOutput output("abcdefgh");
  write(&input, &output);
  EXPECT_EQ("\x01\x02" "cd\x0a" "fgh", output.text());
}

TEST_F(RecordWriterTest, CountsLinesFromThreeInFormattedMode) {
  const char* formats[MAX_TEST_FORMATS] = {"b"};
  parse(formats);
  // Records on lines 3 and 4 after a header, 1 and 2 without; the error is
  // on the line after them. Each run counts afresh.
  const struct {
    int formatted;
    const char* error;
  } cases[] = {
      {1, "Error at item 1 (line 5?): expecting decimal byte (unsigned).\n"},
      {0, "Error at item 1 (line 3?): expecting decimal byte (unsigned).\n"},
      {1, "Error at item 1 (line 5?): expecting decimal byte (unsigned).\n"},
  };
  for (const auto& c : cases) {
    settings_.formatted_mode = c.formatted;
    TestInput input("1\n2\nx\n");
    WriteTarget check = {SINK_CHECK, nullptr, nullptr, 0, nullptr, {}, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(STATUS_RECORD_TEXT,
              write_records_to(formats_, format_count_, &input.in, &check,
                               &settings_));
    EXPECT_EQ(c.error, testing::internal::GetCapturedStderr());
  }
}

struct ErrorCase {
  const char* formats[MAX_TEST_FORMATS];
  std::string text;
  int formatted;      // formatted_mode
  std::string error;  // exact stderr
  std::string want;   // the output after the error
};

const ErrorCase error_cases[] = {
    {{"b"}, "0\n256\n", 0,
     "Error at item 1 (line 2?): expecting decimal byte (unsigned).\n",
     hex("00")},
    {{"b"}, "-1\n", 0,
     "Error at item 1 (line 1?): expecting decimal byte (unsigned).\n", ""},
    {{"B"}, "-1\n", 0,
     "Error at item 1 (line 1?): expecting hexadecimal byte.\n", ""},
    // A decimal item takes no "0x": the zero, then the x is no value.
    {{"b"}, "0x11\n", 0,
     "Error at item 1 (line 2?): expecting decimal byte (unsigned).\n",
     hex("00")},
    {{"L"}, "0xg\n", 0,
     "Error at item 1 (line 2?): expecting hexadecimal long.\n",
     hex("00 00 00 00")},
    {{"-b"}, "128\n", 0,
     "Error at item 1 (line 1?): expecting decimal byte (signed).\n", ""},
    {{"-b"}, "-129\n", 0,
     "Error at item 1 (line 1?): expecting decimal byte (signed).\n", ""},
    {{"-t"}, "8388608\n", 0,
     "Error at item 1 (line 1?): expecting decimal triplet (signed).\n", ""},
    {{"t"}, "16777216\n", 0,
     "Error at item 1 (line 1?): expecting decimal triplet (unsigned).\n", ""},
    // The four-byte types take what 32 bits hold, and no more.
    {{"-l"}, "2147483648\n", 0,
     "Error at item 1 (line 1?): expecting decimal long (signed).\n", ""},
    {{"-l:11"}, "-2147483649\n", 0,
     "Error at item 1 (line 1?): expecting decimal long (signed).\n", ""},
    {{"-l:30"}, "99999999999999999999999\n", 0,
     "Error at item 1 (line 1?): expecting decimal long (signed).\n", ""},
    {{"l"}, "4294967296\n", 0,
     "Error at item 1 (line 1?): expecting decimal long (unsigned).\n", ""},
    {{"l:11"}, "-4294967296\n", 0,
     "Error at item 1 (line 1?): expecting decimal long (unsigned).\n", ""},
    {{"L:9"}, "100000000\n", 0,
     "Error at item 1 (line 1?): expecting hexadecimal long.\n", ""},
    {{"w:12"}, "4294967296\n", 0,
     "Error at item 1 (line 1?): expecting decimal word (unsigned).\n", ""},
    // The 64-bit types take what 64 bits hold, and no more.
    {{"q"}, "18446744073709551616\n", 0,
     "Error at item 1 (line 1?): expecting decimal quad (unsigned).\n", ""},
    {{"q:21"}, "-18446744073709551616\n", 0,
     "Error at item 1 (line 1?): expecting decimal quad (unsigned).\n", ""},
    {{"-q"}, "9223372036854775808\n", 0,
     "Error at item 1 (line 1?): expecting decimal quad (signed).\n", ""},
    {{"-q"}, "-9223372036854775809\n", 0,
     "Error at item 1 (line 1?): expecting decimal quad (signed).\n", ""},
    {{"Q:17"}, "10000000000000000\n", 0,
     "Error at item 1 (line 1?): expecting hexadecimal quad.\n", ""},
    {{"q"}, "x\n", 0,
     "Error at item 1 (line 1?): expecting decimal quad (unsigned).\n", ""},
    {{"2q"}, "1 z\n", 0,
     "Error at item 1 (number 2) (line 1?): expecting decimal quad "
     "(unsigned).\n",
     hex("01 00 00 00 00 00 00 00")},
    // A half float beyond 65504 once rounded, or no number at all.
    {{"h"}, "1 65520\n", 0,
     "Error at item 1 (line 2?): expecting half float.\n", hex("00 3c")},
    {{"h"}, "-1e300\n", 0,
     "Error at item 1 (line 1?): expecting half float.\n", ""},
    {{"h"}, "x\n", 0,
     "Error at item 1 (line 1?): expecting half float.\n", ""},
    // Text that is no value of the type.
    {{"b"}, "x\n", 0,
     "Error at item 1 (line 1?): expecting decimal byte (unsigned).\n", ""},
    {{"f"}, "1.5 x\n", 0, "Error at item 1 (line 2?): expecting float.\n",
     hex("00 00 c0 3f")},
    {{"r"}, "1e39\n", 0, "Error at item 1 (line 1?): expecting real.\n", ""},
    {{"i;b"}, "x\n", 0,
     "Error at item 2 (line 1?): expecting decimal byte (unsigned).\n", ""},
    // The text ends inside a record.
    {{"2b"}, "1", 0,
     "Error at item 1 (number 2) (line 1?): expecting decimal byte "
     "(unsigned).\n",
     hex("01")},
    {{"b;c"}, "1\n", 0, "Error at item 2 (line 1?): expecting character.\n",
     hex("01")},
    {{"b;z"}, "1\n", 0,
     "Error at item 2 (line 1?): expecting \"string\".\n", hex("01")},
    {{"i;b;b"}, "1\n", 0,
     "Error at item 3 (line 1?): expecting decimal byte (unsigned).\n",
     hex("00 01")},
    {{"b*2"}, "1\n2\nx\n", 0,
     "Error at item 1, repeat 1 (line 3?): expecting decimal byte "
     "(unsigned).\n",
     hex("01 02")},
    // Strings.
    {{"z"}, "abc\n", 0, "Error at item 1 (line 1?): expecting \"string\".\n",
     ""},
    {{"3z"}, "\"abcd\"\n", 0, "Error at item 1 (line 1?): string too long.\n",
     ""},
    {{"z"}, "\"abc", 0, "Error at item 1 (line 1?): string too long.\n", ""},
    {{"p"}, long_string + "\n", 0,
     "Error at item 1 (line 1?): string too long.\n", ""},
    {{"300p"}, long_string + "\n", 0,
     "Error at item 1 (line 1?): string too long.\n", ""},
    // Line numbers: one per repetition, one more between record groups.
    {{"b;4b*3"}, "1 2 3 4 5\n6 7 8 300 9\n", 0,
     "Error at item 2 (number 3), repeat 2 (line 2?): expecting decimal byte "
     "(unsigned).\n",
     hex("01 02 03 04 05 06 07 08")},
    {{"b", "b"}, "1\n2\n\nx\n", 0,
     "Error at item 1 (line 4?): expecting decimal byte (unsigned).\n",
     hex("01 02")},
    {{"b"}, "1\nx\n", 1,
     "Error at item 1 (line 4?): expecting decimal byte (unsigned).\n",
     hex("01")},
    // A marker does not advance the line.
    {{"2b"}, "1 2\n\b\n0a\n\b\b\n3 x\n", 0,
     "Error at item 1 (number 2) (line 2?): expecting decimal byte "
     "(unsigned).\n",
     hex("01 02 0a 03")},
};

// Each error returns status 4 after its one line on stderr; the bytes
// before it are in the output.
TEST_F(RecordWriterTest, ReportsErrorsInTheText) {
  for (const ErrorCase& c : error_cases) {
    SCOPED_TRACE(std::string(c.formats[0]) + " on \"" + c.text + "\"");
    parse(c.formats);
    settings_.formatted_mode = c.formatted;
    TestInput input(c.text);
    TestOutput output;
    testing::internal::CaptureStderr();
    int status = write(&input, &output);
    EXPECT_EQ(c.error, testing::internal::GetCapturedStderr());
    EXPECT_EQ(STATUS_RECORD_TEXT, status);
    EXPECT_EQ(c.want, output.text());
  }
}

// Writing onto the binary as it stands: a value whose text reads as the
// dump's text of the bytes there keeps them. The output starts as '#' over
// the binary's length, so every byte left as '#' was not written at all;
// the kept bytes between two changes close together may be written again
// as they are, but never those of an ignored item.
struct KeepCase {
  const char* format;
  std::string text;
  std::string current;  // the binary's bytes
  std::string want;     // the output after, '#' where nothing was written
  int changes;
};

using namespace std::string_literals;

const KeepCase keep_cases[] = {
    // Integers, characters, strings with their fill.
    {"b;w", "7 258", hex("07 02 01"), "###", 0},
    {"b;w", "8 258", hex("07 02 01"), "\x08##", 1},
    {"c", ".", hex("07"), "#", 0},
    {"c", "x", hex("07"), "x", 1},
    {"uc", ".", hex("41 01"), "##", 0},
    {"uc", "A", hex("41 01"), "A\0"s, 1},
    {"4z", "\"ab\"", "ab\0xy"s, "#####", 0},
    {"4z", "\"ac\"", "ab\0xy"s, "ac\0\0\0"s, 1},
    {"4p", "\"CD\"", hex("02 43 44 05 41"), "#####", 0},
    {"2p", "\"..\"", hex("02 01 02"), "###", 0},
    // Floating values shown at a precision, a NaN's payload, pad bytes.
    {"f", "1.235", hex("52 06 9e 3f"), "####", 0},
    {"f", "1.236", hex("52 06 9e 3f"), hex("3f 35 9e 3f"), 1},
    {"f", "nan", hex("01 00 c0 7f"), "####", 0},
    {"d:5.1", "0.1", hex("9a 99 99 99 99 99 b9 3f"), "########", 0},
    {"G", "1", hex("00 00 00 00 00 00 00 80 ff 3f aa bb"), "############",
     0},
    {"r", "0", hex("00 11 22 33 44 55"), "######", 0},
    // A "0x" before a hexadecimal value's digits.
    {"L", "0x11223344", hex("44 33 22 11"), "####", 0},
    {"B", "0x08", hex("07"), "\x08", 1},
    // Ignored bytes are never written, and a cut record changes only the
    // bytes that differ.
    {"2i;b", "7", hex("01 02 07"), "###", 0},
    {"2i;b", "8", hex("01 02 07"), "##\x08", 1},
    {"2b", "\b\n01 09\n", hex("01 02"), "#\x09", 1},
    {"b;2i;b", "3 9", hex("03 01 02 07"), "###\x09", 1},
    {"b;2i;b", "4 9", hex("03 01 02 07"), "\x04##\x09", 2},
    // Past the binary's end every value is written.
    {"b*3", "1 2 3", hex("01"), "#\x02\x03", 2},
    // A string is one value with its length; one of another length moves
    // what follows.
    {"p;b", "\"abc\" 5", hex("02 61 62 05"), "\x03" "abc\x05", 2},
};

static void count_change(void* context, const ValueChange*) {
  ++*(int*)context;
}

TEST_F(RecordWriterTest, KeepsTheBytesOfUneditedValues) {
  for (const KeepCase& c : keep_cases) {
    SCOPED_TRACE(std::string(c.format) + " on \"" + c.text + "\"");
    const char* texts[] = {c.format, nullptr};
    parse(texts);
    TestInput input(c.text);
    TestInput current(c.current);
    TestOutput output(std::string(c.current.size(), '#'));
    out_seek(&output.out, 0, SEEK_SET);
    int changes = 0;
    WriteTarget target = {SINK_PATCH, &output.out, &current.in, 0,
                          show_value_text, {count_change, &changes, 1}, 0};
    EXPECT_EQ(STATUS_OK, write_records_to(formats_, format_count_, &input.in,
                                          &target, &settings_));
    EXPECT_EQ(c.want, output.text());
    EXPECT_EQ(c.changes, changes);
  }
}

// The changes a compare finds, as (record, line, bytes the binary held).
struct SeenChange {
  int64_t record, line, old_length;
  bool operator==(const SeenChange&) const = default;
};

static void keep_change(void* context, const ValueChange* change) {
  ((std::vector<SeenChange>*)context)
      ->push_back({change->record, change->line, change->old_length});
}

// A record past target.records_most finds no bytes in the binary, so each of
// its values is a change even where the text reads as the bytes there: on
// the pass a line at a time, value by value, with strings and with counts
// from fields. Records up to it compare as ever.
TEST_F(RecordWriterTest, RecordsPastTheMostFindNoBytes) {
  struct MostCase {
    const char* format;
    std::string text;     // three records, as the dump shows the binary
    std::string current;  // the binary
    int values;           // of the third record
  };
  const MostCase cases[] = {
      {"w;w", "1 2\n3 4\n5 6\n", hex("01 00 02 00 03 00 04 00 05 00 06 00"),
       2},
      {"p;b", "\"a\" 1\n\"bc\" 2\n\"d\" 3\n",
       hex("01 61 01 02 62 63 02 01 64 03"), 2},
      {"n=b;{n}B", "1 0a\n2 0b 0c\n1 0d\n", hex("01 0a 02 0b 0c 01 0d"), 2},
  };
  for (const MostCase& c : cases) {
    SCOPED_TRACE(c.format);
    const char* texts[] = {c.format, nullptr};
    parse(texts);
    for (int64_t most : {INT64_MAX, (int64_t)3, (int64_t)2}) {
      SCOPED_TRACE(most);
      TestInput input(c.text);
      TestInput current(c.current);
      std::vector<SeenChange> changes;
      WriteTarget target = {SINK_COMPARE, nullptr, &current.in, 0,
                            show_value_text, {keep_change, &changes, 1}, 0};
      target.records_most = most;
      EXPECT_EQ(STATUS_OK, write_records_to(formats_, format_count_,
                                            &input.in, &target, &settings_));
      std::vector<SeenChange> want;
      if (most == 2) {
        for (int i = 0; i < c.values; ++i) want.push_back({3, 3, 0});
      }
      EXPECT_EQ(want, changes);
    }
  }
}

// The check of a text writes nothing, and an error in it returns the status
// after its message.
TEST_F(RecordWriterTest, CheckWritesNothing) {
  const char* texts[] = {"b", nullptr};
  parse(texts);
  TestInput input("1 2 300\n");
  TestInput current(hex("05 05 05"));
  WriteTarget target = {SINK_COMPARE, nullptr, &current.in, 0,
                        show_value_text, {ignore_change, nullptr, 0}, 0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(STATUS_RECORD_TEXT,
            write_records_to(formats_, format_count_, &input.in, &target,
                             &settings_));
  EXPECT_EQ("Error at item 1 (line 3?): expecting decimal byte (unsigned).\n",
            testing::internal::GetCapturedStderr());
}

}  // namespace
