// integer_text.h - the integer fields of record text, written straight into
// a line as printf prints them with each type's conversion.
//
// A record dump of integers spends most of its time here, so these are
// inline functions over fixed stores and tables of digit pairs; the record
// dump tests hold every one of them to printf.
#ifndef QJ_DUMP_INTEGER_TEXT_H_
#define QJ_DUMP_INTEGER_TEXT_H_

#include <cstdint>
#include <cstring>

#include "base/digits.h"
#include "dump/line_text.h"
#include "format/item_tables.h"
#include "format/record_format.h"
#include "platform/cpu_features.h"

// The value of n (1 to 4) bytes, least significant first, as
// bytes_to_unsigned gives it; inline, since it runs for every integer.
inline uint32_t load_unsigned(const unsigned char* bytes, int n) {
  switch (n) {
    case 1:
      return bytes[0];
    case 2:
      return bytes[0] | (uint32_t)bytes[1] << 8;
    case 3:
      return bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16;
    default:
      return bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
             (uint32_t)bytes[3] << 24;
  }
}

// The same for a value stored most significant byte first (F_REVERSE).
inline uint32_t load_reversed(const unsigned char* bytes, int n) {
  switch (n) {
    case 1:
      return bytes[0];
    case 2:
      return bytes[1] | (uint32_t)bytes[0] << 8;
    case 3:
      return bytes[2] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[0] << 16;
    default:
      return bytes[3] | (uint32_t)bytes[2] << 8 | (uint32_t)bytes[1] << 16 |
             (uint32_t)bytes[0] << 24;
  }
}

// The value of eight bytes, least significant first, and of eight stored
// most significant byte first.
inline uint64_t load_quad(const unsigned char* bytes) {
  return load_unsigned(bytes, 4) | (uint64_t)load_unsigned(bytes + 4, 4) << 32;
}

inline uint64_t load_quad_reversed(const unsigned char* bytes) {
  return (uint64_t)load_reversed(bytes, 4) << 32 | load_reversed(bytes + 4, 4);
}

// Writes `count` values of SIZE bytes, `step` bytes apart, each as its
// 2 * SIZE hex digits (what "%0*x" prints with that width) and a separator;
// returns the end. The digits of each byte come from the table of pairs,
// most significant byte first.
template <int SIZE, bool REVERSE>
char* put_hex_run(char* at, const unsigned char* bytes, int count,
                         int step, char separator) {
  for (int i = 0; i < count; ++i, bytes += step) {
    for (int j = 0; j < SIZE; ++j) {
      unsigned char b = REVERSE ? bytes[j] : bytes[SIZE - 1 - j];
      memcpy(at + 2 * j, digit_pairs.hex + 2 * b, 2);
    }
    at[2 * SIZE] = separator;
    at += 2 * SIZE + 1;
  }
  return at;
}

// By byte order and by size - 1; no type has five to seven bytes.
using HexRunWriter = char* (*)(char*, const unsigned char*, int, int, char);
inline constexpr HexRunWriter hex_run_writers[2][8] = {
    {put_hex_run<1, false>, put_hex_run<2, false>, put_hex_run<3, false>,
     put_hex_run<4, false>, nullptr, nullptr, nullptr, put_hex_run<8, false>},
    {put_hex_run<1, true>, put_hex_run<2, true>, put_hex_run<3, true>,
     put_hex_run<4, true>, nullptr, nullptr, nullptr, put_hex_run<8, true>},
};

// Sign-extends `value` for a signed form and sets *sign to the character
// before the digits ('-', ' ' for the space flag of F_ZERO, or 0); returns
// the magnitude. Random signs are common in data, so this avoids branches.
inline uint32_t integer_magnitude(const IntegerForm& form, int zero,
                                         uint32_t value, char* sign) {
  if (!form.is_signed) {
    *sign = 0;
    return value;
  }
  int shift = 32 - form.bits;
  int32_t number = (int32_t)(value << shift) >> shift;
  uint32_t negative = number < 0;
  uint32_t minus = 0u - negative;
  *sign = (char)(('-' & minus) | ((zero ? ' ' : 0) & ~minus));
  return ((uint32_t)number ^ minus) + negative;
}

// Digits of the magnitude in the form's base, at least one.
inline int integer_digits(const IntegerForm& form, uint64_t value) {
  if (!form.hex) return decimal_digits(value);
  return hex_digit_count(value);
}

