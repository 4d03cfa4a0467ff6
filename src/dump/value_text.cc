// value_text.cc - appends floating values to a record line as the printf
// conversions print them.
//
// Every value is turned into a field: an optional sign character, a head of
// digits, a run of zeros and a tail (the exponent), then padded to the width.
// The run of zeros carries the part of a huge precision that lies beyond the
// exact decimal expansion of the value, so a precision of INT_MAX costs no
// more than a small one: those digits are zeros by arithmetic, never text.
//
// Record lines mostly hold short precisions, and those have short ways:
// the fixed notation rounds the scaled value in exact integer arithmetic,
// the "e" notation scales by a 128-bit power of ten (float_powers.h) with
// a proven error bound and leaves the values too close to a tie to the
// exact way; both build the field in a 16-byte image in registers. Past
// them, a value m * 2^q with -64 <= q and a whole part below 2^64 is
// printed by exact integer arithmetic in both notations (float_exact.h),
// rounding half to even as glibc's printf does in the default rounding
// mode. Other doubles go through std::to_chars, which is exact too, and
// long doubles that a double holds through the double's ways; the
// remaining long doubles (long_double_text.cc) through the short ways here
// or snprintf, at a precision no longer than their exact expansion.
#include "dump/value_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/digits.h"
#include "dump/float_exact.h"
#include "dump/float_powers.h"
#include "dump/value_field.h"

