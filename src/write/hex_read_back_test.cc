// hex_read_back_test.cc - read_hex_bytes against a loop of fscanf "%2x", and
// read_hex_dump against the bytes that a slow reference dump shows.
//
// The randomized comparison runs a few seconds at most with a fixed seed;
// set QJ_LONG_DIFF=1 in the environment for a run a hundred times longer.
#include "write/hex_read_back.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "test_util.h"

using namespace std::string_literals;

namespace {

// What the read-back did: the bytes written, the text consumed, and the
// end-of-file indicator of the text.
struct ReadBack {
  std::string bytes;
  size_t consumed;
  int eof;
};

// The loop as the C library runs it.
ReadBack library_read_back(const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  FILE* f = text.empty() ? tmpfile() : fmemopen(copy.data(), copy.size(), "r");
  ReadBack r = {};
  unsigned value;
  while (fscanf(f, "%2x", &value) == 1) r.bytes += (char)value;
  r.eof = feof(f) != 0;
  clearerr(f);
  size_t rest = 0;
  while (getc(f) != EOF) ++rest;
  r.consumed = text.size() - rest;
  fclose(f);
  return r;
}

// Ours, with the input buffer holding the first `split` bytes before the
// first refill.
ReadBack our_read_back(const std::string& text, size_t split,
                       int vectors = HEX_AVX2) {
  TestInput input(text.substr(split));
  memcpy(input.in.data, text.data(), split);
  input.in.end = split;
  TestOutput output;
  read_hex_bytes_using(&input.in, &output.out, vectors);
  return ReadBack{output.text(), (size_t)in_tell(&input.in), input.in.eof};
}

std::string hex_of(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char two[4];
    snprintf(two, sizeof two, "%02x ", c);
    out += two;
  }
  return out;
}

void expect_same(const std::string& text, size_t split, int vectors = HEX_AVX2) {
  ReadBack want = library_read_back(text);
  ReadBack got = our_read_back(text, split, vectors);
  SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, split at " +
               std::to_string(split));
  EXPECT_EQ(hex_of(want.bytes), hex_of(got.bytes));
  EXPECT_EQ(want.consumed, got.consumed);
  EXPECT_EQ(want.eof, got.eof);
}

struct HexCase {
  std::string text;
  std::string want_bytes;
  int want_next;  // the character left unread, EOF at the end
};

const HexCase hex_cases[] = {
    {"41 42\n43", "\x41\x42\x43", EOF},
    {"4142", "\x41\x42", EOF},
    {"414", "\x41\x04", EOF},
    {"41 zz 42", "\x41", 'z'},
    {"000000  41", "\x00\x00\x00\x41"s, EOF},
    {"", "", EOF},
    {"  \r\n", "", EOF},
    {"0a0B Cd\t\v\fEf\r\n", "\x0a\x0b\xcd\xef", EOF},
    {"0x41", "\x00\x41"s, EOF},  // "0x" is a prefix and reads as zero
    {"-1 +2", "\xff\x02", EOF},  // a sign counts within the two characters
    {"41-", "\x41", EOF},        // a sign alone is taken and fails
    {"41 \x08 42", "\x41", '\x08'},
};

TEST(ReadHexBytes, Cases) {
  for (const HexCase& c : hex_cases) {
    SCOPED_TRACE(c.text);
    TestInput input(c.text);
    TestOutput output;
    read_hex_bytes(&input.in, &output.out);
    EXPECT_EQ(hex_of(c.want_bytes), hex_of(output.text()));
    EXPECT_EQ(c.want_next, in_getc(&input.in));
  }
}

TEST(ReadHexBytes, MatchesLibraryAtEverySplit) {
  const std::string texts[] = {
      "41 42\n43", "414",     "41 zz 42", "000000  41", "0x41 0X 0xg",
      "a b c",     "-1 +2 -", "+-1",      "7\0 8"s,     "ff\n",
      "ff",        "f",       "  ",       "-0x1",
  };
  for (const std::string& text : texts) {
    for (size_t split = 0; split <= text.size(); ++split) {
      expect_same(text, split);
    }
  }
}