// integer_magnitude for the 64-bit forms.
inline uint64_t quad_magnitude(const IntegerForm& form, int zero,
                               uint64_t value, char* sign) {
  if (!form.is_signed) {
    *sign = 0;
    return value;
  }
  uint64_t negative = value >> 63;
  uint64_t minus = 0 - negative;
  *sign = (char)(('-' & minus) | ((zero ? ' ' : 0) & ~minus));
  return (value ^ minus) + negative;
}

// Fills the `n` characters at `dest` with `c`. Fields of up to 16 are two
// overlapping fixed stores, which inline, where memset would be a call.
inline void fill_field(char* dest, int n, char c) {
  if (n >= 8 && n <= 16) {
    uint64_t run = 0x0101010101010101ull * (unsigned char)c;
    memcpy(dest, &run, 8);
    memcpy(dest + n - 8, &run, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t run = 0x01010101u * (unsigned char)c;
    memcpy(dest, &run, 4);
    memcpy(dest + n - 4, &run, 4);
  } else if (n > 16) {
    memset(dest, c, (size_t)n);
  } else {
    if (n > 0) dest[0] = c;
    if (n > 1) dest[1] = c;
    if (n > 2) dest[2] = c;
  }
}

// Puts the sign of a field of `pad` padding characters at `at`: before the
// zeros, or right before the digits. Without zeros the place before the
// digits takes the sign or a space of the padding, one store either way,
// with no branch on the sign. (With zeros the signed forms always have a
// sign, the space flag's space or a minus, and the others never.)
inline void put_sign(char* at, int zero, int pad, char sign) {
  int has_sign = sign != 0;
  if (zero) {
    if (has_sign) at[0] = sign;
  } else if (pad + has_sign > 0) {
    at[pad + has_sign - 1] = (char)(sign + (1 - has_sign) * ' ');
  }
}

// put_sign for a right-aligned field of `total` characters whose padding
// is in place, ended by the `digits` digits of its magnitude: a signed
// form's sign goes first before zeros, else right before the digits, where
// a field without a sign has a space of its padding (one store either way,
// with no branch on the sign). An unsigned form has no sign, and nothing
// to store.
inline void put_field_sign(char* at, const IntegerForm& form, int zero,
                           int total, int digits, char sign) {
  if (!form.is_signed) return;
  if (zero) {
    at[0] = sign;  // a signed form with zeros always has one
  } else if (total > digits) {
    at[total - digits - 1] = (char)(' ' | sign);  // sign is '-' or none
  }
}

// Writes the last `digits` hex digits of `value` into the bytes before `end`,
// two at a time from the right.
inline void put_hex_digits(char* end, int digits, uint64_t value) {
  for (; digits >= 2; digits -= 2, value >>= 8) {
    end -= 2;
    memcpy(end, digit_pairs.hex + 2 * (value & 0xff), 2);
  }
  if (digits != 0) *--end = hex_digits[value & 0x0f];
}

// Writes the field of put_integer at `at` for a width of 0 or more, and
// returns the end of it; the caller has made sure that the larger of width
// and type_widths of the type, the length of its widest value, fits there.
inline char* write_integer(char* at, const IntegerForm& form, int zero,
                                  int width, uint32_t value) {
  char sign;
  value = integer_magnitude(form, zero, value, &sign);
  int digits = integer_digits(form, value);
  int length = digits + (sign != 0);
  int total = width > length ? width : length;
  char* q = at + total;
  // The whole field is filled first and the digits then written over it.
  fill_field(at, total, zero ? '0' : ' ');
  if (form.hex) {
    put_hex_digits(q, digits, value);
  } else {
    for (; value >= 100; value /= 100) {
      q -= 2;
      memcpy(q, digit_pairs.decimal + 2 * (value % 100), 2);
    }
    if (value >= 10) {
      q -= 2;
      memcpy(q, digit_pairs.decimal + 2 * value, 2);
    } else {
      *--q = (char)('0' + value);
    }
  }
  put_sign(at, zero, total - length, sign);
  return at + total;
}

// write_integer for the 64-bit forms. A decimal value that passes 32 bits
// gives eight digits at a time from its remainder by 10^8, until the rest
// fits 32 bits and goes two digits at a time as in write_integer.
inline char* write_quad(char* at, const IntegerForm& form, int zero, int width,
                        uint64_t value) {
  char sign;
  value = quad_magnitude(form, zero, value, &sign);
  int digits = integer_digits(form, value);
  int length = digits + (sign != 0);
  int total = width > length ? width : length;
  char* q = at + total;
  fill_field(at, total, zero ? '0' : ' ');
  if (form.hex) {
    put_hex_digits(q, digits, value);
  } else {
    while (value > UINT32_MAX) {
      uint32_t low = (uint32_t)(value % 100000000);
      value /= 100000000;
      for (int i = 0; i < 4; ++i, low /= 100) {
        q -= 2;
        memcpy(q, digit_pairs.decimal + 2 * (low % 100), 2);
      }
    }
    uint32_t rest = (uint32_t)value;
    for (; rest >= 100; rest /= 100) {
      q -= 2;
      memcpy(q, digit_pairs.decimal + 2 * (rest % 100), 2);
    }
    if (rest >= 10) {
      q -= 2;
      memcpy(q, digit_pairs.decimal + 2 * rest, 2);
    } else {
      *--q = (char)('0' + rest);
    }
  }
  put_sign(at, zero, total - length, sign);
  return at + total;
}

// Appends what printf prints for an integer item of type `type` (T_S8 ..
// T_X64) with `width` and the value: "%*d", "%*u" or "%*x" with the length
// modifier of the type's size, and for F_ZERO (`zero`) "%0*u" or "%0*x", or
// "% 0*d" for the signed types, whose conversion carries the space flag.
// `value` holds the item's bytes as an unsigned number; the signed types
// sign-extend it from their own width. A negative width left-aligns, as
// the "*" width does. It is done here, inline, because a record dump of
// integers spends most of its time on this; the tests hold it to printf.
inline void put_integer(LineText* line, int type, int zero, int width,
                        uint64_t value) {
  const IntegerForm& form = integer_forms[type];
  int widest = width > type_widths[type] ? width : type_widths[type];
  if (width >= 0 && line->length + widest <= line->size - 1) {
    char* at = line->text + line->length;
    char* end = form.bits == 64
                    ? write_quad(at, form, zero, width, value)
                    : write_integer(at, form, zero, width, (uint32_t)value);
    line->length = end - line->text;
    return;
  }

  // Wide, left-aligned or overflowing fields, through a small text.
  char sign;
  if (form.bits == 64) {
    value = quad_magnitude(form, zero, value, &sign);
  } else {
    value = integer_magnitude(form, zero, (uint32_t)value, &sign);
  }
  int digits = integer_digits(form, value);
  int length = digits + (sign != 0);
  char text[24];
  char* p = text + sizeof text;
  for (int i = 0; i < digits; ++i, value = form.hex ? value >> 4 : value / 10)
    *--p = form.hex ? hex_digits[value & 0x0f] : (char)('0' + value % 10);
  if (sign != 0) *--p = sign;
  // A negative width left-aligns in spaces, as the "*" width does.
  int64_t w = width < 0 ? -(int64_t)width : width;
  int64_t pad = w > length ? w - length : 0;
  if (width < 0) {
    line_append(line, p, length);
    line_append_repeat(line, ' ', pad);
  } else if (!zero) {
    line_append_repeat(line, ' ', pad);
    line_append(line, p, length);
  } else {
    // Zeros go between the sign and the digits.
    if (sign != 0) line_append_char(line, *p++);
    line_append_repeat(line, '0', pad);
    line_append(line, p, digits);
  }
}

// Writes a 16-bit decimal field as write_integer writes it, from a word of
// its five digits that fixed stores put in place: the digits, with the pad
// character for their leading zeros and the sign before them, end the
// field. The leading zeros are counted in the word, and the sign goes into
// it, so that a field of up to eight characters is one store. A field
// shorter than eight characters is stored as eight, so up to seven bytes
// past its end (within LINE_SLACK) get stray bytes that later text
// overwrites. FIXED: the width is at least type_widths of the type, so the
// field is always `width` long, and where the next one starts does not
// wait for the digits to be counted. For a little-endian machine only.
template <bool FIXED>
inline char* put_word(char* at, const IntegerForm& form, int zero, int width,
                      uint32_t value) {
  char sign;
  value = integer_magnitude(form, zero, value, &sign);
  uint32_t high = value / 100;  // below 656
  uint32_t top = high / 100;    // below 7
  uint16_t low_pair, middle_pair;
  memcpy(&low_pair, digit_pairs.decimal + 2 * (value - 100 * high), 2);
  memcpy(&middle_pair, digit_pairs.decimal + 2 * (high - 100 * top), 2);
  // In memory order: three zeros, then the five digits.
  uint64_t word = 0x303030u | (uint64_t)('0' + top) << 24 |
                  (uint64_t)middle_pair << 32 | (uint64_t)low_pair << 48;
  // Bytes before the first significant digit, 3 to 7: the last digit
  // counts, zero or not.
  int lead = std::countr_zero((word ^ 0x3030303030303030ull) | 1ull << 63) >> 3;
  int digits = 8 - lead;
  int length = digits + (sign != 0);
  int total = FIXED ? width : width > length ? width : length;
  if (!zero) {
    // Leading zeros become spaces, and the one before the digits the sign.
    word ^= 0x1010101010101010ull & ((1ull << (8 * lead)) - 1);
    if (form.is_signed) {
      // Without zeros the sign is '-' or none: ' ' ^ '-' is '-' & 0x0d.
      uint64_t change = (unsigned char)sign & 0x0d;
      word ^= change << (8 * (lead - 1));
    }
  } else if (form.is_signed && total <= 8) {
    // First in the field, before the zeros; a signed form with zeros
    // always has a sign.
    word ^= (uint64_t)(unsigned char)(sign ^ '0') << (8 * (8 - total));
  }
  if (total <= 8) {
    word >>= 8 * (8 - total);
    memcpy(at, &word, 8);
  } else {
    fill_field(at, total - 8, zero ? '0' : ' ');
    memcpy(at + total - 8, &word, 8);
    if (zero && form.is_signed) at[0] = sign;
  }
  return at + total;
}

// The eight decimal digits of `value` (below 10^8), leading zeros and all,
// as a word whose lowest byte is the first digit, so that a little-endian
// store puts them in order. The halves of four digits are split into pairs
// and the pairs into digits side by side in the lanes of the word, each
// division a multiply by a reciprocal that is exact below 10^4 (by 100)
// and below 100 (by 10), with no table.
inline uint64_t eight_digits(uint32_t value) {
  uint64_t upper = value / 10000;
  uint64_t v = upper | (uint64_t)(value - upper * 10000) << 32;
  uint64_t q = (v * 10486) >> 20 & 0x0000007f0000007full;
  v = (v - q * 100) << 16 | q;
  q = (v * 103) >> 10 & 0x000f000f000f000full;
  v = (v - q * 10) << 8 | q;
  return v | 0x3030303030303030ull;
}

// The four decimal digits of `value` (below 10^4) as a word whose lowest
// byte is the first digit, by the last two steps of eight_digits.
inline uint32_t four_digits(uint32_t value) {
  uint32_t v = value / 100 | (value % 100) << 16;
  uint32_t q = (v * 103) >> 10 & 0x000f000fu;
  v = (v - q * 10) << 8 | q;
  return v | 0x30303030u;
}

#ifdef QJ_SSE2
// The sixteen decimal digits of high * 10^8 + low (each below 10^8), first
// digit first, in the lanes of a vector: each number is split into halves
// of four digits by a multiply by the reciprocal of 10^4; each half is
// copied into four lanes of 16 bits, which multiplies by reciprocals turn
// into it divided by 1000, 100, 10 and 1 (times four first, so that the
// products keep enough bits; the second multiply is a shift by a lane's own
// count); less ten times the lane before, that is one digit a lane.
inline __m128i sixteen_digits(uint32_t high, uint32_t low) {
  __m128i x = _mm_set_epi64x(low, high);
  __m128i q = _mm_srli_epi64(
      _mm_mul_epu32(x, _mm_set1_epi32((int)0xd1b71759)), 45);
  __m128i r = _mm_sub_epi32(x, _mm_mul_epu32(q, _mm_set1_epi32(10000)));
  // Halves as lanes of 32 bits, then of 16: q0 r0 q1 r1, times four.
  __m128i halves = _mm_or_si128(q, _mm_slli_epi64(r, 32));
  __m128i fours = _mm_slli_epi16(_mm_packs_epi32(halves, halves), 2);
  __m128i pairs = _mm_unpacklo_epi16(fours, fours);
  __m128i a = _mm_unpacklo_epi32(pairs, pairs);  // q0 four times, r0 too
  __m128i b = _mm_unpackhi_epi32(pairs, pairs);  // q1, r1
  const __m128i divide = _mm_setr_epi16(8389, 5243, 13108, (short)32768,
                                        8389, 5243, 13108, (short)32768);
  const __m128i shift =
      _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, (short)(1 << 15), 1 << 7,
                     1 << 11, 1 << 13, (short)(1 << 15));
  const __m128i ten = _mm_set1_epi16(10);
  a = _mm_mulhi_epu16(_mm_mulhi_epu16(a, divide), shift);
  b = _mm_mulhi_epu16(_mm_mulhi_epu16(b, divide), shift);
  a = _mm_sub_epi16(a, _mm_slli_epi64(_mm_mullo_epi16(a, ten), 16));
  b = _mm_sub_epi16(b, _mm_slli_epi64(_mm_mullo_epi16(b, ten), 16));
  return _mm_or_si128(_mm_packus_epi16(a, b), _mm_set1_epi8('0'));
}

