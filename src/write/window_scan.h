// window_scan.h - the common cases of the integer and floating scans, taken
// straight from the bytes that an InStream already holds.
//
// A window scan decides only texts whose every character that the full scan
// would look at, the one it leaves unread included, lies in the window: then
// no refill and no end of the text can play a part, and the result is that
// of the full scan. Anything else (a text running to the window's end, an
// overflow, a form the scan handles rarely) gives SCAN_UNDECIDED with the
// stream untouched, and the caller runs the full scan of text_scan.h.
#ifndef QJ_WRITE_WINDOW_SCAN_H_
#define QJ_WRITE_WINDOW_SCAN_H_

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "platform/in_stream.h"
#include "write/char_classes.h"
#include "write/text_scan.h"

enum { SCAN_UNDECIDED = -2 };

// "%<width>ld", "%<width>lu" or "%<width>lx" (base 10 or 16) where it
// converts a value. Magnitudes of up to 19 decimal or 15 hexadecimal digits
// cannot pass 64 bits; longer digit runs are left to the full scan.
inline int scan_integer_in_window(InStream* in, int width, int base,
                                  ScannedInteger* value) {
  const unsigned char* const table = char_table.classes;
  const unsigned char* p = in_bytes(in);
  const unsigned char* end = in_limit(in);
  while (p < end && table[*p] == CLASS_SPACE) ++p;
  if (p == end) return SCAN_UNDECIDED;

  int negative = 0;
  if (table[*p] >= (unsigned)base) {
    // Else no digit: a matching failure, which the full scan reports.
    if (*p != '-' && *p != '+') return SCAN_UNDECIDED;
    negative = *p == '-';
    ++p;
    --width;
    if (p == end) return SCAN_UNDECIDED;
  }
  // A "0x" prefix stands for the digit zero, with no digits after it too.
  // A zero before anything else is one of the digits below.
  int prefix = 0;
  if (p[0] == '0' && base == 16 && width >= 2 && end - p >= 2 &&
      (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    width -= 2;
    prefix = 1;
  }
  const int most = base == 16 ? 15 : 19;
  const int limit = width < most ? width : most;
  const unsigned char* const first = p;
  const unsigned char* const stop = end - p > limit ? p + limit : end;
  uint64_t magnitude = 0;
  unsigned d;
  while (p < stop && (d = table[*p]) < (unsigned)base) {
    magnitude = magnitude * (unsigned)base + d;
    ++p;
  }
  // The full scan looks at the character after the text, within the window.
  if (p == end) return SCAN_UNDECIDED;
  if (p == first + limit && limit < width && table[*p] < (unsigned)base)
    return SCAN_UNDECIDED;  // more digits than the fast sum may take
  if (p == first && !prefix) return SCAN_UNDECIDED;  // a matching failure
  value->negative = negative;
  value->overflow = 0;
  value->magnitude = magnitude;
  in_consume_to(in, p);
  return 1;
}

// A plain decimal number at the stream's position, after white space: an
// optional sign, digits with at most one point among them (one digit at
// least), an optional exponent letter with an optional sign and one digit at
// least, followed in the window by white space. For that text the floating
// scan takes exactly these characters, and the value it stores is the
// correctly rounded one.
struct WindowDecimal {
  const char* from;  // the text, without a plus sign (from_chars refuses it)
  const char* to;
  uint64_t digits;   // its digits as a whole number, when `exact`
  int power;         // and the power of ten they are scaled by
  int negative;
  int exact;         // at most 16 significant digits, an exponent of 4 digits
};

// Returns 1 and fills *d for such a text in p[0..end) (white space first),
// else 0.
inline int find_decimal(const unsigned char* p, const unsigned char* end,
                        WindowDecimal* d) {
  while (p < end && char_table.classes[*p] == CLASS_SPACE) ++p;
  if (end - p > 100) end = p + 100;  // a longer text goes the full way
  const unsigned char* start = p;
  d->negative = 0;
  if (p < end && (*p == '-' || *p == '+')) {
    d->negative = *p == '-';
    if (*p == '+') ++start;
    ++p;
  }
  // Leading zeros are no significant digits; past 16 of them the digits are
  // left to from_chars.
  uint64_t m = 0;
  int significant = 0;
  int count = 0;
  int scale = 0;
  unsigned digit;
  while (p < end && (digit = (unsigned)(*p - '0')) <= 9) {
    m = m * 10 + digit;
    significant += m != 0;
    ++count;
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    const unsigned char* fraction = p;
    while (p < end && (digit = (unsigned)(*p - '0')) <= 9) {
      m = m * 10 + digit;
      significant += m != 0;
      ++p;
    }
    scale = (int)(p - fraction);
    count += scale;
  }
  if (count == 0) return 0;
  int exact = significant <= 16;
  int power = -scale;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    int exponent_negative = 0;
    if (p < end && (*p == '-' || *p == '+')) {
      exponent_negative = *p == '-';
      ++p;
    }
    const unsigned char* first = p;
    int x = 0;
    while (p < end && (digit = (unsigned)(*p - '0')) <= 9) {
      if (p - first < 4) x = x * 10 + (int)digit;
      ++p;
    }
    if (p == first) return 0;
    if (p - first > 4) exact = 0;
    power += exponent_negative ? -x : x;
  }
  if (p == end || char_table.classes[*p] != CLASS_SPACE) return 0;
  d->from = (const char*)start;
  d->to = (const char*)p;
  d->digits = m;
  d->power = power;
  d->exact = exact;
  return 1;
}