// A dump of every byte value, longer than the input buffer, read back whole.
TEST(ReadHexBytes, LongDumpCrossesBufferEnds) {
  std::string text;
  std::string bytes;
  for (int i = 0; i < 120000; ++i) {
    unsigned char b = (unsigned char)(i * 37 + i / 256);
    char two[4];
    snprintf(two, sizeof two, "%02x", b);
    text += two;
    text += i % 16 == 15 ? "\n" : (i % 7 == 0 ? "" : " ");
    bytes += (char)b;
  }
  ASSERT_GT(text.size(), 256u * 1024);
  ReadBack got = our_read_back(text, 0);
  EXPECT_TRUE(got.bytes == bytes);
  EXPECT_EQ(text.size(), got.consumed);
  EXPECT_EQ(1, got.eof);
  // The same text with garbage near its end stops right there.
  std::string cut = text;
  cut[cut.size() - 100] = 'g';
  expect_same(cut, 0);
}

TEST(ReadHexBytes, RandomTextsMatchLibrary) {
  const std::string pieces[] = {
      " ",  "\n", "\t", "\r\n", "\v", "\f", "0", "00",  "41",  "7",
      "ab", "F",  "0x", "0X",   "-",  "+",  "g", "\0"s, "fff", "a0b1c2d3e4f5",
  };
  const int piece_count = sizeof pieces / sizeof *pieces;
  int rounds = getenv("QJ_LONG_DIFF") != nullptr ? 200000 : 2000;
  std::mt19937_64 rng(77031);
  for (int i = 0; i < rounds; ++i) {
    std::string text;
    int count = (int)(rng() % 12);
    for (int j = 0; j < count; ++j) text += pieces[rng() % piece_count];
    expect_same(text, rng() % (text.size() + 1));
    if (HasFailure()) break;
  }
}

}  // namespace

// Lines as the hex dump writes them, whole lines read with vector
// instructions, each spoilt in one place with a character that the line
// reader must leave to "%2x": odd digit counts, signs, "0x", upper case,
// other white space, a foreign character. Both readers must match the
// library, with the spoilt place anywhere in a line and lines cut anywhere
// by the buffer's end.
TEST(ReadHexBytes, WholeLinesMatchLibraryWithBothReaders) {
  std::mt19937 random(4242);
  const char* spoilers[] = {"",  "a",  "abc", "+", "-", "0x", "0X", "AB",
                            "\t", "\r\n", "\v", "\f", "g", "  ", "x", "\n\n"};
  for (int vectors = HEX_PLAIN; vectors <= HEX_AVX2; ++vectors) {
    for (int round = 0; round < 300; ++round) {
      std::string text;
      int lines = 1 + (int)(random() % 6);
      for (int line = 0; line < lines; ++line) {
        std::string bytes(16, '\0');
        for (char& b : bytes) b = (char)random();
        text += hex_of(bytes) + "\n";
      }
      const char* spoiler = spoilers[random() % (sizeof spoilers /
                                                 sizeof *spoilers)];
      size_t at = random() % (text.size() + 1);
      if (random() % 2) {
        text.insert(at, spoiler);
      } else if (*spoiler != '\0' && at < text.size()) {
        text.replace(at, 1, spoiler);
      }
      SCOPED_TRACE(testing::Message() << "vectors " << vectors << " round "
                                      << round << " at " << at);
      expect_same(text, 0, vectors);
      expect_same(text, random() % (text.size() + 1), vectors);
    }
  }
}

