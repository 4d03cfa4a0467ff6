// value_codec.cc - the binary layout of every value type, and the reading and
// writing of values.
//
// Every conversion assembles or takes apart the value's bit pattern with
// shifts on the little-endian byte layout, so nothing here depends on the
// host's byte order. Only the ten-byte extended format may use the host's
// own long double bytes, and only where that is the same little-endian x87
// format.
#include "format/value_codec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

int read_value(unsigned char* bytes, int n, int reverse, InStream* in) {
  if (n > 0) {
    in_read(in, bytes, (size_t)n);

    // Reversing the block read is the same as storing each byte read from
    // the top down. Bytes past a short read are of no use either way.
    if (reverse) {
      for (int i = 0, j = n - 1; i < j; ++i, --j) {
        unsigned char t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
      }
    }
  }

  // A read that takes exactly the last bytes leaves the indicator clear.
  return in->eof ? 0 : 1;
}

void write_value(const unsigned char* bytes, int n, int reverse,
                 OutStream* out) {
  if (n <= 0) return;
  if (!reverse) {
    out_write(out, bytes, (size_t)n);
    return;
  }
  for (int i = n - 1; i >= 0; --i) out_putc(out, bytes[i]);
}

uint32_t bytes_to_unsigned(const unsigned char* bytes, int n) {
  if (n > 4) n = 4;
  uint32_t value = 0;
  for (int i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void unsigned_to_bytes(uint32_t value, int n, unsigned char* bytes) {
  for (int i = 0; i < n; ++i) {
    bytes[i] = i < 4 ? (unsigned char)(value >> (8 * i)) : 0;
  }
}

int32_t sign_extend(uint32_t value, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 32) return (int32_t)value;

  // Flipping the sign bit and subtracting it again maps the top half of the
  // unsigned range onto the negative values, without shifting into the sign.
  uint32_t sign = (uint32_t)1 << (bits - 1);
  value &= (sign << 1) - 1;
  return (int32_t)(value ^ sign) - (int32_t)sign;
}

uint64_t bytes_to_u64(const unsigned char* bytes, int n) {
  uint64_t value = 0;
  for (int i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void u64_to_bytes(uint64_t value, int n, unsigned char* bytes) {
  for (int i = 0; i < n; ++i) bytes[i] = (unsigned char)(value >> (8 * i));
}

float bytes_to_float(const unsigned char* bytes) {
  return std::bit_cast<float>(bytes_to_unsigned(bytes, 4));
}

void float_to_bytes(float value, unsigned char* bytes) {
  unsigned_to_bytes(std::bit_cast<uint32_t>(value), 4, bytes);
}

double bytes_to_double(const unsigned char* bytes) {
  return std::bit_cast<double>(bytes_to_u64(bytes, 8));
}

void double_to_bytes(double value, unsigned char* bytes) {
  u64_to_bytes(std::bit_cast<uint64_t>(value), 8, bytes);
}

// The half: a sign bit, five exponent bits biased by 15 and ten fraction
// bits. Exponent 0 holds the subnormals, steps of 2^-24; 31 the infinities
// and NaNs. Both directions work on the bit patterns alone, so they hold on
// hosts without a half type and in any floating-point rounding mode.
enum {
  HALF_BIAS = 15,
  HALF_INFINITY = 0x7c00,
  HALF_QUIET = 0x0200,  // the top fraction bit of a quiet NaN
  DOUBLE_BIAS = 1023,
};

double half_bits_to_double(uint32_t bits) {
  uint64_t sign = (uint64_t)(bits >> 15 & 1) << 63;
  int exponent = (int)(bits >> 10 & 0x1f);
  uint64_t fraction = bits & 0x3ff;

  // An infinity, or a NaN that keeps its sign and payload and comes out
  // quiet, as the hardware's widening gives it.
  if (exponent == 0x1f) {
    if (fraction != 0) fraction |= HALF_QUIET;
    return std::bit_cast<double>(sign | (uint64_t)0x7ff << 52 | fraction << 42);
  }
  if (exponent == 0) {
    if (fraction == 0) return std::bit_cast<double>(sign);
    // A subnormal f * 2^-24: shift its top bit into the implicit place.
    int shift = std::countl_zero(fraction) - 53;  // 1 to 10
    fraction = (fraction << shift) & 0x3ff;
    exponent = 1 - shift;
  }
  uint64_t biased = (uint64_t)(exponent - HALF_BIAS + DOUBLE_BIAS);
  return std::bit_cast<double>(sign | biased << 52 | fraction << 42);
}

double bytes_to_half(const unsigned char* bytes) {
  return half_bits_to_double(bytes_to_unsigned(bytes, 2));
}

int half_to_bytes(double value, unsigned char* bytes) {
  uint64_t pattern = std::bit_cast<uint64_t>(value);
  uint32_t sign = (uint32_t)(pattern >> 63) << 15;
  int exponent = (int)(pattern >> 52 & 0x7ff);
  uint64_t fraction = pattern & (((uint64_t)1 << 52) - 1);
  uint32_t bits;

  if (exponent == 0x7ff) {
    bits = sign | HALF_INFINITY;
    if (fraction != 0) bits |= HALF_QUIET | (uint32_t)(fraction >> 42);
  } else {
    // The value is m * 2^(e - 52) with m of 53 bits (a double subnormal is
    // far below any half and rounds to zero with it). The half counts in
    // steps of 2^(e - 10), or of 2^-24 below its normal range, so `drop`
    // bits of m go; they decide the rounding, ties to the even step.
    int e = exponent - DOUBLE_BIAS;
    if (exponent == 0 || e < -26) {
      bits = sign;  // below a quarter of the least subnormal
    } else if (e > HALF_BIAS) {
      return 0;  // 65536 or more
    } else {
      uint64_t m = fraction | (uint64_t)1 << 52;
      int drop = e >= 1 - HALF_BIAS ? 42 : 42 + (1 - HALF_BIAS - e);
      uint64_t steps = m >> drop;
      uint64_t rest = m & (((uint64_t)1 << drop) - 1);
      uint64_t half_step = (uint64_t)1 << (drop - 1);
      if (rest > half_step || (rest == half_step && (steps & 1))) ++steps;
      // In the normal range `steps` holds the implicit bit, so adding it to
      // the exponent below it gives the pattern, and a carry out of the
      // fraction moves into the exponent by itself. Below, the steps are the
      // pattern; 1024 of them make the least normal half.
      if (e >= 1 - HALF_BIAS) {
        bits = ((uint32_t)(e + HALF_BIAS - 1) << 10) + (uint32_t)steps;
      } else {
        bits = (uint32_t)steps;
      }
      if (bits >= HALF_INFINITY) return 0;  // rounds beyond 65504
      bits |= sign;
    }
  }

  unsigned_to_bytes(bits, 2, bytes);
  return 1;
}

// The ten-byte layout: a 64-bit significand whose bit 63 is the explicit
// integer bit, then 15 bits of exponent biased by 16383 and the sign.
enum {
  F80_BIAS = 16383,
  F80_MAX_EXPONENT = 0x7fff,
  // 2^-16445 is the weight of the lowest significand bit of a denormal.
  F80_DENORMAL_SHIFT = F80_BIAS - 1 + 63,
};
static const uint64_t F80_INTEGER_BIT = (uint64_t)1 << 63;

// The host long double can hold the ten bytes as they are only when it is
// the x87 format stored lowest byte first. QJ_F80_PORTABLE forces the
// arithmetic conversion, so that it can be checked on such a host too.
#ifdef QJ_F80_PORTABLE
static constexpr bool host_f80 = false;
#else
static constexpr bool host_f80 =
    std::numeric_limits<long double>::digits == 64 &&
    std::numeric_limits<long double>::max_exponent == 16384 &&
    std::endian::native == std::endian::little && sizeof(long double) >= 10;
#endif

// Builds the value from its fields with ldexp, for hosts whose long double is
// another format. Patterns that the x87 refuses to load (an exponent with the
// integer bit clear) give a NaN, as they do there; a denormal with the
// integer bit set has the value the x87 gives it.
static long double f80_from_fields(const unsigned char* bytes) {
  uint64_t significand = bytes_to_u64(bytes, 8);
  int exponent = (int)(bytes_to_unsigned(bytes + 8, 2) & F80_MAX_EXPONENT);
  int negative = bytes[9] >> 7;

  long double magnitude;
  if (exponent == F80_MAX_EXPONENT) {
    magnitude = significand == F80_INTEGER_BIT
                    ? std::numeric_limits<long double>::infinity()
                    : std::numeric_limits<long double>::quiet_NaN();
  } else if (exponent == 0) {
    magnitude = std::ldexp((long double)significand, -F80_DENORMAL_SHIFT);
  } else if (!(significand & F80_INTEGER_BIT)) {
    magnitude = std::numeric_limits<long double>::quiet_NaN();
  } else {
    magnitude = std::ldexp((long double)significand, exponent - F80_BIAS - 63);
  }
  return negative ? -magnitude : magnitude;
}

// Rounds a value in [0, 2^64] that holds no more than a long double's bits
// to the nearest integer, ties to even, as the x87 rounds by default.
static uint64_t round_to_u64(long double scaled, int* carried) {
  long double whole = std::floor(scaled);
  long double rest = scaled - whole;
  *carried = 0;
  if (whole >= 0x1p64L) {
    *carried = 1;
    return F80_INTEGER_BIT;
  }
  uint64_t result = (uint64_t)whole;
  if (rest > 0.5L || (rest == 0.5L && (result & 1))) {
    ++result;
    if (result == 0) {  // 2^64: one more power of two
      *carried = 1;
      return F80_INTEGER_BIT;
    }
  }
  return result;
}

// Takes the value apart with frexp and ldexp, for hosts whose long double is
// another format. A value beyond the ten-byte range becomes an infinity, one
// below it a zero; other values round to the nearest ten-byte value.
static void f80_to_fields(long double value, unsigned char* bytes) {
  uint64_t significand = 0;
  int exponent = 0;
  int negative = std::signbit(value) ? 1 : 0;
  long double magnitude = std::fabs(value);

  if (std::isnan(value)) {
    significand = F80_INTEGER_BIT | (F80_INTEGER_BIT >> 1);
    exponent = F80_MAX_EXPONENT;
  } else if (std::isinf(value)) {
    significand = F80_INTEGER_BIT;
    exponent = F80_MAX_EXPONENT;
  } else if (magnitude != 0) {
    int power;
    long double fraction = std::frexp(magnitude, &power);  // [0.5, 1)
    exponent = power - 1 + F80_BIAS;
    int carried;
    if (exponent > 0) {
      significand = round_to_u64(std::ldexp(fraction, 64), &carried);
      exponent += carried;
    } else {
      // A denormal: the exponent field is 0 and the significand is the
      // value counted in steps of 2^-16445. Rounding up to 2^63 makes it
      // the smallest normal value, whose exponent field is 1.
      significand =
          round_to_u64(std::ldexp(magnitude, F80_DENORMAL_SHIFT), &carried);
      exponent = (significand & F80_INTEGER_BIT) ? 1 : 0;
    }
    if (exponent >= F80_MAX_EXPONENT) {
      significand = F80_INTEGER_BIT;
      exponent = F80_MAX_EXPONENT;
    }
  }

  u64_to_bytes(significand, 8, bytes);
  unsigned_to_bytes((uint32_t)exponent | (uint32_t)negative << 15, 2,
                    bytes + 8);
}

long double bytes_to_f80(const unsigned char* bytes) {
  if constexpr (host_f80) {
    // The bytes past the ten of the value are padding; zero them all the
    // same so that no indeterminate byte is ever copied.
    unsigned char raw[sizeof(long double)] = {};
    memcpy(raw, bytes, 10);
    long double value;
    memcpy(&value, raw, sizeof value);
    return value;
  } else {
    return f80_from_fields(bytes);
  }
}

void f80_to_bytes(long double value, unsigned char* bytes) {
  if constexpr (host_f80) {
    unsigned char raw[sizeof(long double)];
    memcpy(raw, &value, sizeof value);
    memcpy(bytes, raw, 10);
  } else {
    f80_to_fields(value, bytes);
  }
}

// The six-byte real, in its normal order: the exponent byte biased by 129,
// then 39 fraction bits lowest first, then the sign in the top bit. Its
// exponent bias is 894 less than that of a double.
enum { REAL48_TO_DOUBLE_BIAS = 894 };
static const uint64_t REAL48_FRACTION_MASK = ((uint64_t)1 << 39) - 1;

double real48_to_double(const unsigned char* bytes) {
  // An exponent byte of 0 is zero, whatever the other bytes hold.
  uint64_t exponent = bytes[0];
  if (exponent == 0) return 0.0;

  uint64_t fraction = bytes_to_u64(bytes + 1, 5) & REAL48_FRACTION_MASK;
  uint64_t sign = bytes[5] >> 7;
  uint64_t pattern =
      sign << 63 | (exponent + REAL48_TO_DOUBLE_BIAS) << 52 | fraction << 13;
  return std::bit_cast<double>(pattern);
}

int double_to_real48(double value, unsigned char* bytes) {
  memset(bytes, 0, 6);

  uint64_t pattern = std::bit_cast<uint64_t>(value);
  uint64_t sign = pattern >> 63;
  int exponent = (int)(pattern >> 52 & 0x7ff);
  uint64_t fraction = pattern & (((uint64_t)1 << 52) - 1);

  // Infinities and NaNs have no six-byte form. Zeros of either sign and the
  // subnormal doubles, all far below 2^-128, become six zero bytes.
  if (exponent == 0x7ff) return 0;
  if (exponent == 0) return 1;

  // Keep the top 39 fraction bits and round on the highest bit dropped, so
  // a value halfway between two reals goes away from zero. A carry out of
  // the fraction makes it the next power of two.
  int real_exponent = exponent - REAL48_TO_DOUBLE_BIAS;
  uint64_t real_fraction = fraction >> 13;
  if (fraction >> 12 & 1) {
    ++real_fraction;
    if (real_fraction > REAL48_FRACTION_MASK) {
      real_fraction = 0;
      ++real_exponent;
    }
  }

  if (real_exponent > 255) return 0;  // 2^127 or more
  if (real_exponent <= 0) return 1;   // below 2^-128: zero

  bytes[0] = (unsigned char)real_exponent;
  u64_to_bytes(real_fraction, 5, bytes + 1);
  bytes[5] |= (unsigned char)(sign << 7);
  return 1;
}
