// in_place_float_edges_test.cc - floats whose text sits at the edge of how
// they are shown (ties of the last decimal, subnormals, the largest values,
// zeros of both signs, infinities, NaNs), dumped at every precision and in
// both byte orders: the unedited text written back in place leaves every
// byte as it was, and a one-digit edit changes that value alone, to what
// the C library reads the new text as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

struct FloatKind {
  char letter;
  size_t size;
};

const FloatKind kinds[] = {{'h', 2}, {'f', 4}, {'r', 6},
                           {'d', 8}, {'D', 10}, {'G', 12}};

void put_le(std::string* out, uint64_t bits, size_t n) {
  for (size_t i = 0; i < n; ++i) out->push_back((char)(bits >> (8 * i)));
}

// Values of a kind, least significant byte first: its edges, then bytes
// drawn from a seed.
std::string edge_values(const FloatKind& kind) {
  std::string out;
  if (kind.letter == 'h') {
    for (uint64_t b : {0x0001u, 0x03ffu, 0x0400u, 0x7bffu, 0x3c00u, 0x3800u,
                       0x2e66u, 0x0000u, 0x8000u, 0x7c00u, 0x7e00u, 0x8001u,
                       0xfbffu, 0x1400u, 0x3555u})
      put_le(&out, b, 2);
  } else if (kind.letter == 'f') {
    for (float x : {0.0625f, 0.0005f, 0.00125f, 2.5f, 0.5f, 1.0005f,
                    123456.5f, 0.015625f, 0.3125f, 16777216.0f, 1e7f}) {
      uint32_t b;
      memcpy(&b, &x, 4);
      put_le(&out, b, 4);
    }
    for (uint64_t b : {0x1u, 0x7fffffu, 0x800000u, 0x7f7fffffu, 0x80000001u,
                       0x7f800000u, 0xff800000u, 0x7fc00000u, 0x80000000u,
                       0x3dcccccdu, 0x3a83126fu, 0x4b7fffffu})
      put_le(&out, b, 4);
  } else if (kind.letter == 'd') {
    for (double x : {0.0625, 0.0005, 0.00125, 2.5, 0.5, 1.0005, 123456.5,
                     0.015625, 0.1, 1e22, 1e23, 9007199254740994.0, 1e-310}) {
      uint64_t b;
      memcpy(&b, &x, 8);
      put_le(&out, b, 8);
    }
    for (uint64_t b : {0x1ull, 0xfffffffffffffull, 0x10000000000000ull,
                       0x7fefffffffffffffull, 0x8000000000000001ull,
                       0x7ff0000000000000ull, 0x7ff8000000000000ull,
                       0x8000000000000000ull, 0x433fffffffffffffull})
      put_le(&out, b, 8);
  }
  out += made_bytes(kind.size * 40, 2654435761u + (uint32_t)kind.size);
  return out;
}

std::string dump_of(const std::string& binary, const std::string& format) {
  CliRun dump;
  dump.args = {"-f", "-r" + format, "d"};
  dump.files = {{"d", binary}};
  CliResult result = run_qj(dump);
  EXPECT_EQ(0, result.status) << result.err;
  return read_file(result.folder + "/d.qjt");
}

CliResult write_back(const std::string& binary, const std::string& text) {
  CliRun write;
  write.args = {"-w", "-f", "d.qjt"};
  write.files = {{"d", binary}, {"d.qjt", text}};
  return run_qj(write);
}

// Each format of the table: the kinds, both byte orders, the precisions 0
// to 27 and a few with an exponent.
std::vector<std::string> display_parts() {
  std::vector<std::string> parts;
  for (int p = 0; p <= 27; ++p) parts.push_back(":." + std::to_string(p));
  for (int p : {0, 3, 9, 17, 27}) parts.push_back(":." + std::to_string(p) + "e");
  return parts;
}

