// hex_lines_test.cc - the AVX2 line decoder against a slow reference that
// reads each pair with strtoul: every byte value at every place of a line,
// and runs of lines with every kind of white space between them.
#include "write/hex_lines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#ifdef QJ_HEX_VECTOR

namespace {

// The 16 bytes of a 48-character line of "%02x " groups, or "" when the
// line is not of that form (any white space may stand after a pair, a line
// end only after the last: lines are counted from the white space between
// the lines taken).
std::string slow_line(const unsigned char* p) {
  std::string bytes;
  for (int i = 0; i < 16; ++i) {
    const unsigned char* pair = p + 3 * i;
    if (!isxdigit(pair[0]) || !isxdigit(pair[1]) || !isspace(pair[2]) ||
        (i < 15 && pair[2] == '\n'))
      return "";
    char two[3] = {(char)pair[0], (char)pair[1], '\0'};
    bytes += (char)strtoul(two, nullptr, 16);
  }
  return bytes;
}

std::string line_of(std::mt19937* random, int upper) {
  std::string line;
  for (int i = 0; i < 16; ++i) {
    char three[4];
    snprintf(three, sizeof three, upper ? "%02X " : "%02x ",
             (unsigned)((*random)() & 0xff));
    line += three;
  }
  return line;
}

}  // namespace

TEST(HexLinesAvx2, EveryByteAtEveryPlace) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 random(1601);
  for (int upper = 0; upper <= 1; ++upper) {
    const std::string good = line_of(&random, upper);
    for (int place = 0; place < 48; ++place) {
      for (int c = 0; c < 256; ++c) {
        // Room after the line, as a buffer has: the decoder must not care
        // what stands there.
        std::string line = good + std::string(32, (char)(c ^ 0x55));
        line[(size_t)place] = (char)c;
        const unsigned char* p = (const unsigned char*)line.data();
        std::string want = slow_line(p);
        unsigned char out[16];
        memset(out, 0xee, sizeof out);
        int got = decode_line_avx2(p, out);
        SCOPED_TRACE(testing::Message() << "place " << place << " byte " << c);
        ASSERT_EQ(!want.empty(), got == 1);
        if (got)
          ASSERT_EQ(want, std::string((const char*)out, 16));
        else
          ASSERT_EQ(std::string(16, '\xee'), std::string((char*)out, 16));
      }
    }
  }
}

// Lines one after the other with white space between them: the decoder
// takes whole lines while they come, counts the line ends it passes, and
// stops at the first line that is not whole or not of the form.
TEST(HexLinesAvx2, RunsOfLines) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 random(77);
  const char* between[] = {"\n", "\r\n", "\n\n", " \n", "\t", "", "\v\f\n"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int lines = 1 + (int)(random() % 9);
    for (int i = 0; i < lines; ++i) {
      std::string line = line_of(&random, (int)(random() % 2));
      if (random() % 8 == 0) line[random() % 48] = "g-x\n 0"[random() % 6];
      text += line + between[random() % (sizeof between / sizeof *between)];
    }
    // The text ends somewhere: a line cut short is left alone.
    std::string whole = text.substr(0, text.size() - random() % 50);
    // The slow way: line by line, each with the white space after it.
    std::string want;
    int64_t want_ends = 0;
    size_t want_taken = 0;
    while (whole.size() - want_taken >= 48) {
      std::string bytes =
          slow_line((const unsigned char*)whole.data() + want_taken);
      if (bytes.empty()) break;
      want += bytes;
      want_ends += whole[want_taken + 47] == '\n';
      size_t at = want_taken + 48;
      while (at < whole.size() && isspace((unsigned char)whole[at]))
        want_ends += whole[at++] == '\n';
      want_taken = at;
    }
    std::string room = whole + std::string(64, 'z');
    const unsigned char* begin = (const unsigned char*)room.data();
    unsigned char out[16 * 16];
    size_t got_lines = 0;
    int64_t got_ends = 5;
    const unsigned char* stop = decode_lines_avx2(
        begin, begin + whole.size(), out, 16, &got_lines, &got_ends);
    SCOPED_TRACE(testing::Message() << "round " << round << "\n" << whole);
    ASSERT_EQ(want.size() / 16, got_lines);
    ASSERT_EQ(want, std::string((const char*)out, want.size()));
    ASSERT_EQ(5 + want_ends, got_ends);
    ASSERT_EQ(want_taken, (size_t)(stop - begin));
  }
}

#endif
