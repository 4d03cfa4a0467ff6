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
// character for their leading zeros, end the field. A field shorter than
// eight characters is stored as eight, so up to seven bytes past its end
// (within LINE_SLACK) get stray zeros that later text overwrites.
inline char* put_word(char* at, const IntegerForm& form, int zero,
                             int width, uint32_t value) {
  char sign;
  value = integer_magnitude(form, zero, value, &sign);
  int digits = decimal_digits(value);
  int length = digits + (sign != 0);
  int total = width > length ? width : length;

  uint32_t high = value / 100;  // below 656
  uint32_t top = high / 100;    // below 7
  uint16_t low_pair, middle_pair;
  memcpy(&low_pair, digit_pairs.decimal + 2 * (value - 100 * high), 2);
  memcpy(&middle_pair, digit_pairs.decimal + 2 * (high - 100 * top), 2);
  uint64_t pad = 0x0101010101010101ull * (unsigned char)(zero ? '0' : ' ');
  // In memory order: three pad bytes, then the five digits.
  uint64_t word = (uint64_t)('0' + top) << 24 | (uint64_t)middle_pair << 32 |
                  (uint64_t)low_pair << 48;
  uint64_t keep = ~0ull << (8 * (8 - digits));
  word = (word & keep) | (pad & ~keep);
  if (total <= 8) {
    word >>= 8 * (8 - total);
    memcpy(at, &word, 8);
  } else {
    fill_field(at, total - 8, zero ? '0' : ' ');
    memcpy(at + total - 8, &word, 8);
  }
  put_sign(at, zero, total - length, sign);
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

// For a magnitude of 1 to 10 digits (by that count): which bytes of the
// ten-digit text are digits, in the word of its last eight and the pair of
// its first two (first byte lowest); the others are its leading zeros.
struct DigitKeep {
  uint64_t last8;
  uint16_t first_two;
};

constexpr DigitKeep make_digit_keep(int digits) {
  int lead = 10 - digits;
  int lead8 = lead > 2 ? lead - 2 : 0;
  int lead2 = lead < 2 ? lead : 2;
  return {~0ull << (8 * lead8), (uint16_t)(0xffffu << (8 * lead2))};
}

inline constexpr DigitKeep digit_keep[11] = {
    {},  // no magnitude has no digit
    make_digit_keep(1), make_digit_keep(2), make_digit_keep(3),
    make_digit_keep(4), make_digit_keep(5), make_digit_keep(6),
    make_digit_keep(7), make_digit_keep(8), make_digit_keep(9),
    make_digit_keep(10),
};

// put_decimal32 for a field of 10 to 16 characters (11 to 16 for a signed
// form) which therefore always takes all of it: the ten digits of the
// magnitude end the field, their leading zeros turned into the pad
// character in registers, after two stores of padding.
[[gnu::always_inline]] inline char* put_decimal32_wide(char* at,
                                                       const IntegerForm& form,
                                                       int zero, int width,
                                                       uint32_t value) {
  char sign;
  value = integer_magnitude(form, zero, value, &sign);
  int digits = decimal_digits(value);

  uint32_t high = value / 100000000;  // below 43
  uint16_t first_two;
  memcpy(&first_two, digit_pairs.decimal + 2 * high, 2);
  uint64_t last8 = eight_digits(value - high * 100000000);
  uint64_t pad = 0x0101010101010101ull * (unsigned char)(zero ? '0' : ' ');
  const DigitKeep& keep = digit_keep[digits];
  last8 = ((last8 ^ pad) & keep.last8) ^ pad;
  first_two = (uint16_t)(((first_two ^ pad) & keep.first_two) ^ pad);

  memcpy(at, &pad, 8);
  memcpy(at + 8, &pad, 8);
  char* end = at + width;
  memcpy(end - 10, &first_two, 2);
  memcpy(end - 8, &last8, 8);
  // An unsigned form has no sign, and its padding is in place already.
  if (form.is_signed) put_sign(at, zero, width - digits - (sign != 0), sign);
  return end;
}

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

#endif  // QJ_DUMP_INTEGER_TEXT_H_
