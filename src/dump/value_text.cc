// value_text.cc - appends floating values to a record line as the printf
// conversions print them.
//
// Every value is turned into a field: an optional sign character, a head of
// digits, a run of zeros and a tail (the exponent), then padded to the width.
// The run of zeros carries the part of a huge precision that lies beyond the
// exact decimal expansion of the value, so a precision of INT_MAX costs no
// more than a small one: those digits are zeros by arithmetic, never text.
//
// A value m * 2^q with -64 <= q and a whole part below 2^64 is printed here
// by exact integer arithmetic in both notations, rounding half to even as
// glibc's printf does in the default rounding mode. Other doubles, and long
// doubles that a double holds exactly, go through std::to_chars, which is
// exact too; the remaining long doubles through snprintf, at a precision no
// longer than their exact expansion.
#include "dump/value_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/digits.h"

namespace {

// One printed value before padding: sign, head, zeros, tail.
struct Field {
  char sign;              // 0, '-' or ' '
  const char* head;       // digits (and the decimal point)
  int64_t head_length;
  int64_t zeros;          // zeros after the head
  const char* tail;       // the exponent, or nothing
  int64_t tail_length;
  int zero_pad;           // fill the width with zeros after the sign
};

// Appends `field` right-aligned in `width` characters; a negative width
// left-aligns it in -width characters and fills with spaces, as the "*"
// width of printf does.
void put_field(LineText* line, int width, const Field& field) {
  int64_t w = width;
  int left = 0;
  if (w < 0) {
    left = 1;
    w = -w;
  }
  int64_t length = (field.sign != 0) + field.head_length + field.zeros +
                   field.tail_length;
  int64_t pad = w > length ? w - length : 0;

  if (!left && !field.zero_pad) line_append_repeat(line, ' ', pad);
  if (field.sign != 0) line_append_char(line, field.sign);
  if (!left && field.zero_pad) line_append_repeat(line, '0', pad);
  line_append(line, field.head, field.head_length);
  line_append_repeat(line, '0', field.zeros);
  line_append(line, field.tail, field.tail_length);
  if (left) line_append_repeat(line, ' ', pad);
}

// The sign character of a floating value (negative is 0 or 1): the zero
// conversions carry the space flag, which puts a space where a minus sign
// would go. Signs in data are as good as random, so no branch takes them.
char float_sign(int negative, int zero) {
  int minus = -negative;
  return (char)(('-' & minus) | ((zero ? ' ' : 0) & ~minus));
}

// Appends "inf" or "nan" with its sign. glibc pads these with spaces even
// under the zero flag, but keeps the space flag's space.
void put_special(LineText* line, int is_nan, int negative, int width,
                 int zero) {
  Field field = {float_sign(negative, zero), is_nan ? "nan" : "inf", 3,
                 0, "", 0, 0};
  put_field(line, width, field);
}

int bit_length(uint64_t m) { return 64 - std::countl_zero(m); }

// Digits after the point that the exact expansion of m * 2^q (m odd) holds.
int64_t fraction_digits(int q) { return q < 0 ? -(int64_t)q : 0; }

// An upper bound on the significant decimal digits of m * 2^q (m odd, not
// zero): m * 5^-q has at most log10(m) + -q * log10(5) + 1 digits when q is
// negative, and m * 2^q has at most (bits of m + q) * log10(2) + 1.
int64_t significant_digits(uint64_t m, int q) {
  int64_t bits = bit_length(m);
  if (q >= 0) return (bits + q) * 30103 / 100000 + 2;
  return (bits * 30103 + -(int64_t)q * 69898) / 100000 + 2;
}

// Precision to hand to an exact formatter for m * 2^q (m odd, or zero): no
// more than the digits that can be non-zero, but at least one when a point
// is wanted at all. The rest of `precision` are zeros.
int capped_precision(uint64_t m, int q, int precision, int exp) {
  int64_t need = m == 0 ? 0 : exp ? significant_digits(m, q)
                                  : fraction_digits(q);
  if (need < 1) need = 1;
  return precision < need ? precision : (int)need;
}

// Adds one to the decimal digits text[0 .. n), carrying left; returns 1
// when the carry runs out of the left end (every digit was 9).
int increment_digits(char* text, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (text[i] != '9') {
      ++text[i];
      return 0;
    }
    text[i] = '0';
  }
  return 1;
}

