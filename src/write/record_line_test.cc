// record_line_test.cc - the writer's reading of a pass from a whole line at
// once (record_line.h) against its per-item scans, the C library's sscanf
// and the original bytes.
#include "write/record_line.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "base/exit_status.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "test_util.h"
#include "write/item_by_item.h"
#include "write/record_writer.h"

namespace {

enum { MAX_TEST_FORMATS = 3 };

// What one write of a text did.
struct Outcome {
  int status;
  std::string error;  // its stderr
  std::string bytes;  // what it wrote
  int64_t stopped;    // where the text stood after it
};

// Writes `text` back with the formats (up to the first null), a line at a
// time where it can (by_lines) or item by item; with `check`, into no
// binary at all.
Outcome write_text(const char* const* texts, const std::string& text,
                   int by_lines, int check = 0, int formatted = 0) {
  RecordFormat formats[MAX_TEST_FORMATS] = {};
  int count = 0;
  for (; count < MAX_TEST_FORMATS && texts[count] != nullptr; ++count) {
    EXPECT_EQ(1, parse_record_format(&formats[count], texts[count], 0))
        << texts[count];
  }
  Settings settings;
  settings.formatted_mode = formatted;
  TestInput input(text);
  TestOutput output;
  WriteTarget target = {check ? SINK_CHECK : SINK_WRITE, &output.out, nullptr,
                        0, nullptr, {}, 0};
  Outcome outcome;
  testing::internal::CaptureStderr();
  outcome.status =
      by_lines ? write_records_to(formats, count, &input.in, &target, &settings)
               : write_records_item_by_item(formats, count, &input.in,
                                            &target, &settings);
  outcome.error = testing::internal::GetCapturedStderr();
  outcome.stopped = in_tell(&input.in);
  outcome.bytes = output.text();
  return outcome;
}

// Appends one change, all of it, to a log.
void log_change(void* context, const ValueChange* c) {
  std::string* log = (std::string*)context;
  char line[200];
  snprintf(line, sizeof line,
           "%" PRId64 "+%" PRId64 " old %" PRId64 " line %" PRId64
           " record %" PRId64 " item %d number %d type %d at %" PRId64 ": ",
           c->offset, c->length, c->old_length, c->line, c->record, c->item,
           c->number, c->type, c->text_at);
  *log += line;
  log->append((const char*)c->old_bytes, (size_t)c->old_length);
  log->append((const char*)c->new_bytes, (size_t)c->length);
  *log += std::string(" [") + c->old_text + "] [" + c->new_text + "]\n";
}

// Writes `text` over a binary that holds `current`, keeping the values
// that read as the dump's text of its bytes, as -w -f does; the log of the
// changes goes in the outcome's error, after stderr.
Outcome write_over(const char* const* texts, const std::string& text,
                   const std::string& current, int by_lines, int check) {
  RecordFormat formats[MAX_TEST_FORMATS] = {};
  int count = 0;
  for (; count < MAX_TEST_FORMATS && texts[count] != nullptr; ++count)
    parse_record_format(&formats[count], texts[count], 0);
  Settings settings;
  settings.formatted_mode = 1;
  TestInput input(text);
  TestInput binary(current);
  TestOutput output(current);
  out_seek(&output.out, 0, SEEK_SET);
  std::string log;
  WriteTarget target = {check ? SINK_COMPARE : SINK_PATCH, &output.out,
                        &binary.in, 0, show_value_text, {log_change, &log, 1},
                        0};
  Outcome outcome;
  testing::internal::CaptureStderr();
  outcome.status =
      by_lines ? write_records_to(formats, count, &input.in, &target, &settings)
               : write_records_item_by_item(formats, count, &input.in,
                                            &target, &settings);
  outcome.error = testing::internal::GetCapturedStderr() + log;
  outcome.stopped = in_tell(&input.in);
  outcome.bytes = output.text();
  return outcome;
}

// The two ways agree on everything, written and checked alike, plain and
// formatted, and over a binary that holds the text's bytes, some of them
// changed, or only half of them; returns what the line-at-a-time write did.
Outcome agree(const char* const* formats, const std::string& text) {
  Outcome lines = write_text(formats, text, 1);
  Outcome items = write_text(formats, text, 0);
  EXPECT_EQ(items.status, lines.status);
  EXPECT_EQ(items.error, lines.error);
  EXPECT_EQ(items.bytes, lines.bytes);
  EXPECT_EQ(items.stopped, lines.stopped);
  for (int formatted = 0; formatted <= 1; ++formatted) {
    Outcome checked_lines = write_text(formats, text, 1, 1, formatted);
    Outcome checked_items = write_text(formats, text, 0, 1, formatted);
    EXPECT_EQ(checked_items.status, checked_lines.status);
    EXPECT_EQ(checked_items.error, checked_lines.error);
    EXPECT_EQ(checked_items.stopped, checked_lines.stopped);
  }
  std::string changed = items.bytes;
  for (size_t i = 3; i < changed.size(); i += 7) changed[i] ^= 0x10;
  const std::string currents[] = {items.bytes, changed,
                                  items.bytes.substr(0, items.bytes.size() / 2)};
  for (const std::string& current : currents) {
    for (int check = 0; check <= 1; ++check) {
      Outcome over_lines = write_over(formats, text, current, 1, check);
      Outcome over_items = write_over(formats, text, current, 0, check);
      EXPECT_EQ(over_items.status, over_lines.status);
      EXPECT_EQ(over_items.error, over_lines.error);
      EXPECT_EQ(over_items.bytes, over_lines.bytes);
      EXPECT_EQ(over_items.stopped, over_lines.stopped);
    }
  }
  return lines;
}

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

struct LineCase {
  const char* formats[MAX_TEST_FORMATS];
  std::string text;
  int status;
  std::string error;  // exact stderr
  std::string want;   // the bytes written
};

const std::string two_records = hex("61 1e a6 f6 87 00 77 59");

const LineCase line_cases[] = {
    // The dump's own lines, and the same values spaced, cased and broken
    // otherwise: a value on the next line, two passes on one line, tabs,
    // carriage returns, no line end after the last value.
    {{"2W"}, "1e61 f6a6\n0087 5977\n", STATUS_OK, "", two_records},
    {{"2W"}, "1E61 F6a6\n0087\t5977\r\n", STATUS_OK, "", two_records},
    {{"2W"}, "  1e61   f6a6  \n\n\n 0087 \v\f 5977", STATUS_OK, "",
     two_records},
    {{"2W"}, "1e61\nf6a6\n0087 5977 \n", STATUS_OK, "", two_records},
    {{"2W"}, "1e61 f6a6 0087 5977\n", STATUS_OK, "", two_records},
    {{"2W"}, "1e61 f6a6\n0087\n5977\n", STATUS_OK, "", two_records},
    {{"2W"}, "1e61 f6a6\n87 +977\n", STATUS_OK, "",
     hex("61 1e a6 f6 87 00 77 09")},
    {{"2W"}, "1e61 f6a6\n87 +5977\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 2) (line 3?): expecting hexadecimal word.\n",
     hex("61 1e a6 f6 87 00 97 05 07 00")},
    {{"2W"}, "0x1e f6a6\n", STATUS_OK, "", hex("1e 00 a6 f6")},
    {{"2W"}, "1 0x1e\n", STATUS_OK, "", hex("01 00 1e 00")},
    // The prefix does not count toward the width.
    {{"2W"}, "0X1e61 f6a6\n", STATUS_OK, "", hex("61 1e a6 f6")},
    {{"2W"}, "1 -0\n", STATUS_OK, "", hex("01 00 00 00")},
    {{"2W"}, "1 -1\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 2) (line 1?): expecting hexadecimal word.\n",
     hex("01 00")},
    // Wider than the width: the scan stops there and reads on.
    {{"2W"}, "1e61f 6a6 7\n", STATUS_OK, "", hex("61 1e 0f 00 a6 06 07 00")},
    {{"W:2"}, "1e61\n", STATUS_OK, "", hex("1e 00 61 00")},
    {{"2W"}, "1e61 f6a6 0087\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 2) (line 2?): expecting hexadecimal word.\n",
     hex("61 1e a6 f6 87 00")},
    {{"2W"}, "1e61 g6a6\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 2) (line 1?): expecting hexadecimal word.\n",
     hex("61 1e")},
    {{"2W"}, "1e61 f6a6\n0087 5977 1.5\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 2) (line 3?): expecting hexadecimal word.\n",
     two_records + hex("01 00")},
    // Decimal words and quads: signs, the edges of their ranges.
    {{"3-w"}, "-32768 32767 +0\n", STATUS_OK, "", hex("00 80 ff 7f 00 00")},
    {{"3-w"}, " -1     -0  00012\n", STATUS_OK, "", hex("ff ff 00 00 0c 00")},
    {{"2-w"}, "1 32768\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 2) (line 1?): expecting decimal word (signed).\n",
     hex("01 00")},
    {{"2-w"}, "-32769 1\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 1) (line 1?): expecting decimal word (signed).\n", ""},
    {{"w"}, "65535\n0\n65536\n", STATUS_RECORD_TEXT,
     "Error at item 1 (line 3?): expecting decimal word (unsigned).\n",
     hex("ff ff 00 00")},
    {{"2q"}, "18446744073709551615 00000000000000000001\n", STATUS_OK, "",
     hex("ff ff ff ff ff ff ff ff 01 00 00 00 00 00 00 00")},
    {{"q"}, "18446744073709551616\n", STATUS_RECORD_TEXT,
     "Error at item 1 (line 1?): expecting decimal quad (unsigned).\n", ""},
    {{"q"}, "99999999999999999999\n", STATUS_RECORD_TEXT,
     "Error at item 1 (line 1?): expecting decimal quad (unsigned).\n", ""},
    {{"-q"}, "-9223372036854775808 9223372036854775807\n", STATUS_OK, "",
     hex("00 00 00 00 00 00 00 80 ff ff ff ff ff ff ff 7f")},
    {{"Q"}, "ffffffffffffffff\n", STATUS_OK, "",
     hex("ff ff ff ff ff ff ff ff")},
    {{"Q"}, "1ffffffffffffffff\n", STATUS_OK, "",
     hex("ff ff ff ff ff ff ff 1f 0f 00 00 00 00 00 00 00")},
    // Reversed order, three-byte values and bytes.
    {{"2~W;T;B"}, "1e61 f6a6 abcdef 7f\n", STATUS_OK, "",
     hex("1e 61 f6 a6 ef cd ab 7f")},
    {{"~-t"}, "-2\n", STATUS_OK, "", hex("ff ff fe")},
    {{"b"}, "255\n256\n", STATUS_RECORD_TEXT,
     "Error at item 1 (line 2?): expecting decimal byte (unsigned).\n",
     hex("ff")},
    // Floating values: plain decimals, exponents, and what the full scan
    // reads (nan, inf, hex floats); halves beyond their range.
    {{"f;d"}, "1.5 -0.25\n", STATUS_OK, "",
     hex("00 00 c0 3f 00 00 00 00 00 00 d0 bf")},
    {{"f;d"}, "15e-1 -2.5E-1\n", STATUS_OK, "",
     hex("00 00 c0 3f 00 00 00 00 00 00 d0 bf")},
    {{"f;d"}, "0x1.8p0 -0x1p-2\n", STATUS_OK, "",
     hex("00 00 c0 3f 00 00 00 00 00 00 d0 bf")},
    {{"f;d"}, "inf -INF\n", STATUS_OK, "",
     hex("00 00 80 7f 00 00 00 00 00 00 f0 ff")},
    {{"2h"}, "1.5 -2\n", STATUS_OK, "", hex("00 3e 00 c0")},
    {{"2h"}, "65504 -65520\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 2) (line 1?): expecting half float.\n",
     hex("ff 7b")},
    {{"d"}, "1e999\n", STATUS_OK, "", hex("00 00 00 00 00 00 f0 7f")},
    {{"d"}, "1.5x\n", STATUS_RECORD_TEXT,
     "Error at item 1 (line 2?): expecting double.\n",
     hex("00 00 00 00 00 00 f8 3f")},
    {{"2f"}, "1.5\n2.5\n", STATUS_OK, "", hex("00 00 c0 3f 00 00 20 40")},
    // The mixed records of the benchmark, and formats taken in turn.
    {{"4-w;2f;d"},
     " -6686 -32483 -22108  32510     135.45       64.156     912619.949\n",
     STATUS_OK, "",
     hex("e2 e5 1d 81 a4 a9 fe 7e 33 73 07 43 df 4f 80 42 "
         "f8 53 e3 e5 d7 d9 2b 41")},
    {{"2W", "b"}, "1e61 f6a6\n255\n\n0087 5977\n7\n", STATUS_OK, "",
     hex("61 1e a6 f6 ff 87 00 77 59 07")},
    {{"2W", "b"}, "1e61 f6a6\n255\n\n0087 5977\nx\n", STATUS_RECORD_TEXT,
     "Error at item 1 (line 5?): expecting decimal byte (unsigned).\n",
     hex("61 1e a6 f6 ff 87 00 77 59")},
    {{"2W*3"}, "1e61 f6a6\n0087 5977\nzz\n", STATUS_RECORD_TEXT,
     "Error at item 1 (number 1), repeat 3 (line 3?): expecting hexadecimal word.\n",
     two_records},
    // A cut record's marker, after lines read a line at a time.
    {{"2W"}, "1e61 f6a6\n\b 00 01 02\n", STATUS_OK, "",
     hex("61 1e a6 f6 00 01 02")},
};

TEST(RecordLine, CasesAgreeWithItemByItem) {
  for (const LineCase& c : line_cases) {
    SCOPED_TRACE(c.formats[0] + std::string(" | ") + c.text);
    Outcome outcome = agree(c.formats, c.text);
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.error, outcome.error);
    EXPECT_EQ(c.want, outcome.bytes);
  }
}