// Sixteen bytes that turn a '0' into a space, then sixteen that leave it:
// the sixteen from 16 - n on change the first n.
alignas(16) inline constexpr unsigned char zeros_to_spaces[32] = {
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
};
#endif

// put_decimal32_wide from the magnitude's first two digits and its last
// eight (eight_digits): their leading zeros (counted in the text, of the
// first two and then of the last eight) are turned into the pad character
// in registers, and the field is padded with two stores where it is wider
// than the digits.
[[gnu::always_inline]] inline char* finish_decimal32_wide(
    char* at, const IntegerForm& form, int zero, int width, char sign,
    uint16_t first_two, uint64_t last8) {
  // 0 to 2 zeros, then 0 to 7 (the last digit stays, zero or not).
  int lead2 = std::countr_zero((uint32_t)(first_two ^ 0x3030u) | 0x10000u) >> 3;
  int lead8 = lead2 == 2 ? std::countr_zero((last8 ^ 0x3030303030303030ull) |
                                            1ull << 63) >> 3
                         : 0;
  if (!zero) {
    first_two ^= (uint16_t)(0x1010u & ((1u << (8 * lead2)) - 1));
    last8 ^= 0x1010101010101010ull & ((1ull << (8 * lead8)) - 1);
  }
  // Ten characters are the digits alone (unsigned: a signed form is wider).
  if (width > 10) {
    uint64_t pad = 0x0101010101010101ull * (unsigned char)(zero ? '0' : ' ');
    memcpy(at, &pad, 8);
    memcpy(at + 8, &pad, 8);
  }
  char* end = at + width;
  memcpy(end - 10, &first_two, 2);
  memcpy(end - 8, &last8, 8);
  put_field_sign(at, form, zero, width, 10 - lead2 - lead8, sign);
  return end;
}