// Splits m * 2^q into its whole part and the `*k` bits of its fraction;
// returns 0 when -64 <= q and m * 2^q < 2^64 do not both hold.
int split_point(uint64_t m, int q, uint64_t* whole, uint64_t* frac, int* k) {
  *frac = 0;
  *k = 0;
  if (q >= 0) {
    if (m != 0 && bit_length(m) + q > 64) return 0;
    *whole = m << q;
  } else if (q < -64) {
    return 0;
  } else if (q == -64) {
    *whole = 0;
    *frac = m;
    *k = 64;
  } else {
    *k = -q;
    *whole = m >> *k;
    *frac = m & ((uint64_t{1} << *k) - 1);
  }
  return 1;
}

// The next decimal digit of a fraction of k bits (1 <= k <= 64): frac * 10
// as a 128-bit number hi:lo, whose part above the k bits is the digit.
int next_digit(uint64_t* frac, int k) {
  uint64_t lo_half = (*frac & 0xffffffffu) * 10;
  uint64_t hi_half = (*frac >> 32) * 10;
  uint64_t lo = lo_half + (hi_half << 32);
  uint64_t hi = (hi_half >> 32) + (lo < lo_half);
  if (k == 64) {
    *frac = lo;
    return (int)hi;
  }
  *frac = lo & ((uint64_t{1} << k) - 1);
  return (int)((hi << (64 - k)) | (lo >> k));
}

// Writes m * 2^q in fixed notation with `precision` digits after the point
// (precision at most 64, no more than the digits of the exact expansion, so
// the whole text fits in 20 + 1 + 64 bytes) into `out`, when -64 <= q and
// m * 2^q < 2^64; returns its length, or 0 when the value is out of reach.
// Rounds half to even on the exact remainder.
int small_fixed(char* out, uint64_t m, int q, int precision) {
  uint64_t whole, frac;
  int k;
  if (precision > 64 || !split_point(m, q, &whole, &frac, &k)) return 0;
  char digits[64];
  memset(digits, '0', sizeof digits);
  for (int i = 0; i < precision && frac != 0; ++i) {
    digits[i] = (char)('0' + next_digit(&frac, k));
  }

  if (k > 0 && frac != 0) {
    uint64_t half = uint64_t{1} << (k - 1);
    int last_odd = precision > 0 ? (digits[precision - 1] - '0') & 1
                                 : (int)(whole & 1);
    if (frac > half || (frac == half && last_odd)) {
      // whole is below 2^63 here, so it cannot overflow.
      if (increment_digits(digits, precision)) ++whole;
    }
  }

  char* p = std::to_chars(out, out + 20, whole).ptr;
  if (precision > 0) {
    *p++ = '.';
    memcpy(p, digits, (size_t)precision);
    p += precision;
  }
  return (int)(p - out);
}

// Writes m * 2^q in "e" notation with `precision` digits after the point
// (precision below 90), under the conditions of small_fixed; returns its
// length, or 0. The exact expansion has at most 20 + 64 significant
// digits; they are written out as far as the rounding digit and rounded
// half to even as text.
int small_exp(char* out, uint64_t m, int q, int precision) {
  uint64_t whole, frac;
  int k;
  if (precision >= 90 || !split_point(m, q, &whole, &frac, &k)) return 0;
  char exact[96];
  int n = 0;
  int exponent = 0;
  if (whole != 0) {
    n = (int)(std::to_chars(exact, exact + 20, whole).ptr - exact);
    exponent = n - 1;
  } else if (frac != 0) {
    exponent = -1;
    int d;
    while ((d = next_digit(&frac, k)) == 0) --exponent;
    exact[n++] = (char)('0' + d);
  } else {
    exact[n++] = '0';
  }
  // Digits up to the one that decides the rounding; what is left of the
  // fraction, and the whole digits past it, tell a tie from a majority.
  int wanted = precision + 1;
  while (frac != 0 && n <= wanted) {
    exact[n++] = (char)('0' + next_digit(&frac, k));
  }

  if (n > wanted) {
    int d = exact[wanted];
    int up = d > '5';
    if (d == '5') {
      up = frac != 0 || (exact[wanted - 1] - '0') & 1;
      for (int i = wanted + 1; i < n && !up; ++i) up = exact[i] != '0';
    }
    if (up && increment_digits(exact, wanted)) {
      exact[0] = '1';  // 9.99 became 10.0
      ++exponent;
    }
  } else {
    memset(exact + n, '0', (size_t)(wanted - n));
  }

  char* p = out;
  *p++ = exact[0];
  if (precision > 0) {
    *p++ = '.';
    memcpy(p, exact + 1, (size_t)precision);
    p += precision;
  }
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) *p++ = '0';
  p = std::to_chars(p, p + 8, magnitude).ptr;
  return (int)(p - out);
}