// The formats that a line pass reads, and those it leaves alone.
TEST(RecordLine, FormatsReadByLines) {
  const struct {
    const char* format;
    int by_lines;
  } cases[] = {
      {"8W", 1},     {"4-w;2f;d", 1}, {"8h", 1},  {"2X;q;-b", 0},
      {"2W;i", 0},   {"W;r", 0},      {"D", 0},   {"c", 0},
      {"z", 0},      {"512b", 1},     {"513b", 0}, {"64Q", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    RecordFormat format = {};
    testing::internal::CaptureStderr();
    int parsed = parse_record_format(&format, c.format, 0);
    testing::internal::GetCapturedStderr();
    if (!parsed) {  // "X" is no type: such a format never gets here
      EXPECT_EQ(0, c.by_lines);
      continue;
    }
    RecordPlan plan;
    make_record_plan(format, &plan);
    EXPECT_EQ(c.by_lines, plan.line_bytes > 0);
  }
}

// A change far into a text longer than the stream's window: the line ends
// of the passes read a line at a time are counted before the window moves
// on, so the change names its own line.
TEST(RecordLine, ChangeFarIntoALongTextNamesItsLine) {
  const int lines = 150000;  // 40 bytes each: past one 4 MiB window
  const int changed_line = 140001;
  std::string text;
  std::string bytes;
  for (int line = 1; line <= lines; ++line) {
    char words[64];
    snprintf(words, sizeof words, "%04x %04x %04x %04x %04x %04x %04x %04x\n",
             line & 0xffff, 1, 2, 3, 4, 5, 6, line == changed_line ? 8 : 7);
    text += words;
    // The binary as the text stood before the change.
    const int values[] = {line & 0xffff, 1, 2, 3, 4, 5, 6, 7};
    for (int value : values) {
      bytes += (char)(value & 0xff);
      bytes += (char)(value >> 8);
    }
  }
  const char* formats[MAX_TEST_FORMATS] = {"8W"};
  Outcome by_lines = write_over(formats, text, bytes, 1, 1);
  Outcome by_items = write_over(formats, text, bytes, 0, 1);
  EXPECT_EQ(by_items.error, by_lines.error);
  // After the header: the text's line k is line k + 1 of the file.
  char want[200];
  snprintf(want, sizeof want,
           "%d+2 old 2 line %d record %d item 1 number 8 type %d at %d: ",
           (changed_line - 1) * 16 + 14, changed_line + 1, changed_line,
           T_X16, (changed_line - 1) * 40 + 35);
  EXPECT_EQ(want + std::string("\x07\x00\x08\x00", 4) + " [0007] [0008]\n",
            by_lines.error);
}

// A random text of `lines` lines for one of the formats below, each value
// in one of several spellings; `values` gets the bytes that it stands for.
struct RandomFormat {
  const char* format;
  int count;      // values a line
  int size;       // bytes of each
  int hex;        // hexadecimal, else signed decimal
};

const RandomFormat random_formats[] = {
    {"8W", 8, 2, 1}, {"4L", 4, 4, 1}, {"6-w", 6, 2, 0}, {"4-l", 4, 4, 0},
    {"3-q", 3, 8, 0}, {"5B", 5, 1, 1},
};

std::string random_text(const RandomFormat& f, std::mt19937_64* random,
                        int lines, std::string* values) {
  std::string text;
  for (int line = 0; line < lines; ++line) {
    for (int k = 0; k < f.count; ++k) {
      uint64_t bits = (*random)();
      if (f.size < 8) bits &= ((uint64_t)1 << (8 * f.size)) - 1;
      for (int i = 0; i < f.size; ++i) *values += (char)(bits >> (8 * i));
      char value[40];
      const unsigned style = (unsigned)((*random)() % 8);
      if (f.hex) {
        // As the dump writes it, or in capitals, or without leading zeros.
        const int width = 2 * f.size;
        snprintf(value, sizeof value,
                 style == 0   ? "%0*" PRIX64
                 : style == 1 ? "%*" PRIx64
                              : "%0*" PRIx64,
                 width, bits);
        if (style == 2) snprintf(value, sizeof value, "%" PRIx64, bits);
      } else {
        // The signed value of those bits.
        int64_t v = (int64_t)(bits << (64 - 8 * f.size)) >> (64 - 8 * f.size);
        snprintf(value, sizeof value, style == 0 ? "%+" PRId64 : "%" PRId64,
                 v);
      }
      text += value;
      // The dump's space, or more, or a tab.
      const unsigned gap = (unsigned)((*random)() % 8);
      text += k + 1 == f.count ? (gap == 0 ? "\r\n" : "\n")
              : gap == 0       ? "\t"
              : gap == 1       ? "   "
                               : " ";
    }
  }
  return text;
}

// Random lines of random values read back as the bytes they were made of,
// as sscanf reads them, and as the per-item scans read them.
TEST(RecordLine, RandomLinesAgreeWithTheirBytesAndSscanf) {
  std::mt19937_64 random(16);
  for (const RandomFormat& f : random_formats) {
    SCOPED_TRACE(f.format);
    std::string values;
    std::string text = random_text(f, &random, 300, &values);
    const char* formats[MAX_TEST_FORMATS] = {f.format};
    Outcome outcome = agree(formats, text);
    EXPECT_EQ(STATUS_OK, outcome.status);
    EXPECT_EQ(values, outcome.bytes);

    // sscanf with the conversion the format's items stand for.
    std::string scanned;
    char conversion[16];
    const int width = f.hex ? 2 * f.size : f.size == 8 ? 20 : f.size == 4 ? 11 : 6;
    snprintf(conversion, sizeof conversion, " %%%dll%c%%n", width,
             f.hex ? 'x' : 'd');
    const char* p = text.c_str();
    long long value;
    int used;
    while (sscanf(p, conversion, &value, &used) == 1) {
      for (int i = 0; i < f.size; ++i)
        scanned += (char)((unsigned long long)value >> (8 * i));
      p += used;
    }
    EXPECT_EQ(values, scanned);
  }
}

// Lines edited at random, a character changed, dropped or doubled, the
// characters that the scans tell apart among them: the line pass must take
// and refuse exactly what the per-item scans do, with the same messages.
TEST(RecordLine, EditedLinesAgreeWithItemByItem) {
  static const char edits[] = " \t\n\r-+0x9aAfFgG.eEni\b";
  const char* const extra_formats[] = {"4-w;2f;d", "2h;W", "2~q;B"};
  std::mt19937_64 random(1616);
  for (int round = 0; round < 400; ++round) {
    const char* format;
    std::string values;
    std::string text;
    if (round % 4 == 3) {
      format = extra_formats[round / 4 % 3];
      text = round / 4 % 3 == 0
                 ? " -6686 -32483 -22108  32510     135.45       64.156   "
                   "  912619.949\n 29046 -29125  23401  30455     495.43  "
                   "    784.687    -946420.545\n"
             : round / 4 % 3 == 1 ? "  0.006  -27232 1e61\n nan 1.5 0087\n"
                                  : "18446744073709551615 -1 7f\n2 3 ff\n";
    } else {
      const RandomFormat& f = random_formats[round % 6];
      format = f.format;
      text = random_text(f, &random, 3, &values);
    }
    const int changes = 1 + (int)(random() % 3);
    for (int i = 0; i < changes && !text.empty(); ++i) {
      size_t at = (size_t)(random() % text.size());
      char c = edits[random() % (sizeof edits - 1)];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, c); break;
      }
    }
    SCOPED_TRACE(format + std::string(" | ") + text);
    const char* formats[MAX_TEST_FORMATS] = {format};
    agree(formats, text);
  }
}

}  // namespace
