// long_double_text.cc - appends long doubles to a record line as printf's
// "%Lf" and "%Le" print them: the x87 extended format by its bits (values a
// double holds by the double's ways, others by the short ways of
// value_text.cc or the exact formatters), any other format, and what those
// leave, through snprintf at a precision no longer than the exact
// expansion.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dump/float_exact.h"
#include "dump/value_field.h"
#include "dump/value_text.h"

namespace {

using LongLimits = std::numeric_limits<long double>;

// Digits before the point and after it of the largest and the smallest
// long double in fixed notation, with room for the point and the zero.
constexpr int LONG_TEXT =
    LongLimits::max_exponent * 30103 / 100000 + 2 +
    (LongLimits::digits - LongLimits::min_exponent) + 16;

// Prints the magnitude `a` (finite, not negative) with snprintf at the
// precision `digits` into a buffer large enough for any long double, and
// appends the field. Out of line, so that its buffer on the stack is no
// part of the frames of the callers' fast paths.
[[gnu::noinline]] void put_long_printed(LineText* line, long double a,
                                        int width, int digits, Field field,
                                        int exp) {
  char text[LONG_TEXT];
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
  // A value that a double holds exactly has the same decimal expansion:
  // the double's ways print it. Such a value is a normal long double or
  // zero, which the conversion keeps exactly.
  if (m == 0 || (bit_length(m) <= 53 && q >= -1074 &&
                 q + bit_length(m) <= 1024)) {
    append_double(line, (double)value, width, precision, zero, exp);
    return;
  }
#ifdef __SIZEOF_INT128__
  if constexpr (std::endian::native == std::endian::little) {
    if (append_long_short(line, m, q, significand, e, negative, width,
                          precision, zero, exp)) {
      return;
    }
  }
#endif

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

  bytes[9] &= 0x7f;  // the magnitude, without arithmetic on the value
  long double a;
  memcpy(&a, bytes, sizeof a);
  put_long_printed(line, a, width, digits, field, exp);
}
