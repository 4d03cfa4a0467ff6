// utf8_text_test.cc - utf8_sequence_length against a decoder written from
// the definition: a sequence is valid when its bits make a code point that
// needs exactly that many bytes and is no surrogate and at most U+10FFFF.
#include "dump/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The slow way: the lead byte's pattern gives the length, the bits give the
// code point, and the code point must be one of that length.
int reference_length(const unsigned char* b, size_t n) {
  int length;
  uint32_t code;
  if (b[0] < 0x80) return 1;
  if ((b[0] & 0xe0) == 0xc0) {
    length = 2;
    code = b[0] & 0x1f;
  } else if ((b[0] & 0xf0) == 0xe0) {
    length = 3;
    code = b[0] & 0x0f;
  } else if ((b[0] & 0xf8) == 0xf0) {
    length = 4;
    code = b[0] & 0x07;
  } else {
    return 0;
  }
  if (n < (size_t)length) return 0;
  for (int i = 1; i < length; ++i) {
    if ((b[i] & 0xc0) != 0x80) return 0;
    code = code << 6 | (b[i] & 0x3f);
  }
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length]) return 0;  // overlong
  if (code >= 0xd800 && code <= 0xdfff) return 0;
  if (code > 0x10ffff) return 0;
  return length;
}

// Every lead byte with every second byte, the third and fourth bytes from a
// set that holds each kind (continuation bytes at their edges, others), and
// every length of what is at hand.
TEST(Utf8SequenceLength, AgreesWithTheDefinition) {
  static const unsigned char others[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90,
                                         0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xe0,
                                         0xf0, 0xff};
  for (int lead = 0; lead < 256; ++lead) {
    for (int second = 0; second < 256; ++second) {
      for (unsigned char third : others) {
        for (unsigned char fourth : others) {
          unsigned char b[4] = {(unsigned char)lead, (unsigned char)second,
                                third, fourth};
          for (size_t n = 1; n <= 4; ++n) {
            ASSERT_EQ(reference_length(b, n), utf8_sequence_length(b, n))
                << std::hex << lead << " " << second << " " << (int)third
                << " " << (int)fourth << " n " << n;
          }
        }
      }
    }
  }
}

}  // namespace