namespace {

// The dump as its lines are described, one snprintf per field: the slow
// reference that read_hex_dump is checked against (it is not our dump).
std::string reference_dump(const std::string& bytes, int width, int offsets,
                           int chars, int squeeze, long first_offset) {
  std::string text;
  char field[32];
  std::string last;
  int in_run = 0;
  for (size_t at = 0; at < bytes.size(); at += (size_t)width) {
    std::string line = bytes.substr(at, (size_t)width);
    if (squeeze && line.size() == (size_t)width && line == last) {
      if (!in_run) text += "*\n";
      in_run = 1;
      continue;
    }
    in_run = 0;
    last = line.size() == (size_t)width ? line : std::string();
    if (offsets) {
      snprintf(field, sizeof field, "%06lx  ", first_offset + (long)at);
      text += field;
    }
    for (unsigned char b : line) {
      snprintf(field, sizeof field, "%02x ", b);
      text += field;
    }
    if (chars) {
      text += std::string(3 * (width - line.size()) + 3, ' ');
      for (unsigned char b : line)
        text += b >= 0x20 && b <= 0x7e ? (char)b : '.';
    }
    text += "\n";
  }
  if (in_run) {
    snprintf(field, sizeof field, "%06lx\n", first_offset + (long)bytes.size());
    text += field;
  }
  return text;
}

struct HexDumpRead {
  int status;
  std::string bytes;
  std::string err;
};

// read_hex_dump over `text`, the input buffer holding its first `split`
// bytes before the first refill.
HexDumpRead read_dump(const std::string& text, size_t split, int width,
                      int gaps = GAPS_ZERO, const std::string& initial = "",
                      int vectors = HEX_AVX2) {
  TestInput input(text.substr(split));
  memcpy(input.in.data, text.data(), split);
  input.in.end = split;
  TestOutput output(initial);
  HexReadBack how = {"t", width, gaps};
  testing::internal::CaptureStderr();
  int status = read_hex_dump_using(&input.in, &output.out, &how, vectors);
  std::string err = testing::internal::GetCapturedStderr();
  return HexDumpRead{status, output.text(), err};
}

// Bytes with runs of one value in them, for squeezed dumps.
std::string bytes_with_runs(std::mt19937* random, size_t size) {
  std::string bytes(size, '\0');
  for (char& b : bytes) b = (char)(*random)();
  for (size_t i = 0; i < size; ++i)
    if ((i / 24) % 3 == 1 || i + 10 > size) bytes[i] = '\x5a';
  return bytes;
}

}  // namespace

// Every layout, width and size, with the text cut by the buffer's end at
// many places, and with and without the vector path.
TEST(ReadHexDump, EveryLayoutGivesTheBytesBack) {
  std::mt19937 random(912);
  for (int vectors = HEX_PLAIN; vectors <= HEX_AVX2; ++vectors) {
    for (int width : {1, 3, 16, 17, 40}) {
      for (size_t size : {0u, 1u, 15u, 16u, 17u, 50u, 200u}) {
        std::string bytes = bytes_with_runs(&random, size);
        for (int layout = 0; layout < 6; ++layout) {
          int offsets = layout & 1 || layout >= 4;
          int chars = (layout & 2) != 0;
          int squeeze = layout >= 4;
          std::string text = reference_dump(bytes, width, offsets, chars,
                                            squeeze, 0x123 * (layout & 1));
          SCOPED_TRACE(testing::Message() << "vectors " << vectors << " width "
                                          << width << " size " << size << "\n"
                                          << text);
          for (int k = 0; k < 8; ++k) {
            size_t split = k == 0 ? 0 : random() % (text.size() + 1);
            HexDumpRead got =
                read_dump(text, split, width, GAPS_ZERO, "", vectors);
            ASSERT_EQ(STATUS_OK, got.status) << got.err << " split " << split;
            ASSERT_EQ(hex_of(bytes), hex_of(got.bytes)) << "split " << split;
          }
        }
      }
    }
  }
}