namespace {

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

#ifdef __SIZEOF_INT128__

__extension__ typedef unsigned __int128 uint128;  // quiet under -Wpedantic

// The short paths below build the last sixteen characters of a field in a
// 128-bit number, its bytes in the order of memory (the first character in
// the lowest byte), and store them with two fixed-size stores: composing
// in a buffer and copying it would make the processor wait for the stores
// that a load spans. Their digits come from the digit-pair table: two
// look-ups for four digits take fewer instructions, and a shorter chain,
// than splitting the digits by multiplications.

// The four decimal digits of n (below 10^4), the first in the lowest byte.
inline uint32_t four_digits(uint32_t n) {
  uint32_t high = n / 100;
  uint16_t first;
  uint16_t second;
  memcpy(&first, digit_pairs.decimal + 2 * high, 2);
  memcpy(&second, digit_pairs.decimal + 2 * (n - 100 * high), 2);
  return first | (uint32_t)second << 16;
}

constexpr uint64_t FOUR_ZEROS = 0x30303030ull;
constexpr uint64_t EIGHT_ZEROS = 0x3030303030303030ull;

// The eight decimal digits of n (below 10^8), the first in the lowest byte.
inline uint64_t eight_digits(uint32_t n) {
  uint32_t high = n / 10000;
  return four_digits(high) | (uint64_t)four_digits(n - 10000 * high) << 32;
}

// The same for n below 10^4 or not: the short way when it is.
inline uint64_t eight_digits_of(uint64_t n) {
  if (n < 10000) return FOUR_ZEROS | (uint64_t)four_digits((uint32_t)n) << 32;
  return eight_digits((uint32_t)n);
}

// The sixteen digits of n (below 10^16), with leading zeros.
inline uint128 sixteen_digits(uint64_t n) {
  if (n < 100000000) return (uint128)eight_digits_of(n) << 64 | EIGHT_ZEROS;
  return (uint128)eight_digits((uint32_t)(n % 100000000)) << 64 |
         eight_digits((uint32_t)(n / 100000000));
}

// A 16-byte image as two words: the first eight characters in `low`.
struct Image {
  uint64_t low;
  uint64_t high;
};

// from[a + 1] has the bytes of an image from byte a on (a = -1 .. 17):
// looked up rather than shifted, as a shift of 128 bits by a variable
// amount takes several instructions.
struct ByteMasks {
  Image from[19];
};

constexpr ByteMasks make_byte_masks() {
  ByteMasks masks = {};
  for (int a = -1; a <= 17; ++a) {
    uint64_t low = a <= 0 ? ~0ull : a >= 8 ? 0 : ~0ull << (8 * a);
    uint64_t high = a <= 8 ? ~0ull : a >= 16 ? 0 : ~0ull << (8 * (a - 8));
    masks.from[a + 1] = {low, high};
  }
  return masks;
}

inline constexpr ByteMasks byte_masks = make_byte_masks();

constexpr uint64_t EIGHT_TIMES = 0x0101010101010101ull;

// append_image_field for a field that is left-aligned, wider than sixteen
// characters or short of room in the line.
[[gnu::noinline]] void put_image_field(LineText* line, Image image,
                                       int length, int negative, int width,
                                       int zero) {
  char text[16];
  memcpy(text, &image.low, 8);
  memcpy(text + 8, &image.high, 8);
  Field field = {float_sign(negative, zero), text + 16 - length, length, 0,
                 "", 0, zero};
  put_field(line, width, field);
}

// Appends the value whose text (digits, point, exponent) is the top
// `length` bytes (1 .. 16) of `image`, padded to `width`, with a minus
// sign when `negative` and the space flag's space with `zero`. The bytes
// before the text must be '0', or zero bytes when `fill` is set. Within
// sixteen characters the padding and the sign are bytes of the image too:
// a '0' becomes a space or a sign by a change of a few bits. A field of up
// to 32 characters is sixteen characters of padding and then the image.
[[gnu::always_inline]] inline void append_image_field(LineText* line,
                                                   Image image, int length,
                                                   int negative, int width,
                                                   int zero, int fill) {
  int signed_length = length + (zero | negative);
  int total = width > signed_length ? width : signed_length;
  if (width < 0 || signed_length > 16 || total > 32 ||
      line->length + total > line->size - 1) {
    put_image_field(line, image, length, negative, width, zero);
    return;
  }
  int start = 16 - length;
  const Image& text = byte_masks.from[start + 1];
  if (fill) {
    image.low |= EIGHT_ZEROS & ~text.low;
    image.high |= EIGHT_ZEROS & ~text.high;
  }
  uint64_t minus = 0 - (uint64_t)negative;
  if (zero) {
    // Zeros before the text, and first in the field the sign: the zero
    // flag comes with the space flag, so there is one. In a field wider
    // than the image it goes before the image (byte 16, in no mask).
    int sign_at = total > 16 ? 16 : 16 - total;
    const Image& field = byte_masks.from[sign_at + 1];
    const Image& next = byte_masks.from[sign_at + 2];
    uint64_t change = EIGHT_TIMES * (0x10 ^ (0x0d & minus));  // '0' ^ sign
    image.low ^= field.low & ~next.low & change;
    image.high ^= field.high & ~next.high & change;
  } else {
    // Spaces before the text, and just before it a minus sign when there
    // is one. No branch on it: signs in data are as good as random.
    const Image& before = byte_masks.from[start];
    uint64_t change = EIGHT_TIMES * 0x0d & minus;  // ' ' ^ '-'
    uint64_t spaces = EIGHT_TIMES * 0x10;          // '0' ^ ' '
    image.low ^= ~text.low & (spaces ^ (before.low & change));
    image.high ^= ~text.high & (spaces ^ (before.high & change));
  }
  char* at = line->text + line->length;
  if (total > 16) {
    memcpy(at, zero ? "0000000000000000" : "                ", 16);
    if (zero) at[0] = negative ? '-' : ' ';
    memcpy(at + total - 16, &image.low, 8);
    memcpy(at + total - 8, &image.high, 8);
  } else if (total >= 8) {
    // The field's first eight characters, then its last eight.
    int shift = 8 * (16 - total);
    uint64_t first = shift == 64 ? image.high
                                 : (image.low >> (shift & 63)) |
                                       (image.high << 1 << (63 - (shift & 63)));
    memcpy(at, &first, 8);
    memcpy(at + total - 8, &image.high, 8);
  } else {
    uint64_t last = image.high >> (8 * (8 - total));
    for (int i = 0; i < total; ++i, last >>= 8) at[i] = (char)last;
  }
  line->length += total;
}

// The fixed notation of a double at a precision of at most
// SHORT_FIXED_PRECISION whose scaled value x * 10^precision, rounded, is
// below 10^15, as record lines mostly hold: the value is rounded half to
// even in 128-bit integer arithmetic, which is exact. The values below
// 2^26 at a precision of at most 7, whose text fits an image whole, take
// the shortest way.
constexpr int SHORT_FIXED_PRECISION = 14;

// x * 10^precision rounded half to even, for x = m * 2^-k with more than
// 64 bits after the point (k > 64): m * 10^precision is below 2^100, exact
// in 128 bits. From k = 128 on x is below 2^-75, and x * 10^14 below a
// half.
[[gnu::noinline]] uint64_t round_tiny_scaled(uint64_t m, int k,
                                             int precision) {
  if (k >= 128) return 0;
  uint128 scaled = (uint128)m * powers_of_ten[precision];
  uint64_t n = (uint64_t)(scaled >> k);
  uint128 rest = scaled & (((uint128)1 << k) - 1);
  uint128 half = (uint128)1 << (k - 1);
  if (rest > half || (rest == half && (n & 1))) ++n;
  return n;
}

// The whole part of m * 2^-k (1 <= k <= 64) and its fraction rounded to
// `precision` digits (as an integer below 10^precision, with any carry
// taken into the whole part). The fraction shifted to the top of 64 bits
// is exact; times 10^precision its high half is the digits after the
// point and its low half what is left, whose top bit is the half that
// rounding looks at.
struct Split {
  uint64_t whole;
  uint64_t fraction;
};

inline Split split_rounded(uint64_t m, int k, int precision) {
  uint64_t scale = powers_of_ten[precision];
  Split s;
  s.whole = m >> (k - 1) >> 1;
  uint128 scaled = (uint128)(m << (64 - k)) * scale;
  uint64_t rest = (uint64_t)scaled;
  uint64_t half = uint64_t{1} << 63;
  s.fraction = (uint64_t)(scaled >> 64);
  uint64_t last = precision > 0 ? s.fraction : s.whole;
  // Rounding up is as likely as not: added, rather than branched on.
  s.fraction += (uint64_t)(rest > half) | ((uint64_t)(rest == half) & last & 1);
  if (s.fraction == scale) [[unlikely]] {
    s.fraction = 0;
    ++s.whole;
  }
  return s;
}

// Appends "%*.*f" or "% 0*.*f" of the double with the given bits through
// one integer of all the digits, when the precision is 0 ..
// SHORT_FIXED_PRECISION and the rounded scaled value is below 10^15;
// returns 0, having appended nothing, for any other value.
[[gnu::noinline]] int append_scaled_fixed(LineText* line, uint64_t bits,
                                          int width, int precision,
                                          int zero) {
  if ((unsigned)precision > (unsigned)SHORT_FIXED_PRECISION) return 0;
  int e = (int)((bits >> 52) & 0x7ff);
  if (e >= 1023 + 50) return 0;  // 2^50 or more, infinite or not a number
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  if (e != 0) m |= uint64_t{1} << 52;
  int k = 1075 - (e == 0 ? 1 : e);  // at least 3 below 2^50
  uint64_t n;
  if (k <= 64) {
    Split s = split_rounded(m, k, precision);
    if (s.whole >= powers_of_ten[15 - precision]) return 0;
    n = s.whole * powers_of_ten[precision] + s.fraction;
  } else {
    n = round_tiny_scaled(m, k, precision);
  }
  if (n >= 1000000000000000ull) return 0;

  uint128 digits = sixteen_digits(n);
  int shown = decimal_digits(n);
  if (shown < precision + 1) shown = precision + 1;
  int length = shown;
  if (precision > 0) {
    // The digits before the point move down a byte, making room for it.
    uint128 after = ~(uint128)0 << (8 * (16 - precision));
    uint128 point = (uint128)0xff << (8 * (15 - precision));
    digits = ((digits >> 8) & ~(after | point)) | (digits & after) |
             ((uint128)'.' << (8 * (15 - precision)));
    length = shown + 1;
  }
  Image image = {(uint64_t)digits, (uint64_t)(digits >> 64)};
  append_image_field(line, image, length, (int)(bits >> 63), width, zero, 0);
  return 1;
}

[[gnu::always_inline]] inline int append_split_fixed(LineText* line, Split s,
                                                     int precision,
                                                     int negative, int width,
                                                     int zero,
                                                     int* blanked = nullptr);

// append_short_fixed at a precision of at most 7, which each call site
// gives as a constant.
[[gnu::always_inline]] inline int append_fixed_at(LineText* line,
                                                  uint64_t bits, int width,
                                                  int precision, int zero,
                                                  int* blanked = nullptr) {
  int e = (int)((bits >> 52) & 0x7ff);
  if (e >= 1023 + 26) {
    return append_scaled_fixed(line, bits, width, precision, zero);
  }
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  if (e != 0) m |= uint64_t{1} << 52;
  int k = 1075 - (e == 0 ? 1 : e);  // at least 27 below 2^26
  Split s = {0, 0};
  if (k <= 64) {
    s = split_rounded(m, k, precision);  // whole below 2^26 + 1
  } else {
    s.fraction = round_tiny_scaled(m, k, precision);  // x below 2^-11:
                                                      // no carry
  }

  return append_split_fixed(line, s, precision, (int)(bits >> 63), width,
                            zero, blanked);
}

// Appends the fixed notation of the value whose whole part (below 10^8)
// and rounded fraction are `s`, at a precision of at most 7.
[[gnu::always_inline]] inline int append_split_fixed(LineText* line, Split s,
                                                     int precision,
                                                     int negative, int width,
                                                     int zero, int* blanked) {
  // The whole part's eight digits end just before the point at byte
  // 15 - precision; the fraction's last `precision` digits end the image.
  uint64_t whole = eight_digits_of(s.whole);
  uint64_t high = whole;
  uint64_t low = 0;
  // The leading zeros of the whole part are the low bytes of its digits
  // that equal '0', all but the last.
  int length = 8 - (std::countr_zero((whole ^ EIGHT_ZEROS) | 1ull << 56) >> 3);
  if (precision > 0) {
    uint64_t fraction = precision <= 4
        ? FOUR_ZEROS | (uint64_t)four_digits((uint32_t)s.fraction) << 32
        : eight_digits((uint32_t)s.fraction);
    int cut = 8 * (8 - precision);  // bit of the fraction's first digit
    uint64_t kept = ~uint64_t{0} << cut;
    high = (fraction & kept) | (uint64_t)'.' << (cut - 8) |
           (whole >> (64 - cut) >> 8);
    low = whole << (cut - 8) | EIGHT_ZEROS >> 1 >> (63 - (cut - 8));
    length += precision + 1;
  } else {
    low = EIGHT_ZEROS;
  }
  int signed_length = length + (zero | negative);
  int total = width > signed_length ? width : signed_length;
  if (blanked != nullptr && precision > 0 &&
      line->length + total <= line->size - 1) {
    // The fraction's trailing zeros are the top bytes of `high` that equal
    // '0'; the point above them is in `high` too, so the run stops there.
    // A field that outgrows the line is left as it is, as the scan leaves
    // it.
    int z = std::countl_zero(high ^ EIGHT_ZEROS) >> 3;
    if (z >= precision) z = precision + 1;
    uint64_t tail = byte_masks.from[16 - z + 1].high;
    high = (high & ~tail) | (EIGHT_TIMES * ' ' & tail);
    *blanked = z;
  }
  append_image_field(line, {low, high}, length, negative, width, zero, 0);
  return 1;
}

// Appends "%*.*f" or "% 0*.*f" of the double with the given bits; returns
// 0, having appended nothing, when neither short way takes the value. A
// case for each short precision makes the shifts and masks that depend
// on it constants: a format's precision is the same value after value, so
// the jump is always foreseen.
[[gnu::always_inline]] inline int append_short_fixed(LineText* line,
                                                     uint64_t bits, int width,
                                                     int precision,
                                                     int zero) {
  switch (precision) {
    case 0: return append_fixed_at(line, bits, width, 0, zero);
    case 1: return append_fixed_at(line, bits, width, 1, zero);
    case 2: return append_fixed_at(line, bits, width, 2, zero);
    case 3: return append_fixed_at(line, bits, width, 3, zero);
    case 4: return append_fixed_at(line, bits, width, 4, zero);
    case 5: return append_fixed_at(line, bits, width, 5, zero);
    case 6: return append_fixed_at(line, bits, width, 6, zero);
    case 7: return append_fixed_at(line, bits, width, 7, zero);
    default: return append_scaled_fixed(line, bits, width, precision, zero);
  }
}

// The "e" notation of a normal double at a precision of at most
// SHORT_EXP_PRECISION, as record lines mostly hold. With e10 the decimal
// exponent of the value x, N = x * 10^(precision - e10) rounded is the
// integer of the precision + 1 digits. x = M * 2^(e - 1086) with M its
// significand in 64 bits, and 10^k = T * 2^t (float_powers.h), so the top
// 128 bits P of the 192-bit product M * T are the scaled value in fixed
// point; P is below the exact one by less than 2 in its last bit: less
// than 1 from T's rounding (times M, below 2^64), less than 1 from the
// dropped low bits. The scaled value has at least 69 bits after its point,
// so rounding is certain unless those bits lie within 2 of a half; such
// values, the exact ties among them, go to the exact path.
constexpr int SHORT_EXP_PRECISION = 15;

// The decimal exponent estimate of short_exp_digits, floor(E * log10(2))
// for the binary exponent E, is the largest j with 10^j <= 2^E for every
// E of a normal double. 10^j <= 2^E holds when E >= t + 128 for the t of
// 10^j, as its significand lies in (2^127, 2^128) for every j but 0.
constexpr int decimal_exponent_estimate(int E) { return (E * 78913) >> 18; }

constexpr int power_at_most(int j, int E) {
  return j == 0 ? E >= 0 : power_of_ten_exponent(j) + 128 <= E;
}

constexpr int decimal_exponents_hold() {
  for (int E = -1022; E <= 1023; ++E) {
    int j = decimal_exponent_estimate(E);
    if (!power_at_most(j, E) || power_at_most(j + 1, E)) return 0;
  }
  return 1;
}
static_assert(decimal_exponents_hold());

// x * 10^k for the normal double x = M * 2^(e - 1086): the integer part
// of the scaled value, whether it rounds up, and whether that rounding is
// too close to call (then the integer is not used).
struct Scaled {
  uint64_t whole;
  uint64_t up;
  uint64_t unsure;
};

inline Scaled scale_by_power(uint64_t M, int e, int k) {
  const PowerOfTen& power = powers_of_ten_128.power[k - POWER_MIN];
  uint128 high = (uint128)M * power.high;
  uint64_t low = (uint64_t)(((uint128)M * power.low) >> 64);
  uint128 p = high + low;  // below 2^128, as M * T is below 2^192
  // The scaled value is p * 2^-(64 + shift); it is below 10^17 < 2^57 and
  // p is at least 2^126, so shift is at least 5. A shift past 63 belongs
  // to a value below 1, which the caller never picks: it is kept in range.
  int shift = 958 - e - power_of_ten_exponent(k);
  shift = shift > 63 ? 63 : shift;
  uint64_t top = (uint64_t)(p >> 64);
  uint64_t rest = (uint64_t)p;
  // The fraction is (top's low `shift` bits, rest), the half 2^(shift-1)
  // in top's bits.
  uint64_t fraction = top & ((uint64_t{1} << shift) - 1);
  uint64_t half = uint64_t{1} << (shift - 1);
  Scaled s;
  s.whole = top >> shift;
  s.up = fraction > half || (fraction == half && rest != 0);
  // Within 2 below the half, or on it.
  s.unsure = (fraction == half && rest == 0) ||
             (fraction == half - 1 && rest >= ~uint64_t{0} - 1);
  return s;
}

// x * 10^k as scale_by_power makes it, from the top 64 bits of T alone,
// for a scaled value below 10^9 (precisions up to 7): P = M * T_high is
// below the exact product by less than 2^64, one in the last bit of P's
// top word, so the top word alone is the scaled value within 2 below it,
// with at least 32 bits after the point.
inline Scaled scale_short(uint64_t M, int e, int k) {
  const PowerOfTen& power = powers_of_ten_128.power[k - POWER_MIN];
  uint64_t top = (uint64_t)(((uint128)M * power.high) >> 64);
  int shift = 958 - e - power_of_ten_exponent(k);
  shift = shift > 63 ? 63 : shift;  // a value below 1, never picked
  uint64_t fraction = top & ((uint64_t{1} << shift) - 1);
  uint64_t half = uint64_t{1} << (shift - 1);
  Scaled s;
  s.whole = top >> shift;
  s.up = fraction >= half;
  s.unsure = fraction - (half - 1) <= 1;  // half - 1 or half
  return s;
}

// The precision + 1 digits of |value| in "e" notation as an integer, and
// its decimal exponent; `ok` is 0 when the short path cannot decide.
struct ExpDigits {
  uint64_t n;
  int e10;
  int ok;
};

// The same for the value M * 2^(e - 1086), M at least 2^63 and e from 1
// to 2046: a normal double's significand and exponent, or those of a long
// double in that range.
inline ExpDigits exp_digits_of(uint64_t M, int e, int precision) {
  ExpDigits d = {0, 0, 0};
  // The value lies in [10^estimate, 10^(estimate + 2)).
  int estimate = decimal_exponent_estimate(e - 1023);
  int k = precision - estimate;
  // Both scalings at once, rather than a retry that the processor would
  // mispredict a third of the time: x * 10^k has precision + 1 digits
  // unless it has one more, and then x * 10^(k - 1) has them.
  Scaled a, b;
  if (precision <= 7) {
    a = scale_short(M, e, k);
    b = scale_short(M, e, k - 1);
  } else {
    a = scale_by_power(M, e, k);
    b = scale_by_power(M, e, k - 1);
  }
  uint64_t top = powers_of_ten[precision + 1];
  int use_b = a.whole >= top;
  // Field by field: a choice of whole structs would put them in memory.
  uint64_t whole = use_b ? b.whole : a.whole;
  uint64_t up = use_b ? b.up : a.up;
  if (use_b ? b.unsure : a.unsure) return d;
  d.e10 = estimate + use_b;
  d.n = whole + up;
  if (d.n == top) {
    d.n = powers_of_ten[precision];  // 9.99 became 10.0
    ++d.e10;
  }
  d.ok = d.n >= powers_of_ten[precision] && d.n < top;  // never otherwise
  return d;
}

inline ExpDigits short_exp_digits(uint64_t bits, int precision) {
  int e = (int)((bits >> 52) & 0x7ff);
  if (e == 0 || e == 0x7ff) return {0, 0, 0};
  return exp_digits_of(bits << 11 | uint64_t{1} << 63, e, precision);
}

// The exponent of the "e" notation, "e+dd" or "e-ddd", as the bytes of a
// word; `*length` gets its length.
inline uint64_t exponent_text(int e10, int* length) {
  int negative = e10 < 0;
  int magnitude = negative ? -e10 : e10;
  int hundreds = magnitude / 100;
  int three = hundreds != 0;
  uint16_t pair;
  memcpy(&pair, digit_pairs.decimal + 2 * (magnitude - 100 * hundreds), 2);
  *length = 4 + three;
  uint64_t word = 'e' | (uint64_t)(negative ? '-' : '+') << 8 |
                  (uint64_t)('0' + hundreds) << 16;
  return (word & (three ? ~0ull : 0xffff)) | (uint64_t)pair << (16 + 8 * three);
}

// append_short_exp for precisions 8 to 15, too long for an image: the
// first digit, the point, the rest and the exponent, as text.
[[gnu::noinline]] void put_long_exp(LineText* line, uint64_t n, int precision,
                                    uint64_t tail, int tail_length, char sign,
                                    int width, int zero) {
  char text[40];
  uint128 digits = sixteen_digits(n);
  memcpy(text + 1, &digits, 16);  // n has 15 - precision leading zeros
  text[15 - precision] = text[16 - precision];
  text[16 - precision] = '.';
  memcpy(text + 17, &tail, 8);
  Field field = {sign, text + 15 - precision, precision + 2, 0, text + 17,
                 tail_length, zero};
  put_field(line, width, field);
}

// append_short_exp at precisions 8 to SHORT_EXP_PRECISION.
[[gnu::noinline]] int append_wide_exp(LineText* line, uint64_t bits,
                                      int width, int precision, int zero) {
  if ((unsigned)precision > (unsigned)SHORT_EXP_PRECISION) return 0;
  ExpDigits d = short_exp_digits(bits, precision);
  if (!d.ok) return 0;
  int tail_length;
  uint64_t tail = exponent_text(d.e10, &tail_length);
  put_long_exp(line, d.n, precision, tail, tail_length,
               float_sign((int)(bits >> 63), zero), width, zero);
  return 1;
}

[[gnu::always_inline]] inline void append_exp_digits(LineText* line,
                                                     ExpDigits d,
                                                     int precision,
                                                     int negative, int width,
                                                     int zero);

// append_short_exp at a precision of at most 7, which each call site
// gives as a constant.
[[gnu::always_inline]] inline int append_exp_at(LineText* line, uint64_t bits,
                                                int width, int precision,
                                                int zero) {
  ExpDigits d = short_exp_digits(bits, precision);
  if (!d.ok) return 0;
  append_exp_digits(line, d, precision, (int)(bits >> 63), width, zero);
  return 1;
}

// Appends the "e" notation of the digits and exponent `d` at a precision
// of at most 7.
[[gnu::always_inline]] inline void append_exp_digits(LineText* line,
                                                     ExpDigits d,
                                                     int precision,
                                                     int negative, int width,
                                                     int zero) {
  int tail_length;
  uint64_t tail = exponent_text(d.e10, &tail_length);
  // The first digit in the lowest byte, then the point and the others.
  uint64_t w = precision <= 3
      ? (uint64_t)four_digits((uint32_t)d.n) >> (8 * (3 - precision))
      : eight_digits((uint32_t)d.n) >> (8 * (7 - precision));
  uint128 text = w & 0xff;
  int length = 1;
  if (precision > 0) {
    text |= (uint128)'.' << 8 | (uint128)(w >> 8) << 16;
    length = precision + 2;
  }
  length += tail_length;
  // The exponent ends the image, the digits stand before it.
  text <<= 8 * (16 - length);
  Image image = {(uint64_t)text,
                 (uint64_t)(text >> 64) | tail << (8 * (8 - tail_length))};
  append_image_field(line, image, length, negative, width, zero, 1);
}

// Appends "%*.*e" or "% 0*.*e" of the double with the given bits through
// short_exp_digits; returns 0, having appended nothing, when that cannot
// decide the digits or the precision is longer. A case for each short
// precision, as for append_short_fixed.
[[gnu::always_inline]] inline int append_short_exp(LineText* line,
                                                   uint64_t bits, int width,
                                                   int precision, int zero) {
  switch (precision) {
    case 0: return append_exp_at(line, bits, width, 0, zero);
    case 1: return append_exp_at(line, bits, width, 1, zero);
    case 2: return append_exp_at(line, bits, width, 2, zero);
    case 3: return append_exp_at(line, bits, width, 3, zero);
    case 4: return append_exp_at(line, bits, width, 4, zero);
    case 5: return append_exp_at(line, bits, width, 5, zero);
    case 6: return append_exp_at(line, bits, width, 6, zero);
    case 7: return append_exp_at(line, bits, width, 7, zero);
    default: return append_wide_exp(line, bits, width, precision, zero);
  }
}

#endif  // __SIZEOF_INT128__
}  // namespace

