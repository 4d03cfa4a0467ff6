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
// very bytes the text reads as. v * 10^P and its distance to M are exact in
// a long double of 64 bits of mantissa when v's mantissa and the odd part of
// 10^P fit there together, so no rounding can decide the answer. Anything
// else (a tie, a zero, an exponent, more places, a value too large, a
// narrower long double) answers 0, and the caller prints the old value.
#ifndef QJ_WRITE_SHOWN_DECIMAL_H_
#define QJ_WRITE_SHOWN_DECIMAL_H_

#include <cfloat>
#include <cmath>
#include <cstdint>

// 1 when "%.*f" of `value` with `precision` places gives a text whose value
// is that of the decimal text[0..end) (a sign, digits, a point and at most
// `precision` digits after it); `mantissa_bits` is 24 for a float's value,
// 53 for a double's. 0 when that is not certain.
inline int shows_as_decimal(double value, int mantissa_bits, int precision,
                            const unsigned char* text,
                            const unsigned char* end) {
  // The odd part of 10^P takes about 2.33 bits a place.
  static_assert(sizeof(long double) >= sizeof(double));
  if (LDBL_MANT_DIG < 64 || precision < 0 || precision > 17 ||
      mantissa_bits + (precision * 7 + 2) / 3 > 64 || !std::isfinite(value))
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
  if (p == text + negative || places > precision || m == 0) return 0;
  // Digits and a point alone: no digit at all is not a number.
  if (end - text - negative == 1 && text[negative] == '.') return 0;
  for (int i = places; i < precision; ++i) {
    if (digits == 18) return 0;
    m *= 10;
    ++digits;
  }

  long double scale = 1;
  for (int i = 0; i < precision; ++i) scale *= 10;
  long double scaled = (long double)value * scale;
  long double target = negative ? -(long double)m : (long double)m;
  long double distance = scaled - target;
  return distance < 0.5L && distance > -0.5L;
}

#endif  // QJ_WRITE_SHOWN_DECIMAL_H_