TEST(InPlaceFloatEdges, AnUneditedTextLeavesEveryByte) {
  for (const FloatKind& kind : kinds) {
    const std::string values = edge_values(kind);
    for (int reversed = 0; reversed < 2; ++reversed) {
      std::string binary = values;
      if (reversed)
        for (size_t at = 0; at < binary.size(); at += kind.size)
          std::reverse(binary.begin() + (long)at,
                       binary.begin() + (long)(at + kind.size));
      for (const std::string& part : display_parts()) {
        std::string format =
            std::string(reversed ? "~" : "") + kind.letter + part;
        SCOPED_TRACE(format);
        CliResult result = write_back(binary, dump_of(binary, format));
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_TRUE(read_file(result.folder + "/d") == binary)
            << "an unedited value was written";
        EXPECT_EQ("<missing>", read_file(result.folder + "/d.qj-undo"));
      }
    }
  }
}

// The text's record lines, four values each, and the spans of the values.
struct Token {
  size_t line_start;
  size_t at;
  size_t length;
};

std::vector<Token> value_tokens(const std::string& text) {
  std::vector<Token> tokens;
  size_t line = 0, start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') continue;
    if (line >= 2) {
      size_t j = start;
      while (j < i) {
        while (j < i && text[j] == ' ') ++j;
        size_t k = j;
        while (k < i && text[k] != ' ') ++k;
        if (k > j) tokens.push_back({start, j, k - j});
        j = k;
      }
    }
    ++line;
    start = i + 1;
  }
  return tokens;
}

// One digit of one value edited, for singles and doubles in both orders at
// several precisions: that value's bytes become what strtod reads (rounded
// to the type), and every other byte stays.
TEST(InPlaceFloatEdges, OneDigitChangesItsValueAlone) {
  const char letters[] = {'f', 'd'};
  int round = 0;
  for (char letter : letters) {
    const size_t size = letter == 'f' ? 4 : 8;
    for (int reversed = 0; reversed < 2; ++reversed) {
      for (const char* part : {":.0", ":.3", ":.9", ":.17", ":.27", ":.3e",
                               ":.17e"}) {
        std::string binary;
        for (int i = 0; i < 24; ++i) {
          double x = (i % 3 == 0) ? 2.5 + i : (i % 3 == 1) ? 1.0 / (i + 3)
                                                           : -1234.5625 * i;
          uint64_t bits;
          if (size == 4) {
            float f = (float)x;
            uint32_t b;
            memcpy(&b, &f, 4);
            bits = b;
          } else {
            memcpy(&bits, &x, 8);
          }
          std::string value;
          put_le(&value, bits, size);
          if (reversed) std::reverse(value.begin(), value.end());
          binary += value;
        }
        std::string format =
            std::string("4") + (reversed ? "~" : "") + letter + part;
        SCOPED_TRACE(format);
        std::string text = dump_of(binary, format);
        std::vector<Token> tokens = value_tokens(text);
        ASSERT_EQ(24u, tokens.size());
        const size_t which = (size_t)(5 + 7 * round++) % 24;
        const Token& t = tokens[which];
        // The first digit of the value, moved on by one.
        size_t digit = t.at;
        while (!isdigit((unsigned char)text[digit])) ++digit;
        text[digit] = text[digit] == '9' ? '1' : (char)(text[digit] + 1);
        std::string fresh = text.substr(t.at, t.length);

        std::string want = binary;
        uint64_t bits;
        if (size == 4) {
          float f = strtof(fresh.c_str(), nullptr);
          uint32_t b;
          memcpy(&b, &f, 4);
          bits = b;
        } else {
          double d = strtod(fresh.c_str(), nullptr);
          memcpy(&bits, &d, 8);
        }
        std::string value;
        put_le(&value, bits, size);
        if (reversed) std::reverse(value.begin(), value.end());
        want.replace(which * size, size, value);
        ASSERT_TRUE(want != binary) << fresh << " is the value it was";

        CliResult result = write_back(binary, text);
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_TRUE(read_file(result.folder + "/d") == want)
            << "value " << which << " as " << fresh;
        EXPECT_EQ("<missing>", read_file(result.folder + "/d.qj-undo"));
      }
    }
  }
}

}  // namespace
