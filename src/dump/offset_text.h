// offset_text.h - the offset column of every dump: what
// printf("%06llx  ", position) prints, the one home of its text.
#ifndef QJ_DUMP_OFFSET_TEXT_H_
#define QJ_DUMP_OFFSET_TEXT_H_

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/digits.h"

// Most bytes of the column: 16 digits and two spaces.
inline constexpr int OFFSET_TEXT = 18;

// The two digits of each byte value as a number, first digit lowest.
struct OffsetPairs {
  uint16_t value[256];
};

constexpr OffsetPairs make_offset_pairs() {
  OffsetPairs pairs = {};
  for (int b = 0; b < 256; ++b)
    pairs.value[b] = (uint16_t)((unsigned char)digit_pairs.hex[2 * b] |
                                (unsigned char)digit_pairs.hex[2 * b + 1] << 8);
  return pairs;
}

inline constexpr OffsetPairs offset_pairs = make_offset_pairs();

// Writes the column for `position` at p: at least six lower-case hex
// digits, zero-filled, then two spaces. Returns its end; the caller leaves
// room for OFFSET_TEXT bytes.
inline char* put_offset_text(char* p, uint64_t position) {
  if (position <= 0xffffffff) {
    // Six to eight digits, built as one word, leading zeros shifted out.
    uint64_t w = (uint64_t)offset_pairs.value[position >> 24] |
                 (uint64_t)offset_pairs.value[(position >> 16) & 0xff] << 16 |
                 (uint64_t)offset_pairs.value[(position >> 8) & 0xff] << 32 |
                 (uint64_t)offset_pairs.value[position & 0xff] << 48;
    int digits = position < 0x1000000 ? 6 : position < 0x10000000 ? 7 : 8;
    w >>= 8 * (8 - digits);
    if constexpr (std::endian::native == std::endian::little) {
      memcpy(p, &w, 8);
    } else {
      for (int i = 0; i < 8; ++i) p[i] = (char)(w >> (8 * i));
    }
    p += digits;
  } else {
    int digits = hex_digit_count(position);
    char* q = p + digits;
    for (; q - p >= 2; position >>= 8) {
      q -= 2;
      memcpy(q, digit_pairs.hex + 2 * (position & 0xff), 2);
    }
    if (q > p) p[0] = hex_digits[position & 0x0f];
    p += digits;
  }
  p[0] = ' ';
  p[1] = ' ';
  return p + 2;
}

#endif  // QJ_DUMP_OFFSET_TEXT_H_