// Splits the digits of an exact formatter into head and tail: the tail is
// the exponent of an "e" form, and the extra zeros go between.
void split_exponent(Field* field, const char* text, int64_t length, int exp) {
  field->head = text;
  field->head_length = length;
  field->tail = "";
  field->tail_length = 0;
  if (!exp) return;
  int64_t e = length;
  while (e > 0 && text[e - 1] != 'e') --e;
  if (e == 0) return;
  field->head_length = e - 1;
  field->tail = text + e - 1;
  field->tail_length = length - (e - 1);
}

// The odd part m and binary exponent q of a double's magnitude, from its
// bits; m is zero for a zero.
void split_double(uint64_t bits, uint64_t* m, int* q) {
  int e = (int)((bits >> 52) & 0x7ff);
  uint64_t f = bits & ((uint64_t{1} << 52) - 1);
  *m = e == 0 ? f : f | (uint64_t{1} << 52);
  *q = (e == 0 ? 1 : e) - 1075;
  if (*m == 0) {
    *q = 0;
  } else {
    int z = std::countr_zero(*m);
    *m >>= z;
    *q += z;
  }
}

// Room for a double in either notation at its exact precision: 309 digits
// before the point and 1074 after it, or 768 significant digits and an
// exponent.
constexpr int DOUBLE_TEXT = 1500;

#ifdef __SIZEOF_INT128__

// The fixed notation of a double of magnitude below 2^64 with a precision
// of at most SHORT_FIXED_PRECISION, as record lines mostly hold: the scaled
// value x * 10^precision is rounded half to even in 128-bit integer
// arithmetic, which is exact, and its digits are written two at a time.
constexpr int SHORT_FIXED_PRECISION = 19;

__extension__ typedef unsigned __int128 uint128;  // quiet under -Wpedantic

// Writes the `count` decimal digits of n (n below 10^count) so that they
// end at `end`, two at a time from the right; returns their start. The
// divisions are by constants, and on 32 bits once n is small enough.
inline char* put_digits_before(char* end, uint64_t n, int count) {
  for (; count >= 2 && n > 0xffffffffu; count -= 2) {
    end -= 2;
    memcpy(end, digit_pairs.decimal + 2 * (n % 100), 2);
    n /= 100;
  }
  // Then four digits a round, as two pairs, and what is left over.
  uint32_t small = (uint32_t)n;
  for (; count >= 4; count -= 4) {
    uint32_t rest = small / 10000;
    uint32_t four = small - rest * 10000;
    uint32_t high = four / 100;
    end -= 4;
    memcpy(end, digit_pairs.decimal + 2 * high, 2);
    memcpy(end + 2, digit_pairs.decimal + 2 * (four - high * 100), 2);
    small = rest;
  }
  if (count >= 2) {
    uint32_t rest = small / 100;
    end -= 2;
    memcpy(end, digit_pairs.decimal + 2 * (small - rest * 100), 2);
    small = rest;
    count -= 2;
  }
  if (count != 0) *--end = (char)('0' + small);
  return end;
}

// One value in fixed notation, rounded: the digits of whole, a point and
// `precision` digits of fraction (none, and no point, for precision 0).
struct ShortFixed {
  uint64_t whole;
  uint64_t fraction;  // below 10^precision
  int precision;
  char sign;          // 0, '-' or ' '
  int whole_digits;
  int length;         // of all of it with the sign
};