// The same at the stream's position, in the bytes at hand.
inline int find_decimal_in_window(const InStream* in, WindowDecimal* d) {
  return find_decimal(in_bytes(in), in_limit(in), d);
}

// The powers of ten that a double holds exactly.
inline constexpr double exact_powers[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a decimal found above when its digits m and its power of ten
// e are small enough that m and 10^|e| are exact in T: then one
// multiplication or division, which rounds correctly, gives the correctly
// rounded value (m up to 2^24 and |e| up to 10 for a float, 2^53 and 22 for
// a double). Returns 0 for any other.
template <typename T>
inline int exact_decimal(const WindowDecimal& d, T* value) {
  const uint64_t most = sizeof(T) == 4 ? (uint64_t)1 << 24 : (uint64_t)1 << 53;
  const int most_power = sizeof(T) == 4 ? 10 : 22;
  if (!d.exact || d.digits > most || d.power > most_power ||
      d.power < -most_power)
    return 0;
  T v = (T)d.digits;
  if (d.power >= 0) {
    v = v * (T)exact_powers[d.power];
  } else {
    v = v / (T)exact_powers[-d.power];
  }
  *value = d.negative ? -v : v;
  return 1;
}

// "%f" and "%lf" where the text is a plain decimal number that converts
// without a range error (an infinity or a zero from nonzero digits goes the
// full way, where the C library decides it).
// The value of a decimal found above, into *value; 0 when the C library
// must decide it.
template <typename T>
inline int decimal_value(const WindowDecimal& d, T* value) {
  // The exact short way needs arithmetic in the type itself, not wider.
  if (FLT_EVAL_METHOD != 0 || !exact_decimal(d, value)) {
    std::from_chars_result r = std::from_chars(d.from, d.to, *value);
    if (r.ec != std::errc() || r.ptr != d.to) return 0;
  }
  return 1;
}

template <typename T>
inline int scan_floating_in_window(InStream* in, T* value) {
  WindowDecimal d;
  if (!find_decimal_in_window(in, &d)) return SCAN_UNDECIDED;
  T v;
  if (!decimal_value(d, &v)) return SCAN_UNDECIDED;
  *value = v;
  in_consume_to(in, (const unsigned char*)d.to);
  return 1;
}

#endif  // QJ_WRITE_WINDOW_SCAN_H_