// put_decimal32 for a field of 10 to 16 characters (11 to 16 for a signed
// form) which therefore always takes all of it: the ten digits of the
// magnitude end the field.
[[gnu::always_inline]] inline char* put_decimal32_wide(char* at,
                                                       const IntegerForm& form,
                                                       int zero, int width,
                                                       uint32_t value) {
  char sign;
  value = integer_magnitude(form, zero, value, &sign);
  uint32_t high = value / 100000000;  // below 43
  uint16_t first_two;
  memcpy(&first_two, digit_pairs.decimal + 2 * high, 2);
  uint64_t last8 = eight_digits(value - high * 100000000);
  return finish_decimal32_wide(at, form, zero, width, sign, first_two, last8);
}

#ifdef QJ_SSE2
// Two put_decimal32_wide fields (the values `a` and `b`), each followed by
// `separators` separator characters; returns the end. The last eight
// digits of both come from one sixteen_digits, which takes about what one
// eight_digits does.
[[gnu::always_inline]] inline char* put_decimal32_wide_pair(
    char* at, const IntegerForm& form, int zero, int width, uint32_t a,
    uint32_t b, char separator, int separators) {
  char sign_a, sign_b;
  a = integer_magnitude(form, zero, a, &sign_a);
  b = integer_magnitude(form, zero, b, &sign_b);
  uint32_t high_a = a / 100000000, high_b = b / 100000000;
  uint16_t first_a, first_b;
  memcpy(&first_a, digit_pairs.decimal + 2 * high_a, 2);
  memcpy(&first_b, digit_pairs.decimal + 2 * high_b, 2);
  __m128i last =
      sixteen_digits(a - high_a * 100000000, b - high_b * 100000000);
  uint64_t last_a = (uint64_t)_mm_cvtsi128_si64(last);
  uint64_t last_b = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(last, last));
  at = finish_decimal32_wide(at, form, zero, width, sign_a, first_a, last_a);
  if (separators == 1) {
    *at++ = separator;
  } else if (separators > 1) {
    memset(at, separator, (size_t)separators);
    at += separators;
  }
  at = finish_decimal32_wide(at, form, zero, width, sign_b, first_b, last_b);
  if (separators == 1) {
    *at++ = separator;
  } else if (separators > 1) {
    memset(at, separator, (size_t)separators);
    at += separators;
  }
  return at;
}
#endif