// Writes `value` right-aligned in `total` (at least its length) characters
// at `at`, after spaces, or after the sign and zeros when zero is set.
// Padding of up to 16 characters is one fixed store that the digits then
// overwrite in part.
inline void put_short_fixed(char* at, int total, int zero,
                            const ShortFixed& value) {
  int pad = total - value.length;
  if (pad <= 16 && total >= 16) {
    memcpy(at, zero ? "0000000000000000" : "                ", 16);
  } else if (pad <= 8 && total >= 8) {
    memcpy(at, zero ? "00000000" : "        ", 8);
  } else if (pad > 0) {
    memset(at, zero ? '0' : ' ', (size_t)pad);
  }
  char* p = at + total;
  if (value.precision > 0) {
    p = put_digits_before(p, value.fraction, value.precision);
    *--p = '.';
  }
  put_digits_before(p, value.whole, value.whole_digits);
  int has_sign = value.sign != 0;
  if (zero) {
    if (has_sign) {
      at[0] = value.sign;
      if (pad > 0) at[pad] = '0';
    }
  } else if (pad + has_sign > 0) {
    // The place before the digits takes the sign, or a space of the
    // padding: one store either way, with no branch on the sign.
    at[pad + has_sign - 1] = (char)(value.sign + (1 - has_sign) * ' ');
  }
}

// The rare cases of append_short_fixed, out of its way: a field that is
// left-aligned or does not fit the line's buffer.
[[gnu::noinline]] void put_short_fixed_field(LineText* line, int width,
                                             int zero,
                                             const ShortFixed& value) {
  char text[48];  // the sign, 20 whole digits, the point and 19 digits
  put_short_fixed(text, value.length, zero, value);
  int has_sign = value.sign != 0;
  Field field = {value.sign, text + has_sign, value.length - has_sign, 0, "",
                 0, zero};
  put_field(line, width, field);
}

// Rounds m * 2^q with k = -q fraction bits (64 < k < 128) to `precision`
// digits after the point, half to even. m is below 2^53, so the value is
// below 2^-11: it has no whole part, and rounding never carries into one.
[[gnu::noinline]] uint64_t round_tiny_fraction(uint64_t m, int k,
                                               int precision) {
  uint128 scaled = (uint128)m * powers_of_ten[precision];
  uint64_t fraction = (uint64_t)(scaled >> k);
  uint128 rest = scaled & (((uint128)1 << k) - 1);
  uint128 half = (uint128)1 << (k - 1);
  // With no digits after the point the digit that decides a tie is the
  // whole part's, zero; 10^precision is even otherwise.
  uint64_t last = precision > 0 ? fraction : 0;
  if (rest > half || (rest == half && (last & 1))) ++fraction;
  return fraction;
}

// Appends "%*.*f" or "% 0*.*f" of the double with the given bits, when the
// precision is 0 .. SHORT_FIXED_PRECISION and the magnitude below 2^64;
// returns 0, having appended nothing, for any other value.
//
// With k bits after the point (q = -k, k <= 64), the fraction shifted to
// the top of 64 bits is exact; times 10^precision its high half is the
// digits after the point and its low half what is left, whose top bit is
// the half that rounding looks at.
inline int append_short_fixed(LineText* line, uint64_t bits, int width,
                              int precision, int zero) {
  if ((unsigned)precision > (unsigned)SHORT_FIXED_PRECISION) return 0;
  int e = (int)((bits >> 52) & 0x7ff);
  if (e > 1023 + 63) return 0;  // 2^64 or more, infinite or not a number

  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  if (e != 0) m |= uint64_t{1} << 52;
  int q = (e == 0 ? 1 : e) - 1075;
  uint64_t scale = powers_of_ten[precision];
  ShortFixed value;
  value.precision = precision;
  value.fraction = 0;
  if (q >= 0) {
    value.whole = m << q;  // below 2^64, by the test on e
  } else if (q >= -64) {
    int k = -q;
    value.whole = k == 64 ? 0 : m >> k;
    uint64_t top = m << (64 - k);  // the fraction bits at the top (all of
                                   // m when k is 64: a shift by 0)
    uint128 scaled = (uint128)top * scale;
    uint64_t fraction = (uint64_t)(scaled >> 64);
    uint64_t rest = (uint64_t)scaled;
    uint64_t half = uint64_t{1} << 63;
    uint64_t last = precision > 0 ? fraction : value.whole;
    // Rounding up is as likely as not: added, rather than branched on.
    fraction += (uint64_t)(rest > half) | ((uint64_t)(rest == half) & last & 1);
    if (fraction == scale) {
      fraction = 0;
      ++value.whole;  // below 2^53 here
    }
    value.fraction = fraction;
  } else {
    value.whole = 0;
    // Below 2^-75 from 128 bits on: x * 10^19 is below a half.
    if (q > -128) value.fraction = round_tiny_fraction(m, -q, precision);
  }

  value.sign = float_sign((int)(bits >> 63), zero);
  value.whole_digits = decimal_digits(value.whole);
  value.length = (value.sign != 0) + value.whole_digits +
                 (precision > 0 ? precision + 1 : 0);
  int total = width > value.length ? width : value.length;
  if (width < 0 || line->length + total > line->size - 1) {
    put_short_fixed_field(line, width, zero, value);
    return 1;
  }
  put_short_fixed(line->text + line->length, total, zero, value);
  line->length += total;
  return 1;
}