#ifdef __SIZEOF_INT128__
// The short ways for a long double m * 2^q (m odd, or zero with q = 0)
// that a double does not hold: the fixed notation at precisions up to 7 of
// values below 2^26, the "e" notation at precisions up to
// SHORT_EXP_PRECISION of normal values within the exponents of a double
// (whose 64-bit significand the scaling takes as it is). Returns 0,
// having appended nothing, for any other value.
[[gnu::noinline]] int append_long_short(LineText* line, uint64_t m, int q,
                                        uint64_t significand, int e,
                                        int negative, int width,
                                        int precision, int zero, int exp) {
  if (exp) {
    int e2 = e - 16383 + 1023;  // the exponent as a double's
    if ((unsigned)precision > (unsigned)SHORT_EXP_PRECISION || e == 0 ||
        e2 < 1 || e2 > 2046) {
      return 0;
    }
    ExpDigits d = exp_digits_of(significand, e2, precision);
    if (!d.ok) return 0;
    if (precision <= 7) {
      append_exp_digits(line, d, precision, negative, width, zero);
    } else {
      int tail_length;
      uint64_t tail = exponent_text(d.e10, &tail_length);
      put_long_exp(line, d.n, precision, tail, tail_length,
                   float_sign(negative, zero), width, zero);
    }
    return 1;
  }
  int k = -q;
  if ((unsigned)precision > 7 || m == 0 || k < 1 ||
      (k <= 64 && bit_length(m) - k > 26)) {
    return 0;
  }
  Split s = {0, 0};
  if (k <= 64) {
    s = split_rounded(m, k, precision);  // whole below 2^26 + 1
  } else {
    s.fraction = round_tiny_scaled(m, k, precision);  // below a half: no
                                                      // carry
  }
  return append_split_fixed(line, s, precision, negative, width, zero);
}