// Writes a 32-bit decimal field as write_integer writes it, with no loop:
// the ten digits of the magnitude, leading zeros and all, come from five
// pairs of the table into two words, and fixed stores of those words put
// the significant digits after the padding (held in registers, not read
// back from memory, which would stall on the pairs just stored). A field of
// up to 16 characters is padded with two fixed stores. The stores may reach
// up to 15 bytes past the field's end (within LINE_SLACK), with bytes that
// later text overwrites. For a little-endian machine only.
inline char* put_decimal32(char* at, const IntegerForm& form, int zero,
                           int width, uint32_t value) {
  if (width >= 10 + form.is_signed && width <= 16) {
    return put_decimal32_wide(at, form, zero, width, value);
  }
  char sign;
  value = integer_magnitude(form, zero, value, &sign);
  int digits = decimal_digits(value);
  int length = digits + (sign != 0);
  int total = width > length ? width : length;

  uint32_t high = value / 100000000;  // below 43
  uint32_t low = value - high * 100000000;
  uint32_t upper = low / 10000;
  uint32_t lower = low - upper * 10000;
  uint32_t a = upper / 100, c = lower / 100;
  uint16_t pairs[5];
  memcpy(&pairs[0], digit_pairs.decimal + 2 * high, 2);
  memcpy(&pairs[1], digit_pairs.decimal + 2 * a, 2);
  memcpy(&pairs[2], digit_pairs.decimal + 2 * (upper - 100 * a), 2);
  memcpy(&pairs[3], digit_pairs.decimal + 2 * c, 2);
  memcpy(&pairs[4], digit_pairs.decimal + 2 * (lower - 100 * c), 2);
  // The last eight digits in memory order, first digit lowest (a little
  // endian store), or the same with its leading zeros shifted out.
  uint64_t last8 = (uint64_t)pairs[1] | (uint64_t)pairs[2] << 16 |
                   (uint64_t)pairs[3] << 32 | (uint64_t)pairs[4] << 48;

  char pad = zero ? '0' : ' ';
  if (total <= 16) {
    uint64_t run = 0x0101010101010101ull * (unsigned char)pad;
    memcpy(at, &run, 8);
    memcpy(at + 8, &run, 8);
  } else {
    memset(at, pad, (size_t)(total - digits));
  }
  char* dest = at + total - digits;
  if (digits > 8) {
    char first_two[2];
    memcpy(first_two, &pairs[0], 2);
    if (digits == 10) *dest++ = first_two[0];
    *dest++ = first_two[1];
    memcpy(dest, &last8, 8);
  } else {
    uint64_t shifted = last8 >> (8 * (8 - digits));
    memcpy(dest, &shifted, 8);
  }
  put_sign(at, zero, total - length, sign);
  return at + total;
}

