// hex_dump_test.cc - the hex dump against a slow reference that prints each
// field with printf, plus the cases whose text is known by heart.
#include "dump/hex_dump.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_util.h"

namespace {

// The character column as the dump describes it, from byte ranges.
char reference_char(int mode, int b) {
  switch (mode) {
    case 1:
      return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                     (b >= 'a' && b <= 'z')
                 ? (char)b
                 : '.';
    case 2:
      return b >= 0x20 && b <= 0x7e ? (char)b : '.';
    default:
      return b >= 0x20 ? (char)b : '.';
  }
}

// The dump line by line: one read of up to line_width bytes per line, then
// one printf per field.
std::string reference_dump(InStream* in, int64_t byte_count,
                           const Settings& settings) {
  const int line_width = settings.line_width;
  const int hex_mode = settings.hex_mode;
  const int char_mode = settings.char_mode;
  std::string text;
  std::string line(line_width, '\0');
  char field[64];
  while (byte_count != 0) {
    long long position = in_tell(in);
    size_t want = (size_t)line_width;
    if (byte_count > 0 && byte_count < line_width) want = (size_t)byte_count;
    size_t n = in_read(in, line.data(), want);
    if (n == 0) break;
    if (settings.show_offsets == 1) {
      snprintf(field, sizeof field, "%06llx  ", position);
      text += field;
    }
    if (hex_mode == 1) {
      for (size_t i = 0; i < n; ++i) {
        snprintf(field, sizeof field, "%02x ", (unsigned char)line[i]);
        text += field;
      }
    }
    if (char_mode != 0) {
      if (hex_mode == 1) text.append(3 * (line_width - n) + 3, ' ');
      for (size_t i = 0; i < n; ++i)
        text += reference_char(char_mode, (unsigned char)line[i]);
    }
    text += "\n";
    if (byte_count > 0) byte_count -= (int64_t)n;
  }
  return text;
}

// Every byte value in turn, `size` bytes.
std::string byte_ramp(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = (char)(i * 7 + i / 256);
  return bytes;
}

struct DumpResult {
  std::string text;
  int64_t position;  // of the input after the dump
  int eof;           // its end-of-file indicator
};

class HexDumpTest : public SettingsTest {
 protected:
  void TearDown() override { free_hex_context(&hex_); }

  void set_layout(int hex, int chars, int offsets, int width) {
    settings_.hex_mode = hex;
    settings_.char_mode = chars;
    settings_.show_offsets = offsets;
    settings_.line_width = width;
  }

  HexContext hex_ = {};

  // Positions `in` at `start`: through a seek of the file, or, with
  // `buffered`, after a fill so that the dump starts inside the buffer.
  static void position_input(InStream* in, int64_t start, bool buffered) {
    if (buffered) in_fill(in);
    ASSERT_EQ(0, in_seek(in, start));
  }

  DumpResult fast(InStream* in, int64_t start, bool buffered, int64_t count) {
    position_input(in, start, buffered);
    TestOutput output;
    dump_hex(in, &output.out, count, &settings_, &hex_);
    return {output.text(), in_tell(in), in->eof};
  }

  DumpResult slow(InStream* in, int64_t start, bool buffered, int64_t count) {
    position_input(in, start, buffered);
    std::string text = reference_dump(in, count, settings_);
    return {text, in_tell(in), in->eof};
  }