#endif  // __SIZEOF_INT128__

// The "e" notation of a normal double at a precision of at most
// SHORT_EXP_PRECISION, as record lines mostly hold: with e10 the decimal
// exponent of the value x, y = x * 10^(precision - e10) is worked out in
// long double and rounded to the integer N of the precision + 1 digits.
// x is exact in a long double, 10^k is the nearest long double (strtold
// rounds correctly) and the product is rounded once, so y is within
// y * 2^-63 of the exact scaled value. Rounding to the nearest integer is
// then certain unless y lies within that much of a half; such values,
// the exact ties among them, go to the exact path. The long double needs
// its 64 bits of significand for this, checked on first use.
constexpr int SHORT_EXP_PRECISION = 15;

// 10^k, -330 <= k <= 340, as the nearest long double, made on first use.
long double power_of_ten(int k) {
  static long double table[671];
  static unsigned char made[671];
  int i = k + 330;
  if (!made[i]) {
    char text[16];
    snprintf(text, sizeof text, "1e%d", k);
    table[i] = strtold(text, nullptr);
    made[i] = 1;
  }
  return table[i];
}

// 1 when long double is the x87 extended format (the significand in its
// first eight bytes) and its arithmetic keeps all 64 bits.
int long_double_is_wide() {
  static int known = -1;
  if (known < 0) {
    volatile long double one = 1.0L;
    volatile long double tiny = 0x1p-62L;
    known = std::numeric_limits<long double>::digits == 64 &&
            std::numeric_limits<long double>::max_exponent == 16384 &&
            one + tiny != one;
  }
  return known;
}

// Writes the digits, point and exponent of the "e" form of |value| at
// `out`; returns their length, or 0 when the short path cannot decide.
int short_exp_text(char* out, uint64_t bits, int precision) {
  int e2 = (int)((bits >> 52) & 0x7ff);
  if (e2 == 0 || e2 == 0x7ff || !long_double_is_wide()) return 0;
  uint64_t magnitude_bits = bits & ~(uint64_t{1} << 63);
  double a;
  memcpy(&a, &magnitude_bits, sizeof a);
  // floor(E * log10(2)) for the binary exponent E; the decimal exponent is
  // that or one more.
  int e10 = ((e2 - 1023) * 78913) >> 18;
  long double top = power_of_ten(precision + 1);  // exact: below 2^64
  long double y = (long double)a * power_of_ten(precision - e10);
  if (y >= top) {
    ++e10;
    y = (long double)a * power_of_ten(precision - e10);
  }
  // Adding 2^63 rounds y to an integer, which the low bits of the sum's
  // significand then hold: no conversion, which is slow on the x87.
  long double sum = y + 0x1p63L;
  long double off = y - (sum - 0x1p63L);  // exact, within a half
  long double margin = y * 0x1p-61L;
  if (0.5L - (off < 0 ? -off : off) <= margin) return 0;
  uint64_t significand;
  memcpy(&significand, &sum, sizeof significand);
  uint64_t n = significand - (uint64_t{1} << 63);
  if ((long double)n >= top) {
    n /= 10;  // 9.99 became 10.0: a one and zeros
    ++e10;
  }
  if ((long double)n < power_of_ten(precision)) return 0;  // not expected

  char* p = out + precision + 1 + (precision > 0);
  for (int i = 0; i < precision; ++i, n /= 10) *--p = (char)('0' + n % 10);
  if (precision > 0) *--p = '.';
  *--p = (char)('0' + n);
  p = out + precision + 1 + (precision > 0);
  *p++ = 'e';
  *p++ = e10 < 0 ? '-' : '+';
  int e = e10 < 0 ? -e10 : e10;
  if (e >= 100) {
    *p++ = (char)('0' + e / 100);
    e %= 100;
  }
  *p++ = (char)('0' + e / 10);
  *p++ = (char)('0' + e % 10);
  return (int)(p - out);
}