// A mask of the bytes of an eight-byte part of a digit text, `offset`
// bytes into it, that come after its first `lead` bytes (first byte
// lowest): the bytes of the part that are not leading zeros.
constexpr uint64_t keep_from(int lead, int offset, int bytes) {
  int zeros = lead - offset;
  if (zeros <= 0) return ~0ull;
  if (zeros >= bytes) return 0;
  return ~0ull << (8 * zeros);
}


// Writes a 64-bit decimal field as write_quad writes it, with no loop and
// no division but by constants. The twenty digits of the magnitude, leading
// zeros and all, are its first four (four_digits) and sixteen more (two
// eight_digits, or a vector of them where there is SSE2); their leading
// zeros become spaces in registers where the field is padded with them,
// and fixed stores put them at the field's end. A field of more than twenty
// characters is padded in front (two fixed stores up to 36); a shorter one
// takes only the parts of the text within it, shifted where they start
// before it. The stores may reach up to 7 bytes past the field's end
// (within LINE_SLACK), with bytes that later text overwrites. FIXED as for
// put_word. For a little-endian machine only.
template <bool FIXED>
[[gnu::always_inline]] inline char* put_decimal64(char* at,
                                                  const IntegerForm& form,
                                                  int zero, int width,
                                                  uint64_t value) {
  char sign;
  value = quad_magnitude(form, zero, value, &sign);
  int digits = decimal_digits(value);
  int length = digits + (sign != 0);
  int total = FIXED ? width : width > length ? width : length;

  uint64_t top = value / 10000000000000000ull;  // below 1845
  uint64_t rest = value - top * 10000000000000000ull;
  uint32_t high = (uint32_t)(rest / 100000000);
  uint32_t low = (uint32_t)(rest - (uint64_t)high * 100000000);
  uint32_t first4 = four_digits((uint32_t)top);
  int lead = 20 - digits;  // leading zeros, 0 to 19
  int lead16 = lead > 4 ? lead - 4 : 0;
  if (!zero) {
    first4 ^= 0x10101010u & ~(uint32_t)(~0ull << (8 * (lead < 4 ? lead : 4)));
  }
#ifdef QJ_SSE2
  __m128i last16 = sixteen_digits(high, low);
  if (!zero) {
    last16 = _mm_xor_si128(
        last16,
        _mm_loadu_si128((const __m128i*)(zeros_to_spaces + 16 - lead16)));
  }
#else
  uint64_t middle8 = eight_digits(high);
  uint64_t last8 = eight_digits(low);
  if (!zero) {
    middle8 ^= 0x1010101010101010ull & ~keep_from(lead16, 0, 8);
    last8 ^= 0x1010101010101010ull & ~keep_from(lead16, 8, 8);
  }
#endif

  char* end = at + total;
  if (FIXED || total >= 20) {
    if (total > 36) {
      memset(at, zero ? '0' : ' ', (size_t)(total - 20));
    } else if (total > 20) {
      uint64_t pad = 0x0101010101010101ull * (unsigned char)(zero ? '0' : ' ');
      memcpy(at, &pad, 8);
      memcpy(at + 8, &pad, 8);
    }
    memcpy(end - 20, &first4, 4);
#ifdef QJ_SSE2
    _mm_storeu_si128((__m128i*)(end - 16), last16);
#else
    memcpy(end - 16, &middle8, 8);
    memcpy(end - 8, &last8, 8);
#endif
    // Signed, the magnitude has at most 19 digits: the place before them
    // is in the field.
    if (form.is_signed) {
      if (zero) {
        at[0] = sign;
      } else {
        end[-digits - 1] = (char)(' ' | sign);  // '-' or none
      }
    }
    return end;
  }

#ifdef QJ_SSE2
  uint64_t middle8 = (uint64_t)_mm_cvtsi128_si64(last16);
  uint64_t last8 = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(last16,
                                                                  last16));
#endif
  // Each part that starts before the field loses its first bytes (all
  // padding), and the zeros shifted in are overwritten by the next part.
  if (total > 16) {
    uint32_t part = first4 >> (8 * (20 - total));
    memcpy(at, &part, 4);
  }
  if (total >= 16) {
    memcpy(end - 16, &middle8, 8);
  } else if (total > 8) {
    uint64_t part = middle8 >> (8 * (16 - total));
    memcpy(at, &part, 8);
  }
  if (total >= 8) {
    memcpy(end - 8, &last8, 8);
  } else {
    uint64_t part = last8 >> (8 * (8 - total));
    memcpy(at, &part, 8);
  }
  put_field_sign(at, form, zero, total, digits, sign);
  return end;
}

#endif  // QJ_DUMP_INTEGER_TEXT_H_