  // Dumps `bytes` from `start` both ways and compares text, the position
  // after and the end-of-file indicator.
  void expect_same(const std::string& bytes, int64_t start, bool buffered,
                   int64_t count) {
    TestInput fast_input(bytes);
    TestInput slow_input(bytes);
    DumpResult want = slow(&slow_input.in, start, buffered, count);
    DumpResult got = fast(&fast_input.in, start, buffered, count);
    EXPECT_EQ(want.text, got.text);
    EXPECT_EQ(want.position, got.position);
    EXPECT_EQ(want.eof, got.eof);
  }
};

TEST_F(HexDumpTest, MatchesReferenceInEveryLayout) {
  // Three rounds of all 256 values and a few more, so that widths 16 and 17
  // end on a short line.
  const std::string bytes = byte_ramp(3 * 256 + 5);
  const int widths[] = {1, 16, 17};
  const int64_t counts[] = {0, -1, -7, 5, 16, 160, 17 * 9, 700, 5000};
  const int64_t starts[] = {0, 3, 0x100};
  for (int width : widths) {
    for (int hex = 0; hex <= 1; ++hex) {
      for (int chars = 0; chars <= 3; ++chars) {
        for (int offsets = 0; offsets <= 1; ++offsets) {
          set_layout(hex, chars, offsets, width);
          for (int64_t start : starts) {
            for (int64_t count : counts) {
              SCOPED_TRACE(testing::Message()
                           << "width " << width << " hex " << hex << " chars "
                           << chars << " offsets " << offsets << " start "
                           << start << " count " << count);
              expect_same(bytes, start, false, count);
            }
          }
        }
      }
    }
  }
}

// Inputs longer than the stream's buffer: lines that straddle its end are
// read through the dump's line space, and lines longer than the output buffer
// (or with a gap longer than it) are written in pieces.
TEST_F(HexDumpTest, MatchesReferenceAcrossBufferEnds) {
  struct Case {
    int hex, chars, offsets, width;
    int64_t start;
    bool buffered;  // start inside the filled buffer, off the line grid
    int64_t count;
  };
  static const Case cases[] = {
      {1, 2, 1, 16, 5, true, -1},
      {1, 0, 0, 16, 5, true, -1},
      {0, 3, 1, 16, 5, true, 300001},
      {1, 2, 1, 17, 0, false, -1},
      {1, 2, 1, 300000, 0, false, -1},
      {1, 0, 1, 300000, 7, false, 250000},
      {0, 1, 0, 300000, 7, false, -1},
      // After 13 full lines the output buffer has less room than the last
      // line's gap of 14,997 spaces.
      {1, 2, 1, 5000, 0, false, 13 * 5000 + 1},
  };
  const std::string bytes = byte_ramp(650000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "width " << c.width << " hex " << c.hex << " chars "
                 << c.chars << " start " << c.start << " count " << c.count);
    set_layout(c.hex, c.chars, c.offsets, c.width);
    expect_same(bytes, c.start, c.buffered, c.count);
  }
}

TEST_F(HexDumpTest, KnownLines) {
  struct Case {
    const char* name;
    int hex, chars, offsets, width;
    std::string bytes;
    int64_t count;
    std::string want;
  };
  const std::string gap33(33, ' ');
  const Case cases[] = {
      {"hello", 1, 2, 1, 16, "Hello\n", -1,
       "000000  48 65 6c 6c 6f 0a " + gap33 + "Hello.\n"},
      {"full line gap is three spaces", 1, 2, 0, 4, "abcd", -1,
       "61 62 63 64    abcd\n"},
      {"count 20 of width 16", 1, 0, 1, 16, byte_ramp(40), 20,
       "000000  00 07 0e 15 1c 23 2a 31 38 3f 46 4d 54 5b 62 69 \n"
       "000010  70 77 7e 85 \n"},
      {"hex only ends in a space", 1, 0, 0, 16, "\x01\xff", -1, "01 ff \n"},
      {"characters only have no gap", 0, 2, 0, 16, "ab\x01", -1, "ab.\n"},
      {"width 1", 1, 2, 1, 1, "ab", -1, "000000  61    a\n000001  62    b\n"},
      {"alphanumeric", 0, 1, 0, 16, "aZ9 ,\xe9\x7f\x09", -1, "aZ9.....\n"},
      {"ascii", 0, 2, 0, 16, "aZ9 ,\xe9\x7f\x09", -1, "aZ9 ,...\n"},
      {"all printable", 0, 3, 0, 16, "aZ9 ,\xe9\x7f\x09", -1,
       "aZ9 ,\xe9\x7f.\n"},
      {"empty input", 1, 2, 1, 16, "", -1, ""},
      {"count 0", 1, 2, 1, 16, "abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_layout(c.hex, c.chars, c.offsets, c.width);
    TestInput input(c.bytes);
    TestOutput output;
    dump_hex(&input.in, &output.out, c.count, &settings_, &hex_);
    EXPECT_EQ(c.want, output.text());
  }
}

TEST_F(HexDumpTest, CharacterColumnStartsInColumn60) {
  set_layout(1, 2, 1, 16);
  TestInput input("Hello\n" + byte_ramp(16));
  TestOutput output;
  dump_hex(&input.in, &output.out, 6, &settings_, &hex_);
  dump_hex(&input.in, &output.out, 16, &settings_, &hex_);
  std::string text = output.text();
  size_t second = text.find('\n') + 1;
  EXPECT_EQ(59u, text.find("Hello."));
  EXPECT_EQ(second + 59, text.size() - 17);  // 16 characters and "\n"
}

// Where the input stands, and its end-of-file indicator, after the dump.
TEST_F(HexDumpTest, LeavesInputAfterLastByteShown) {
  struct Case {
    size_t size;
    int64_t count;
    int64_t want_position;
    int want_eof;
  };
  static const Case cases[] = {
      {32, 5, 5, 0},    // not 16: no byte past the count is read
      {32, 32, 32, 0},  // the count ends first: no read finds the end
      {32, -1, 32, 1},  // the read after the last full line finds nothing
      {20, -1, 20, 1},  // a short last line sets the indicator
      {20, 40, 20, 1}, {0, -1, 0, 1}, {32, 0, 0, 0},
  };
  set_layout(1, 2, 1, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "size " << c.size << " count " << c.count);
    TestInput input(byte_ramp(c.size));
    TestOutput output;
    dump_hex(&input.in, &output.out, c.count, &settings_, &hex_);
    EXPECT_EQ(c.want_position, in_tell(&input.in));
    EXPECT_EQ(c.want_eof, input.in.eof);
  }
}