// Appends "%*.*e" or "% 0*.*e" of the double with the given bits through
// short_exp_text; returns 0, having appended nothing, when that cannot
// decide the digits or the precision is longer.
inline int append_short_exp(LineText* line, uint64_t bits, int width,
                            int precision, int zero) {
  if ((unsigned)precision > (unsigned)SHORT_EXP_PRECISION) return 0;
  char text[40];
  int length = short_exp_text(text, bits, precision);
  if (length == 0) return 0;
  char sign = float_sign((int)(bits >> 63), zero);
  int has_sign = sign != 0;
  int total = width > length + has_sign ? width : length + has_sign;
  if (width < 0 || line->length + total > line->size - 1) {
    Field field = {sign, text, length, 0, "", 0, zero};
    put_field(line, width, field);
    return 1;
  }
  char* at = line->text + line->length;
  int pad = total - length - has_sign;
  if (zero) {
    if (has_sign) *at++ = sign;
    memset(at, '0', (size_t)pad);
    at += pad;
  } else {
    memset(at, ' ', (size_t)pad);
    at += pad;
    if (has_sign) *at++ = sign;
  }
  memcpy(at, text, (size_t)length);
  line->length += total;
  return 1;
}

}  // namespace

namespace {

// append_double for the values that append_short_fixed leaves, out of line
// so that the short path keeps a small frame.
[[gnu::noinline]] void append_double_in_full(LineText* line, double value,
                                             uint64_t bits, int width,
                                             int precision, int zero,
                                             int exp) {
  int negative = (int)(bits >> 63);
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    put_special(line, (bits & ((uint64_t{1} << 52) - 1)) != 0, negative,
                width, zero);
    return;
  }

  uint64_t m;
  int q;
  split_double(bits, &m, &q);
  int digits = capped_precision(m, q, precision, exp);
  Field field = {float_sign(negative, zero), nullptr, 0,
                 (int64_t)precision - digits, "", 0, zero};

  char text[DOUBLE_TEXT];
  int length = exp ? small_exp(text, m, q, digits)
                   : small_fixed(text, m, q, digits);
  if (length > 0) {
    split_exponent(&field, text, length, exp);
  } else {
    double magnitude = negative ? -value : value;
    std::to_chars_result r = std::to_chars(
        text, text + sizeof text, magnitude,
        exp ? std::chars_format::scientific : std::chars_format::fixed,
        digits);
    split_exponent(&field, text, r.ec == std::errc() ? r.ptr - text : 0, exp);
  }
  put_field(line, width, field);
}

}  // namespace

void append_double(LineText* line, double value, int width, int precision,
                   int zero, int exp) {
  if (precision < 0) precision = 6;  // a negative "*" precision is omitted
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
#ifdef __SIZEOF_INT128__
  if (!exp && append_short_fixed(line, bits, width, precision, zero)) return;
#endif
  if (exp && append_short_exp(line, bits, width, precision, zero)) return;
  append_double_in_full(line, value, bits, width, precision, zero, exp);
}

