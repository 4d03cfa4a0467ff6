// shown_decimal.h - whether a float or a double shows as a given decimal
// text, decided without printing it. Internal to the writer.
//
// With a binary to compare, the writer keeps a floating value whose text
// reads as the dump's text of the bytes there. The dump prints the value
// with "%.*f" (its precision P), which gives the decimal of P places
// nearest to it. When the text is a plain decimal of at most P places with
// the value M / 10^P, M not zero, and the old value v lies within less than
// half a unit of M / 10^P, that is the nearest decimal: the dump's text of
// v is that number (with or without its trailing zeros), which reads as the
// very bytes the text reads as. A tie, a zero, an infinity or a NaN answers
// 0, and the caller prints the old value.
//
// The test is exact, in integers: v is f * 2^e (f of 53 bits at most), so
// v * 10^P is f * 5^P * 2^(e + P), and f * 5^P fits 128 bits for every P up
// to 27; its distance to M is told from that product and a shift.
#ifndef QJ_WRITE_SHOWN_DECIMAL_H_
#define QJ_WRITE_SHOWN_DECIMAL_H_

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "base/digits.h"

// The decimal of a value's text, as the line pass found it: the text's
// value is (negative ? -1 : 1) * digits * 10^power. digits 0 when there is
// none to go by (another form of text, or more digits than 64 bits hold).
struct TextDecimal {
  uint64_t digits;
  int power;
  int negative;
};

// The products of the test: 64 bits by 64. A compiler without 128-bit
// integers (i686) has only the floating-point paths; past them it answers 0,
// and the caller prints the value and reads it back.
#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 ShownWide;
#endif

// The most places the test takes: 5^27 is below 2^64.
enum { SHOWN_MOST_PLACES = 27 };

// 1 when "%.*f" of `value` with `precision` places gives the decimal
// (negative ? -1 : 1) * digits * 10^power, digits not zero: |value * 10^P -
// M| < 1/2 for M = digits * 10^(P + power), a whole number of 64 bits at
// most. 0 for every other value or decimal (a tie among them).
// `mantissa_bits` is 24 when `value` is a float's, else 53.
//
// Where v * 10^P and M are exact in a double (a float's value, P up to 12)
// or in a long double of 64 bits of mantissa (a double's, P up to 4), their
// difference is taken there: when it is below 1/2, v * 10^P lies within a
// factor 2 of M, so the subtraction is exact; when it is not, no rounding
// brings it below 1/2. Everything else goes by integers.
inline int shows_as_scaled(double value, int mantissa_bits, int precision,
                           uint64_t digits, int power, int negative) {
  if (digits == 0 || precision < 0 || precision > SHOWN_MOST_PLACES)
    return 0;
  // M: the digits scaled to P places; a text of more places than P is not
  // the dump's, and M must be whole.
  const int scale = precision + power;
  if (scale < 0 || scale > 19) return 0;
  uint64_t m;
  if (__builtin_mul_overflow(digits, powers_of_ten[scale], &m)) return 0;

  // (Signed conversions: one instruction each, and exact for these sizes.)
  if (mantissa_bits <= 24 && precision <= 12 && m < uint64_t{1} << 53) {
    const int64_t target = negative ? -(int64_t)m : (int64_t)m;
    const double scaled = value * (double)(int64_t)powers_of_ten[precision];
    const double distance = scaled - (double)target;
    return distance < 0.5 && distance > -0.5;
  }
  if (LDBL_MANT_DIG >= 64 && precision <= 4 && m < uint64_t{1} << 63) {
    const int64_t target = negative ? -(int64_t)m : (int64_t)m;
    const long double scaled =
        (long double)value * (long double)(int64_t)powers_of_ten[precision];
    const long double distance = scaled - (long double)target;
    return distance < 0.5L && distance > -0.5L;
  }

#ifndef __SIZEOF_INT128__
  return 0;
#else
  static const uint64_t powers_of_5[SHOWN_MOST_PLACES + 1] = {
      1ull,
      5ull,
      25ull,
      125ull,
      625ull,
      3125ull,
      15625ull,
      78125ull,
      390625ull,
      1953125ull,
      9765625ull,
      48828125ull,
      244140625ull,
      1220703125ull,
      6103515625ull,
      30517578125ull,
      152587890625ull,
      762939453125ull,
      3814697265625ull,
      19073486328125ull,
      95367431640625ull,
      476837158203125ull,
      2384185791015625ull,
      11920928955078125ull,
      59604644775390625ull,
      298023223876953125ull,
      1490116119384765625ull,
      7450580596923828125ull};
  uint64_t bits;
  static_assert(sizeof bits == sizeof value);
  memcpy(&bits, &value, sizeof bits);
  if ((int)(bits >> 63) != (negative != 0)) return 0;
  const int field = (int)(bits >> 52 & 0x7ff);
  uint64_t f = bits & ((uint64_t{1} << 52) - 1);
  if (field == 0x7ff) return 0;  // an infinity or a NaN
  int e = -1074;
  if (field != 0) {
    f |= uint64_t{1} << 52;
    e = field - 1075;
  }
  if (f == 0) return 0;  // a zero: M is not

  // |A * 2^s - M| < 1/2 with A = f * 5^P and s = e + P, that is
  // |A * 2^(s+1) - 2M| < 1.
  const ShownWide a = (ShownWide)f * powers_of_5[precision];
  const ShownWide twice = (ShownWide)m << 1;  // below 2^65
  const int up = e + precision + 1;
  if (up >= 0) {
    // A whole number: it must be 2M itself.
    if (up >= 65 || a > twice >> up) return 0;
    return (a << up) == twice;
  }
  // (2M - 1) * 2^t < A < (2M + 1) * 2^t, with t = -up: A's part above its
  // t low bits is 2M, or 2M - 1 with some bits below.
  const int t = -up;
  if (t >= 128) return 0;  // A is below 2^117: far below 2^t
  const ShownWide high = a >> t;
  const ShownWide low = a & (((ShownWide)1 << t) - 1);
  return high == twice || (high == twice - 1 && low != 0);
#endif  // __SIZEOF_INT128__
}