// Offsets from 16 MiB on take more than six digits, and positions past
// 4 GiB keep all their digits. The files are sparse.
TEST_F(HexDumpTest, LongOffsets) {
  struct Case {
    int64_t start;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {0xfffff8, 16,
       "fffff8  00 00 00 00 00 00 00 00 61 62 63 64 65 66 67 68 \n"
       "1000008  69 6a 6b 6c 6d 6e 6f 70 \n"},
      {0xffffff8, 16,
       "ffffff8  00 00 00 00 00 00 00 00 61 62 63 64 65 66 67 68 \n"
       "10000008  69 6a 6b 6c 6d 6e 6f 70 \n"},
      {0xfffffff8, 16,
       "fffffff8  00 00 00 00 00 00 00 00 61 62 63 64 65 66 67 68 \n"
       "100000008  69 6a 6b 6c 6d 6e 6f 70 \n"},
      {0x123456780, 16,
       "123456780  00 00 00 00 00 00 00 00 61 62 63 64 65 66 67 68 \n"
       "123456790  69 6a 6b 6c 6d 6e 6f 70 \n"},
      {0x123456780, 24,
       "123456780  00 00 00 00 00 00 00 00 61 62 63 64 65 66 67 68 69 6a 6b "
       "6c 6d 6e 6f 70 \n"},
  };
  for (const Case& c : cases) {
    // Filled first, a full line of 16 is written by the run of full lines;
    // else by the line-at-a-time path.
    for (int fill = 0; fill <= 1; ++fill) {
      SCOPED_TRACE(testing::Message() << c.start << " fill " << fill);
      set_layout(1, 0, 1, c.width);
      FILE* file = tmpfile();
      ASSERT_NE(nullptr, file);
      ASSERT_EQ(0, fseeko(file, c.start + 8, SEEK_SET));
      fputs("abcdefghijklmnop", file);
      rewind(file);
      InStream in;
      ASSERT_EQ(1, in_open(&in, file));
      ASSERT_EQ(0, in_seek(&in, c.start));
      if (fill) in_fill(&in);
      TestOutput output;
      dump_hex(&in, &output.out, -1, &settings_, &hex_);
      EXPECT_EQ(c.want, output.text());
      in_close(&in);
      fclose(file);
    }
  }
}

// Counts what is written to it and keeps its first and last bytes: a gap of
// gigabytes is not worth keeping whole.
struct CountingSink {
  std::string head;  // the first 16 bytes
  std::string tail;  // the last 16 bytes
  int64_t written;
  int64_t spaces;  // bytes of the writes that held nothing but spaces
};