namespace {

using LongLimits = std::numeric_limits<long double>;

// Digits before the point and after it of the largest and the smallest
// long double in fixed notation, with room for the point and the zero.
constexpr int LONG_TEXT =
    LongLimits::max_exponent * 30103 / 100000 + 2 +
    (LongLimits::digits - LongLimits::min_exponent) + 16;

// Prints the magnitude `a` (finite, not negative) with snprintf at the
// precision `digits` into a buffer large enough for any long double, and
// appends the field. The buffer is static, out of the stack frames of the
// fast paths; the program has one thread.
void put_long_printed(LineText* line, long double a, int width, int digits,
                      Field field, int exp) {
  static char text[LONG_TEXT];
  int n = exp ? snprintf(text, sizeof text, "%.*Le", digits, a)
              : snprintf(text, sizeof text, "%.*Lf", digits, a);
  if (n < 0) n = 0;
  if (n >= (int)sizeof text) n = (int)sizeof text - 1;
  split_exponent(&field, text, n, exp);
  put_field(line, width, field);
}

// For a long double in some format other than the x87 extended one: the
// caps come from the limits of the type instead of the value's own bits.
void append_long_generic(LineText* line, long double value, int width,
                         int precision, int zero, int exp) {
  int negative = std::signbit(value);
  if (std::isnan(value) || std::isinf(value)) {
    put_special(line, std::isnan(value), negative, width, zero);
    return;
  }
  long double a = negative ? -value : value;
  int64_t frac = LongLimits::digits - LongLimits::min_exponent;
  int64_t need = exp ? (LongLimits::digits * 30103 + frac * 69898) / 100000 + 2
                     : frac;
  int digits = precision < need ? precision : (int)need;
  Field field = {float_sign(negative, zero), nullptr, 0,
                 (int64_t)precision - digits, "", 0, zero};
  put_long_printed(line, a, width, digits, field, exp);
}

}  // namespace

void append_long_double(LineText* line, long double value, int width,
                        int precision, int zero, int exp) {
  if constexpr (LongLimits::digits == 53) {
    append_double(line, (double)value, width, precision, zero, exp);
    return;
  } else if constexpr (LongLimits::digits != 64 ||
                       LongLimits::max_exponent != 16384) {
    if (precision < 0) precision = 6;
    append_long_generic(line, value, width, precision, zero, exp);
    return;
  }

  // The x87 extended format: a 64-bit significand with an explicit integer
  // bit, a 15-bit exponent and the sign, in the first ten bytes.
  if (precision < 0) precision = 6;
  unsigned char bytes[sizeof(long double) < 16 ? 16 : sizeof(long double)] = {};
  memcpy(bytes, &value, sizeof value);
  uint64_t significand;
  memcpy(&significand, bytes, sizeof significand);
  int sign_exponent = bytes[8] | bytes[9] << 8;
  int negative = sign_exponent >> 15;
  int e = sign_exponent & 0x7fff;
  int integer_bit = (int)(significand >> 63);

  // glibc prints every encoding that the processor rejects (an exponent
  // other than zero with the integer bit clear: unnormals, pseudo-NaNs and
  // pseudo-infinities) as a NaN with its sign. A pseudo-denormal (exponent
  // zero, integer bit set) is a value like any other.
  if (e == 0x7fff || (e != 0 && !integer_bit)) {
    int is_inf = e == 0x7fff && significand == (uint64_t{1} << 63);
    put_special(line, !is_inf, negative, width, zero);
    return;
  }

  // glibc reads the significand of a pseudo-denormal without its integer
  // bit, as if it were an ordinary denormal, unless the other 63 bits are
  // all zero: then it is 2^63, and the value 2^-16382.
  uint64_t m = significand;
  uint64_t fraction = significand & ~(uint64_t{1} << 63);
  if (e == 0 && fraction != 0) m = fraction;
  int q = (e == 0 ? 1 : e) - 16383 - 63;
  if (m == 0) {
    q = 0;
  } else {
    int z = std::countr_zero(m);
    m >>= z;
    q += z;
  }
  int digits = capped_precision(m, q, precision, exp);
  Field field = {float_sign(negative, zero), nullptr, 0,
                 (int64_t)precision - digits, "", 0, zero};

  char text[DOUBLE_TEXT];
  int length = exp ? small_exp(text, m, q, digits)
                   : small_fixed(text, m, q, digits);
  if (length > 0) {
    split_exponent(&field, text, length, exp);
    put_field(line, width, field);
    return;
  }

  // A value that a double holds exactly has the same decimal expansion.
  if (m == 0 || (bit_length(m) <= 53 && q >= -1074 &&
                 q + bit_length(m) <= 1024)) {
    double d = std::ldexp((double)m, q);
    std::to_chars_result r = std::to_chars(
        text, text + sizeof text, d,
        exp ? std::chars_format::scientific : std::chars_format::fixed,
        digits);
    split_exponent(&field, text, r.ec == std::errc() ? r.ptr - text : 0, exp);
    put_field(line, width, field);
    return;
  }

  bytes[9] &= 0x7f;  // the magnitude, without arithmetic on the value
  long double a;
  memcpy(&a, bytes, sizeof a);
  put_long_printed(line, a, width, digits, field, exp);
}