// 1 when "%.*f" of `value` with `precision` places gives a text whose value
// is that of the decimal text[0..end) (a sign, digits, a point and at most
// `precision` digits after it, 18 digits at most); `mantissa_bits` is 24 for
// a float's value, 53 for a double's. 0 when that is not certain, and for
// the values and places past those where the mantissa of v and the odd part
// of 10^P fit 64 bits together, which is what this form has always
// answered for.
inline int shows_as_decimal(double value, int mantissa_bits, int precision,
                            const unsigned char* text,
                            const unsigned char* end) {
  // The odd part of 10^P takes about 2.33 bits a place.
  if (LDBL_MANT_DIG < 64 || precision < 0 || precision > 17 ||
      mantissa_bits + (precision * 7 + 2) / 3 > 64)
    return 0;

  const unsigned char* p = text;
  int negative = 0;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t m = 0;
  int digits = 0;
  int places = -1;  // digits after the point, once there is one
  for (; p < end; ++p) {
    if (*p == '.' && places < 0) {
      places = 0;
      continue;
    }
    unsigned d = (unsigned)*p - '0';
    if (d > 9 || digits == 18) return 0;
    m = m * 10 + d;
    if (m != 0) ++digits;
    if (places >= 0) ++places;
  }
  if (places < 0) places = 0;
  if (p == text + negative || m == 0) return 0;
  // Digits and a point alone: no digit at all is not a number.
  if (end - text - negative == 1 && text[negative] == '.') return 0;
  // Eighteen digits at most, the zeros that fill the places included.
  if (places > precision || digits + precision - places > 18) return 0;
  return shows_as_scaled(value, mantissa_bits, precision, m, -places,
                         negative);
}

#endif  // QJ_WRITE_SHOWN_DECIMAL_H_
