// string_records_test.cc - records that hold strings, shown from the bytes
// at hand, against the record dump's general way (which reads every value
// through the stream and dumps a cut record's bytes after a seek back).
#include "dump/string_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "test_util.h"

namespace {

// A small generator of its own, the same in every run.
struct Random {
  uint64_t state;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int below(int n) { return (int)(next() % (uint64_t)n); }
};

// What one dump came to: everything that can be seen of it.
struct DumpSeen {
  std::string out;
  std::string err;
  int status;
  int drop_output;
  int eof;
  int64_t position;
};

// In formatted mode every complete line goes to the line check; this one
// refuses some lines, as a line that does not read back is refused, so
// that some records are shown cut after the check.
int picky_check(void*, const RecordPlan*, const char* text, int64_t length,
                InStream*, int64_t) {
  uint32_t hash = 2166136261u;
  for (int64_t i = 0; i < length; ++i)
    hash = (hash ^ (unsigned char)text[i]) * 16777619u;
  return hash % 5 != 0;
}

// Dumps `bytes` (from a file, so that a large one is handed out in pieces)
// with the formats, with the records at hand taken here (`at_hand`) or the
// general way alone.
DumpSeen dump(const std::vector<RecordFormat>& formats,
              const std::string& bytes, int64_t count,
              const Settings& settings, int at_hand) {
  TestInput input(bytes);
  TestOutput output;
  testing::internal::CaptureStderr();
  const RecordLineCheck check = {picky_check, nullptr};
  std::vector<RecordPlan> plans(formats.size());
  make_record_plans(formats.data(), (int)formats.size(), plans.data());
  HexContext hex = {};
  const RecordDumpContext context = {
      settings.formatted_mode == 1 ? &check : nullptr, &hex, !at_hand};
  DumpResult result =
      dump_record_plans(plans.data(), (int)plans.size(), &input.in,
                        &output.out, count, &settings, &context);
  free_hex_context(&hex);
  DumpSeen seen;
  seen.err = testing::internal::GetCapturedStderr();
  seen.out = output.text();
  seen.status = result.status;
  seen.drop_output = result.drop_output;
  seen.eof = input.in.eof;
  seen.position = in_tell(&input.in);
  return seen;
}

// Where two long texts part, for a failure message.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  size_t line_start = a.rfind('\n', at);
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  return "at byte " + std::to_string(at) + ":\n  " +
         testing::PrintToString(a.substr(line_start, at - line_start + 60)) +
         "\nvs\n  " +
         testing::PrintToString(b.substr(line_start, at - line_start + 60));
}

void expect_same(const DumpSeen& want, const DumpSeen& got) {
  EXPECT_TRUE(want.out == got.out) << first_difference(want.out, got.out);
  EXPECT_EQ(want.err, got.err);
  EXPECT_EQ(want.status, got.status);
  EXPECT_EQ(want.drop_output, got.drop_output);
  EXPECT_EQ(want.eof, got.eof);
  EXPECT_EQ(want.position, got.position);
}

// A random item text: every string type with and without a count, two-byte
// units, either byte order, widths, separators of each kind; or a value
// item, some of them with pad bytes or ignored bytes.
std::string random_item(Random* random, bool string) {
  static const char* const separators[] = {"", ";", ";;", ",", "+", ";,"};
  std::string text;
  if (string) {
    static const char letters[] = {'p', 's', 'S', 'z'};
    if (random->below(3) != 0) text += std::to_string(1 + random->below(12));
    if (random->below(3) == 0) text += "u";
    if (random->below(3) == 0) text += "~";
    text += letters[random->below(4)];
    if (random->below(3) == 0)
      text += ":" + std::to_string(1 + random->below(20));
  } else {
    static const char* const values[] = {"b",  "-w", "l",   "c",  "uc",
                                         "i",  "3i:5", "2B", "f",  "d:.2",
                                         "~W", "G",  "t",   "2c", "q"};
    text += values[random->below(sizeof values / sizeof *values)];
  }
  return text + separators[random->below(sizeof separators /
                                         sizeof *separators)];
}

// Input bytes made of pieces that strings fit and do not fit: lengths of
// one, two and four bytes in both byte orders followed by that many
// characters (or not), text with zeros of one and two bytes, runs of
// random bytes and of zeros.
std::string random_input(Random* random, size_t size) {
  std::string bytes;
  while (bytes.size() < size) {
    switch (random->below(6)) {
      case 0: {
        int length = random->below(14);
        int length_size = 1 << random->below(3);
        bool big = random->below(2);
        for (int i = 0; i < length_size; ++i) {
          int shift = 8 * (big ? length_size - 1 - i : i);
          bytes += (char)(shift < 32 ? length >> shift : 0);
        }
        int units = length * (1 + random->below(2));
        for (int i = 0; i < units; ++i)
          bytes += (char)(random->below(4) == 0 ? random->next()
                                                : 'a' + random->below(26));
        break;
      }
      case 1: {
        int n = random->below(16);
        for (int i = 0; i < n; ++i) bytes += (char)(' ' + random->below(95));
        bytes.append(1 + random->below(2), '\0');
        break;
      }
      case 2:
      case 3: {
        int n = 1 + random->below(24);
        for (int i = 0; i < n; ++i) bytes += (char)random->next();
        break;
      }
      case 4:
        bytes.append(1 + random->below(6), '\0');
        break;
      default:
        bytes += (char)(1 + random->below(200));
        break;
    }
  }
  bytes.resize(size);
  return bytes;
}