ssize_t count_write(void* cookie, const char* bytes, size_t n) {
  CountingSink* sink = (CountingSink*)cookie;
  if (sink->head.size() < 16)
    sink->head.append(bytes,
                      n < 16 - sink->head.size() ? n : 16 - sink->head.size());
  sink->tail.append(bytes, n < 16 ? n : 16);
  if (sink->tail.size() > 16) sink->tail.erase(0, sink->tail.size() - 16);
  // All spaces: the first is a space and each byte equals the next.
  if (n > 0 && bytes[0] == ' ' && memcmp(bytes, bytes + 1, n - 1) == 0)
    sink->spaces += (int64_t)n;
  sink->written += (int64_t)n;
  return (ssize_t)n;
}

// A line_width so large that the gap of a short line, 3 * (width - n) + 3,
// is past the range of an int.
TEST_F(HexDumpTest, GapOfHugeWidthIsCountedIn64Bits) {
  const int width = 0x30000000;
  set_layout(1, 2, 1, width);
  // The dump's line space for that width is allocated, but hardly touched.
  ASSERT_EQ(1, hex_line_room(&hex_, width));
  CountingSink check = {};
  cookie_io_functions_t io = {};
  io.write = count_write;
  FILE* sink = fopencookie(&check, "w", io);
  ASSERT_NE(nullptr, sink);
  OutStream out;
  out_open(&out, sink, "check");
  TestInput input("a");
  dump_hex(&input.in, &out, -1, &settings_, &hex_);
  out_close(&out);
  fclose(sink);
  const int64_t gap = 3 * ((int64_t)width - 1) + 3;
  EXPECT_EQ("000000  61      ", check.head);
  EXPECT_EQ("              a\n", check.tail);
  EXPECT_EQ(11 + gap + 2, check.written);
  // All but the first and the last buffer of text are spaces.
  EXPECT_LE(gap - 2 * OUT_BUFFER_SIZE, check.spaces);
}

}  // namespace

// The runs of full lines have vector writers (SSSE3, and the same built for
// AVX2) and a plain one; all must print what the reference prints, in every
// layout, from offsets where the offset column grows from six digits to
// seven, from seven to eight, and from eight to nine past 4 GiB.
TEST_F(HexDumpTest, VectorAndPlainRunsMatchReference) {
  std::string bytes = byte_ramp(4 * 256 + 9);
  const int64_t starts[] = {0,         7,        0xfffff0 - 256,
                            0xffffff0 - 512, 0x100000000 - 1000};
  // 0: the plain loops, 1: the SSSE3 ones, 2: the best this processor has.
  for (int vectors = 0; vectors <= 2; ++vectors) {
    hex_.plain_loops = vectors == 0;
    hex_.ssse3_loops = vectors == 1;
    for (int hex = 0; hex <= 1; ++hex) {
      for (int chars = 0; chars <= 3; ++chars) {
        for (int offsets = 0; offsets <= 1; ++offsets) {
          set_layout(hex, chars, offsets, 16);
          for (int64_t start : starts) {
            SCOPED_TRACE(testing::Message()
                         << "vectors " << vectors << " hex " << hex
                         << " chars " << chars << " offsets " << offsets
                         << " start " << start);
            // The bytes sit at `start` in a file with a hole before them.
            FILE* fast_file = tmpfile();
            FILE* slow_file = tmpfile();
            ASSERT_NE(nullptr, fast_file);
            ASSERT_NE(nullptr, slow_file);
            for (FILE* f : {fast_file, slow_file}) {
              int64_t at = start < 4096 ? 0 : start;
              ASSERT_EQ(0, fseeko(f, at, SEEK_SET));
              fwrite(bytes.data(), 1, bytes.size(), f);
              rewind(f);
            }
            InStream fast_in, slow_in;
            in_open(&fast_in, fast_file);
            in_open(&slow_in, slow_file);
            DumpResult want = slow(&slow_in, start, false, -1);
            DumpResult got = fast(&fast_in, start, false, -1);
            EXPECT_EQ(want.text, got.text);
            EXPECT_EQ(want.position, got.position);
            EXPECT_EQ(want.eof, got.eof);
            in_close(&fast_in);
            in_close(&slow_in);
            fclose(fast_file);
            fclose(slow_file);
          }
        }
      }
    }
  }
}
