// digits.h - the digits of numbers in text: the hex digit characters, the
// tables of digit pairs, the powers of ten, and how many digits a number
// has in decimal or in hex.
//
// The dump and the writer spend much of their time turning numbers into
// text, so these are constant tables and inline functions, made by the
// compiler.
#ifndef QJ_BASE_DIGITS_H_
#define QJ_BASE_DIGITS_H_

#include <bit>
#include <cstdint>

inline constexpr char hex_digits[] = "0123456789abcdef";

// Two digits at a time: `decimal` holds "00" to "99", `hex` "00" to "ff",
// each pair at twice its value.
struct DigitPairs {
  char decimal[200];
  char hex[512];
};

constexpr DigitPairs make_digit_pairs() {
  DigitPairs pairs = {};
  for (int i = 0; i < 100; ++i) {
    pairs.decimal[2 * i] = (char)('0' + i / 10);
    pairs.decimal[2 * i + 1] = (char)('0' + i % 10);
  }
  for (int i = 0; i < 256; ++i) {
    pairs.hex[2 * i] = hex_digits[i >> 4];
    pairs.hex[2 * i + 1] = hex_digits[i & 0x0f];
  }
  return pairs;
}

inline constexpr DigitPairs digit_pairs = make_digit_pairs();

// 10^0 .. 10^19, every one below 2^64.
inline constexpr uint64_t powers_of_ten[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// Decimal digits of the value, at least one (for zero too).
inline int decimal_digits(uint64_t value) {
  int bits = 64 - std::countl_zero(value | 1);
  // bits * log10(2), rounded up, then one less when the value is below
  // that power of ten.
  int digits = ((bits * 1233) >> 12) + 1;
  return digits - ((value | 1) < powers_of_ten[digits - 1]);
}

// Hex digits of the value, at least one (for zero too).
inline int hex_digit_count(uint64_t value) {
  return (64 - std::countl_zero(value | 1) + 3) / 4;
}

#endif  // QJ_BASE_DIGITS_H_