// Random settings: offsets, the cut records' hex columns and character
// column of each kind, line widths below and above a record's bytes, and
// now and then formatted mode.
Settings random_settings(Random* random) {
  static const int widths[] = {1, 2, 3, 5, 8, 16, 16, 16, 21, 40};
  Settings settings;
  settings.show_offsets = random->below(2);
  settings.hex_mode = random->below(4) != 0;
  settings.char_mode = random->below(5);
  settings.line_width = widths[random->below(sizeof widths / sizeof *widths)];
  settings.formatted_mode = random->below(6) == 0;
  return settings;
}

}  // namespace

// Random formats that hold strings, alone and in groups, with counts and
// repeats, over random inputs of matching and mismatching strings: the
// output, any message, the status, and where the input stands afterwards
// are those of the general way.
TEST(StringRecords, AsTheGeneralWayShowsThem) {
  Random random = {0x2545f4914f6cdd1dull};
  for (int round = 0; round < 4000; ++round) {
    int format_count = random.below(8) == 0 ? 2 : 1;
    std::vector<RecordFormat> formats((size_t)format_count);
    std::string texts;
    for (RecordFormat& format : formats) {
      int items = 1 + random.below(3);
      int string_at = random.below(items);
      std::string text;
      for (int i = 0; i < items; ++i)
        text += random_item(&random, i == string_at || random.below(4) == 0);
      if (random.below(6) == 0)
        text += "*" + std::to_string(2 + random.below(3));
      ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0)) << text;
      texts += " -r" + text;
    }
    Settings settings = random_settings(&random);
    int64_t count = random.below(4) == 0 ? random.below(40) : -1;
    std::string bytes = random_input(&random, (size_t)random.below(3000));
    SCOPED_TRACE(texts + " count " + std::to_string(count) + " offsets " +
                 std::to_string(settings.show_offsets) + " hex " +
                 std::to_string(settings.hex_mode) + " chars " +
                 std::to_string(settings.char_mode) + " width " +
                 std::to_string(settings.line_width) + " formatted " +
                 std::to_string(settings.formatted_mode) + " input " +
                 std::to_string(bytes.size()));
    DumpSeen want = dump(formats, bytes, count, settings, 0);
    DumpSeen got = dump(formats, bytes, count, settings, 1);
    expect_same(want, got);
    if (HasFailure()) return;
  }
}

// Inputs of 600 KiB are handed out in pieces, so that records
// straddle the end of the bytes at hand; random bytes, as most records of
// "8p" are cut by their length, and strings that fit.
TEST(StringRecords, AcrossTheEndOfTheBytesAtHand) {
  static const char* const texts[] = {"8p",   "8p;b",  "4~s",  "6uz",
                                      "8z;l", "2b;5p", "p",    "3S:9"};
  Random random = {0x9e3779b97f4a7c15ull};
  std::string noise((600 << 10) + 5, '\0');
  for (char& c : noise) c = (char)random.next();
  std::string strings = random_input(&random, (600 << 10) + 3);
  for (const char* text : texts) {
    for (int offsets = 0; offsets <= 1; ++offsets) {
      SCOPED_TRACE(std::string(text) + (offsets ? " with offsets" : ""));
      std::vector<RecordFormat> formats(1);
      ASSERT_EQ(1, parse_record_format(&formats[0], text, 0));
      Settings settings;
      settings.hex_mode = 1;
      settings.char_mode = 2;
      settings.show_offsets = offsets;
      for (const std::string* bytes : {&noise, &strings}) {
        DumpSeen want = dump(formats, *bytes, -1, settings, 0);
        DumpSeen got = dump(formats, *bytes, -1, settings, 1);
        expect_same(want, got);
        if (HasFailure()) return;
      }
    }
  }
}

// The exact text of records cut by their length, one after the other, with
// offsets and the character column, as the hex dump shows bytes; a string
// that fits between them (its field's last byte passed over); the input's
// end inside the last one.
TEST(StringRecords, RecordsCutByTheirLength) {
  std::vector<RecordFormat> formats(1);
  ASSERT_EQ(1, parse_record_format(&formats[0], "2p", 0));
  Settings settings;
  settings.hex_mode = 1;
  settings.char_mode = 2;
  settings.show_offsets = 1;
  settings.line_width = 4;
  DumpSeen got = dump(formats, std::string("\x41\x7f\x01z\x09\x02", 6), -1,
                      settings, 1);
  // One byte of four on a line: a gap of 3 * 3 + 3 before its character.
  const std::string gap(12, ' ');
  EXPECT_EQ("\b\n000000  41 " + gap + "A\n\b\b\n" +
                "\b\n000001  7f " + gap + ".\n\b\b\n" +
                "000002  \"z\"\n" +
                "\b\n000005  02 " + gap + ".\n",
            got.out);
  EXPECT_EQ(1, got.eof);
}
