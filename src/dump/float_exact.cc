// float_exact.cc - the digits of m * 2^q by exact integer arithmetic.
#include "dump/float_exact.h"

#include <charconv>
#include <cstring>

namespace {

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

}  // namespace

// Precision to hand to an exact formatter for m * 2^q (m odd, or zero): no
// more than the digits that can be non-zero, but at least one when a point
// is wanted at all. The rest of `precision` are zeros.
int capped_precision(uint64_t m, int q, int precision, int exp) {
  int64_t need = m == 0 ? 0 : exp ? significant_digits(m, q)
                                  : fraction_digits(q);
  if (need < 1) need = 1;
  return precision < need ? precision : (int)need;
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