#endif  // __SIZEOF_INT128__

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
  uint64_t bits = std::bit_cast<uint64_t>(value);
#ifdef __SIZEOF_INT128__
  // The images of the short paths hold the characters in the order of a
  // little-endian word.
  if constexpr (std::endian::native == std::endian::little) {
    if (exp ? append_short_exp(line, bits, width, precision, zero)
            : append_short_fixed(line, bits, width, precision, zero)) {
      return;
    }
  }
#endif
  append_double_in_full(line, value, bits, width, precision, zero, exp);
}

int64_t blank_trailing_zeros(LineText* line, int64_t value_start) {
  if (line->length > line->size - 1) return line->length;
  int64_t i = line->length;
  while (i > value_start && line->text[i - 1] == '0') line->text[--i] = ' ';
  if (i > value_start && line->text[i - 1] == '.') line->text[--i] = ' ';
  return i;
}

int64_t append_double_blanked(LineText* line, double value, int width,
                              int precision) {
  int64_t value_start = line->length;
#ifdef __SIZEOF_INT128__
  if constexpr (std::endian::native == std::endian::little) {
    // The short fixed way, blanking in its image: the value below 2^26 and
    // the field right-aligned (a left-aligned one ends in its padding,
    // which the scan stops at).
    uint64_t bits = std::bit_cast<uint64_t>(value);
    int e = (int)((bits >> 52) & 0x7ff);
    if (e < 1023 + 26 && width >= 0) {
      int blanked = 0;
      int done = 1;
      switch (precision) {
        case 1: append_fixed_at(line, bits, width, 1, 0, &blanked); break;
        case 2: append_fixed_at(line, bits, width, 2, 0, &blanked); break;
        case 3: append_fixed_at(line, bits, width, 3, 0, &blanked); break;
        case 4: append_fixed_at(line, bits, width, 4, 0, &blanked); break;
        case 5: append_fixed_at(line, bits, width, 5, 0, &blanked); break;
        case 6: append_fixed_at(line, bits, width, 6, 0, &blanked); break;
        case 7: append_fixed_at(line, bits, width, 7, 0, &blanked); break;
        default: done = 0; break;
      }
      if (done) return line->length - blanked;
    }
  }
#endif
  append_double(line, value, width, precision, 0, 0);
  if (precision <= 0) return line->length;
  return blank_trailing_zeros(line, value_start);
}

