// record_chunks_test.cc - the record dump and export made in chunks on
// several threads against the one-thread dump of the same input: random
// formats of fixed-size records, random bytes, counts, offsets, formatted
// mode, cut records at the end, at 1, 2 and 7 workers and chunks from one
// record up.
#include "dump/record_chunks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "dump/hex_dump.h"
#include "dump/record_export.h"
#include "format/format_parser.h"
#include "format/item_tables.h"
#include "test_util.h"

namespace {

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

// Everything that can be seen of a dump.
struct Seen {
  std::string out;
  std::string err;
  int status;
  int eof;
  int64_t position;
};

bool operator==(const Seen& a, const Seen& b) {
  return a.out == b.out && a.err == b.err && a.status == b.status &&
         a.eof == b.eof && a.position == b.position;
}

std::string first_difference(const Seen& want, const Seen& got) {
  size_t at = 0;
  while (at < want.out.size() && at < got.out.size() &&
         want.out[at] == got.out[at])
    ++at;
  char note[200];
  snprintf(note, sizeof note,
           "sizes %zu/%zu, first difference at %zu; status %d/%d, eof %d/%d, "
           "position %lld/%lld",
           want.out.size(), got.out.size(), at, want.status, got.status,
           want.eof, got.eof, (long long)want.position,
           (long long)got.position);
  size_t from = at > 40 ? at - 40 : 0;
  return std::string(note) + "\nwant: " + want.out.substr(from, 100) +
         "\ngot:  " + got.out.substr(from, 100) + "\nerr: " + want.err + "/" +
         got.err;
}

// Refuses some lines, by a hash of their text, as the formatted mode's
// check refuses a line that does not read back: those records are shown
// cut, wherever they fall.
int picky_check(void*, const RecordPlan*, const char* text, int64_t length,
                InStream*, int64_t) {
  uint32_t hash = 2166136261u;
  for (int64_t i = 0; i < length; ++i)
    hash = (hash ^ (unsigned char)text[i]) * 16777619u;
  return hash % 5 != 0;
}

// How one dump is made: on this thread alone (workers 0), or in chunks.
struct How {
  int workers;
  size_t chunk_bytes;
  int style;  // -1: the record dump; else EXPORT_JSON or EXPORT_CSV
  int64_t refused_chunk = 0;  // made again by the writing thread
};

Seen run(const std::vector<RecordFormat>& formats, const std::string& bytes,
         int64_t count, const Settings& settings, How how) {
  std::vector<RecordPlan> plans(formats.size());
  make_record_plans(formats.data(), (int)formats.size(), plans.data());
  const int n = (int)formats.size();
  TestInput input(bytes);
  TestOutput output;
  testing::internal::CaptureStderr();
  const RecordLineCheck check = {picky_check, nullptr};
  HexContext hex = {};
  EXPECT_EQ(1, hex_line_room(&hex, settings.line_width));
  std::vector<HexContext> hexes(8);
  std::vector<RecordDumpContext> contexts;
  const RecordDumpContext context = {
      settings.formatted_mode == 1 ? &check : nullptr, &hex, 0, 0};
  for (HexContext& h : hexes) {
    EXPECT_EQ(1, hex_line_room(&h, settings.line_width));
    contexts.push_back({context.check, &h, 0, 0});
  }
  const ChunkRun chunks = {how.workers, how.chunk_bytes, how.refused_chunk};
  Seen seen;
  if (how.style < 0) {
    DumpResult result =
        how.workers == 0
            ? dump_record_plans(plans.data(), n, &input.in, &output.out, count,
                                &settings, &context)
            : dump_record_chunks(plans.data(), n, &input.in, &output.out,
                                 count, &settings, &context, contexts.data(),
                                 &chunks);
    seen.status = result.status;
  } else {
    seen.status =
        how.workers == 0
            ? export_record_plans(plans.data(), n, &input.in, &output.out,
                                  count, how.style)
            : export_record_chunks(plans.data(), n, &input.in, &output.out,
                                   count, how.style, &chunks);
  }
  seen.eof = input.in.eof;
  seen.position = in_tell(&input.in);
  seen.out = output.text();
  seen.err = testing::internal::GetCapturedStderr();
  free_hex_context(&hex);
  for (HexContext& h : hexes) free_hex_context(&h);
  return seen;
}

// A random format of fixed-size records: integers of every size and base,
// floating values of every kind (narrow fields that their values outgrow,
// so that lines widen), characters, ignored bytes; names now and then;
// separators of spaces and tabs; a repeat.
std::string random_format(Random* random, int names) {
  static const char* const letters[] = {
      "b", "-b", "w", "-w", "t", "-t", "l", "-l", "q", "-q", "B", "W", "T",
      "L", "Q",  "f", "f",  "d", "d",  "h", "D",  "G", "r",  "c", "uc", "i"};
  static const char* const separators[] = {"+", ";", ";;", ",", ",;", ""};
  std::string text;
  int items = 1 + random->below(4);
  for (int i = 0; i < items; ++i) {
    if (names && random->below(2) == 0)
      text += std::string(1, (char)('a' + i)) + "=";
    if (random->below(3) != 0) text += std::to_string(1 + random->below(4));
    if (random->below(4) == 0) text += "~";
    text += letters[random->below(sizeof letters / sizeof *letters)];
    switch (random->below(6)) {
      case 0: text += ":" + std::to_string(1 + random->below(5)); break;
      case 1: text += ":0" + std::to_string(1 + random->below(12)); break;
      case 2: text += ":." + std::to_string(random->below(8)); break;
      case 3: text += ":2." + std::to_string(random->below(4)) + "e"; break;
      default: break;
    }
    // An item with a name after another needs a separator between them.
    text += separators[random->below(sizeof separators / sizeof *separators -
                                     (names ? 1 : 0))];
  }
  if (random->below(3) == 0) text += "*" + std::to_string(2 + random->below(3));
  return text;
}

std::string random_bytes(Random* random, size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = (char)random->next();
  // Runs of zeros and of small values, whose texts differ from noise.
  if (n > 0 && random->below(2) == 0) {
    size_t from = (size_t)random->below((int)n);
    size_t to = from + (size_t)random->below((int)(n - from) + 1);
    for (size_t i = from; i < to; ++i) bytes[i] = (char)random->below(3);
  }
  return bytes;
}

int64_t group_bytes(const std::vector<RecordFormat>& formats) {
  int64_t total = 0;
  for (const RecordFormat& format : formats) {
    RecordPlan plan;
    make_record_plan(format, &plan);
    if (plan.record_bytes < 0) return -1;
    total += plan.record_bytes * format.repeat;
  }
  return total;
}

class RecordChunksTest : public SettingsTest {
 protected:
  void SetUp() override {
    settings_.hex_mode = 1;
    settings_.char_mode = 2;
    settings_.line_width = 16;
    settings_.show_offsets = 0;
  }
};

// The chunked dump and export show what the one-thread ones show, byte for
// byte, with the same status and the input left in the same state.
TEST_F(RecordChunksTest, ShowWhatOneThreadShows) {
  static const int workers[] = {1, 2, 7};
  static const int styles[] = {-1, EXPORT_JSON, EXPORT_CSV};
  Random random = {0x9e3779b97f4a7c15ull};
  for (int round = 0; round < 160; ++round) {
    const int style = styles[round % 3];
    std::vector<RecordFormat> formats(1 + random.below(3));
    std::string texts;
    for (RecordFormat& format : formats) {
      std::string text = random_format(&random, style != -1);
      texts += " -r" + text;
      ASSERT_EQ(1, parse_record_format(&format, text.c_str(), 0)) << text;
    }
    int64_t unit = group_bytes(formats);
    ASSERT_GT(unit, 0) << texts;

    Settings settings = settings_;
    settings.show_offsets = random.below(2);
    settings.formatted_mode = style == -1 && random.below(3) == 0;
    settings.line_width = random.below(2) ? 16 : 5;
    settings.char_mode = settings.formatted_mode ? 0 : 2;
    if (settings.formatted_mode) settings.hex_mode = 1;
    std::vector<RecordPlan> plans(formats.size());
    make_record_plans(formats.data(), (int)formats.size(), plans.data());
    int can = style == -1
                  ? chunks_can_dump(plans.data(), (int)plans.size(), &settings)
                  : chunks_can_export(plans.data(), (int)plans.size());
    if (!can) {
      // Only formatted mode keeps several formats with repeats on one
      // thread.
      EXPECT_TRUE(settings.formatted_mode && formats.size() > 1) << texts;
      continue;
    }

    // Whole groups, and often the start of one more: the end of the input
    // cuts a record, or falls between the formats of a group.
    int64_t groups = random.below(4) == 0 ? 0 : 1 + random.below(300);
    size_t size = (size_t)(groups * unit);
    if (random.below(2)) size += (size_t)random.below((int)unit + 1);
    std::string bytes = random_bytes(&random, size);
    static const int64_t counts[] = {-1, -1, 0, 1, 2, 7};
    int64_t count = counts[random.below(6)];
    if (random.below(4) == 0) count = 1 + random.below(400);

    SCOPED_TRACE(texts + " style " + std::to_string(style) + " count " +
                 std::to_string(count) + " bytes " + std::to_string(size) +
                 " offsets " + std::to_string(settings.show_offsets) +
                 " formatted " + std::to_string(settings.formatted_mode));
    Seen want = run(formats, bytes, count, settings, {0, 0, style});
    for (int w : workers) {
      for (size_t chunk : {(size_t)1, (size_t)unit * 3 + 1, (size_t)0}) {
        SCOPED_TRACE("workers " + std::to_string(w) + " chunk " +
                     std::to_string(chunk));
        // Now and then a chunk that its worker did not finish is made
        // again where its text is due.
        int64_t refused = random.below(3) == 0 ? 1 + random.below(4) : 0;
        Seen got =
            run(formats, bytes, count, settings, {w, chunk, style, refused});
        ASSERT_TRUE(want == got) << first_difference(want, got);
      }
    }
  }
}

// Inputs of many default chunks, so that every worker and every slot of
// the ring is used many times over, for the record rows of the benchmark.
TEST_F(RecordChunksTest, LargeInputsShowWhatOneThreadShows) {
  static const char* const cases[] = {"f", "d:e", "4-w;2f;d", "8W", "l*3"};
  Random random = {0x2545f4914f6cdd1dull};
  std::string bytes = random_bytes(&random, (3 << 20) + 5);
  for (const char* text : cases) {
    for (int style : {-1, (int)EXPORT_CSV}) {
      SCOPED_TRACE(std::string(text) + " style " + std::to_string(style));
      std::vector<RecordFormat> formats(1);
      ASSERT_EQ(1, parse_record_format(&formats[0], text, 0));
      Seen want = run(formats, bytes, -1, settings_, {0, 0, style});
      for (int w : {2, 7}) {
        Seen got = run(formats, bytes, -1, settings_, {w, 0, style});
        ASSERT_TRUE(want == got) << first_difference(want, got);
      }
    }
  }
}

// Against printf, which the code did not produce: longs with offsets, a
// record per chunk, the count stopping inside the input.
TEST_F(RecordChunksTest, LongsWithOffsetsAsPrintfPrintsThem) {
  Random random = {12345};
  std::string bytes = random_bytes(&random, 4 * 1000 + 3);
  std::vector<RecordFormat> formats(1);
  ASSERT_EQ(1, parse_record_format(&formats[0], "-l*2", 0));
  Settings settings = settings_;
  settings.show_offsets = 1;
  for (int64_t count : {(int64_t)-1, (int64_t)333}) {
    SCOPED_TRACE(count);
    std::string want;
    int64_t records = count < 0 ? 1000 : 2 * count;
    for (int64_t r = 0; r < records; ++r) {
      int32_t value;
      memcpy(&value, bytes.data() + 4 * r, 4);
      char line[64];
      snprintf(line, sizeof line, "%06llx  %11d\n", (unsigned long long)(4 * r),
               value);
      want += line;
    }
    Seen got = run(formats, bytes, count, settings, {7, 1, -1});
    // The last three bytes are a cut record: its marker and hex line follow.
    if (count < 0) {
      ASSERT_GT(got.out.size(), want.size());
      got.out.resize(want.size());
    }
    EXPECT_EQ(want, got.out);
    EXPECT_EQ(STATUS_OK, got.status);
  }
}

struct CanCase {
  std::vector<const char*> formats;
  int formatted_mode;
  int want_dump;
  int want_export;
  int want_pays;  // chunks_pay_for_dump
};

// Which runs are made in chunks: records of a fixed size whose lines have
// a known bound; strings, lines of unbounded or huge width and groups that
// read nothing stay on one thread; and which dumps gain from it: those
// with floating values.
TEST_F(RecordChunksTest, WhichRunsAreMadeInChunks) {
  static const CanCase cases[] = {
      {{"4b"}, 0, 1, 1, 0},
      {{"8W"}, 0, 1, 1, 0},
      {{"f", "2d*3"}, 0, 1, 1, 1},
      {{"3l", "h"}, 0, 1, 1, 1},
      {{"2D;b"}, 0, 1, 1, 1},
      {{"z"}, 0, 0, 0, 0},
      {{"4b", "p"}, 0, 0, 0, 0},
      // A count from a field makes a record's size vary.
      {{"n=b;v={n}f"}, 0, 0, 0, 1},
      {{"4b", "n=b;v={n}w"}, 0, 0, 0, 1},
      {{"40b:60000"}, 0, 0, 1, 0},
      {{"100000D"}, 0, 0, 0, 1},
      {{"*3"}, 0, 0, 0, 0},
      // Formatted mode: a refused line drops the rest of its passes in a
      // group of several formats.
      {{"b:1*2", "b"}, 1, 0, 1, 0},
      {{"b:1*2", "b"}, 0, 1, 1, 0},
      {{"f", "b*2"}, 1, 1, 1, 1},
      {{"f*2"}, 1, 1, 1, 1},
  };
  for (const CanCase& c : cases) {
    std::vector<RecordFormat> formats(c.formats.size());
    for (size_t f = 0; f < formats.size(); ++f)
      ASSERT_EQ(1, parse_record_format(&formats[f], c.formats[f], 0))
          << c.formats[f];
    SCOPED_TRACE(c.formats[0]);
    std::vector<RecordPlan> plans(formats.size());
    make_record_plans(formats.data(), (int)formats.size(), plans.data());
    Settings settings = settings_;
    settings.formatted_mode = c.formatted_mode;
    EXPECT_EQ(c.want_dump,
              chunks_can_dump(plans.data(), (int)plans.size(), &settings));
    EXPECT_EQ(c.want_export,
              chunks_can_export(plans.data(), (int)plans.size()));
    EXPECT_EQ(c.want_pays,
              chunks_pay_for_dump(plans.data(), (int)plans.size()));
  }
}

}  // namespace