TEST(ReadHexDump, GapsByOutput) {
  const std::string text = "000010  41 \n000013  42 \n000016\n";
  const std::string zeros = "000000  00 00 \n*\n000006\n";
  struct GapCase {
    std::string text;
    int gaps;
    std::string initial;
    std::string want;
  };
  const GapCase cases[] = {
      {text, GAPS_ZERO, "", "A\0\0B\0\0"s},
      {text, GAPS_HOLE, "", "A\0\0B\0\0"s},
      {text, GAPS_KEEP, "abcdefgh", "AbcBefgh"},  // the file keeps its bytes
      // A squeezed run of zeros is a hole only where holes read as zeros.
      {zeros, GAPS_HOLE, "", "\0\0\0\0\0\0"s},
      {zeros, GAPS_KEEP, "abcdefgh", "\0\0\0\0\0\0gh"s},
      {zeros + "000007  41 \n", GAPS_HOLE, "", "\0\0\0\0\0\0\0A"s},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.text + std::to_string(c.gaps));
    HexDumpRead got = read_dump(c.text, 0, 16, c.gaps, c.initial);
    EXPECT_EQ(STATUS_OK, got.status);
    EXPECT_EQ(hex_of(c.want), hex_of(got.bytes));
  }
}

// The line named in the message, wherever the buffer's end falls and
// whichever path read the lines before it.
TEST(ReadHexDump, NamesTheLineWhereHexStops) {
  std::mt19937 random(5);
  std::string good;
  for (int line = 0; line < 40; ++line) {
    std::string bytes(16, '\0');
    for (char& b : bytes) b = (char)random();
    good += hex_of(bytes) + (line % 3 == 0 ? "\r\n" : "\n");
  }
  const std::string sixteen =
      "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff";
  std::string five_a_line;
  for (int line = 0; line < 20; ++line) five_a_line += "01 23 45 67 89\n";
  struct StopCase {
    std::string text;
    int width;
    int want_line;
  };
  const StopCase cases[] = {
      {good + "4g\n", 16, 41},
      {good + "\n\n  41 -\n", 16, 43},
      {"41\n\n" + good + "x", 16, 43},
      {good.substr(0, 200) + "z" + good.substr(200), 16, 5},
      {reference_dump(std::string(100, 'a'), 16, 1, 1, 0, 0) + "00  41\n", 16,
       8},
      {reference_dump(std::string(100, 'a'), 16, 1, 1, 1, 0) + "*\n", 16, 4},
      // Bare lines whose 16 pairs in a row cross line ends, and whose last
      // pair ends a line.
      {"0011\n2233\n" + sixteen + " x\n", 16, 3},
      {"0011\n" + sixteen + "\n" + sixteen + "\nx\n", 16, 4},
      {five_a_line + "x\n", 16, 21},
  };
  for (int vectors = HEX_PLAIN; vectors <= HEX_AVX2; ++vectors) {
    for (const StopCase& c : cases) {
      for (size_t split = 0; split <= c.text.size(); split += 7) {
        SCOPED_TRACE(testing::Message()
                     << "vectors " << vectors << " split " << split << "\n"
                     << c.text);
        HexDumpRead got =
            read_dump(c.text, split, c.width, GAPS_ZERO, "", vectors);
        EXPECT_EQ(STATUS_RECORD_TEXT, got.status);
        ASSERT_EQ(
            "t: not a hex dump at line " + std::to_string(c.want_line) + ".\n",
            got.err);
      }
    }
  }
}

// A bare text whose first line is longer than any line with columns, and
// runs of digits as other tools print them, wherever the buffer's end falls.
TEST(ReadHexDump, LongBareLines) {
  std::mt19937 random(31);
  std::string bytes(700, '\0');
  for (char& b : bytes) b = (char)random();
  std::string spaced = hex_of(bytes);  // one line of 700 pairs
  std::string run;
  for (unsigned char b : bytes) {
    char two[3];
    snprintf(two, sizeof two, "%02x", b);
    run += two;
    if (run.size() % 61 == 60) run += "\n";
  }
  for (const std::string& text : {spaced + "\n", spaced, run, "\n" + run}) {
    for (size_t split = 0; split <= text.size(); split += 97) {
      SCOPED_TRACE(testing::Message() << "split " << split);
      HexDumpRead got = read_dump(text, split, 16);
      ASSERT_EQ(STATUS_OK, got.status) << got.err;
      ASSERT_EQ(hex_of(bytes), hex_of(got.bytes));
    }
  }
}
