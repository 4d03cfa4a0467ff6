// value_text_test.cc - the floating value appenders and the dump's integer
// fields (put_integer) against snprintf with the same conversions, in roomy
// and in cramped line buffers.
//
// The differential tests run a fixed number of random cases, a few seconds
// in all. QJ_LONG_DIFF=1 in the environment runs fifty times as many, with
// a seed taken from the clock (printed, so that a failure can be replayed
// by setting QJ_DIFF_SEED).
#include "dump/value_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dump/float_powers.h"
#include "dump/integer_text.h"
#include "format/record_format.h"

namespace {

// What snprintf prints for `format` and its arguments.
std::string printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? (size_t)n : 0, '\0');
  vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// A line buffer of `size` bytes that starts with `before` already
// appended, followed by guard bytes that must never change.
struct TestLine {
  static constexpr char GUARD = 0x5a;
  std::vector<char> bytes;
  LineText line;
  std::string before;

  TestLine(int64_t size, const std::string& prefix)
      : bytes((size_t)size + 32, GUARD), before(prefix) {
    line = {bytes.data(), size, 0};
    line_append(&line, before.data(), (int64_t)before.size());
  }

  // Checks that the line holds exactly the prefix of before + want that
  // fits, that it counted all of it, and that nothing else was written.
  void expect_holds(const std::string& want) const {
    std::string all = before + want;
    ASSERT_EQ((int64_t)all.size(), line.length);
    int64_t stored = line.length < line.size - 1 ? line.length : line.size - 1;
    EXPECT_EQ(all.substr(0, (size_t)stored),
              std::string(bytes.data(), (size_t)stored));
    for (size_t i = (size_t)stored; i < bytes.size(); ++i) {
      if (bytes[i] != GUARD) {
        ADD_FAILURE() << "byte " << i << " written past the stored text";
        break;
      }
    }
  }
};

// Buffer sizes: roomy, and cramped enough to cut most values somewhere.
const int64_t line_sizes[] = {1 << 16, 1, 2, 5, 12};

// The conversion of each integer type, plain and with F_ZERO, and how the
// value reaches printf.
struct IntegerConversion {
  const char* plain;
  const char* zero;
};

const IntegerConversion integer_conversions[] = {
  {"", ""},                                                   // T_IGNORE
  {"%*d", "% 0*d"}, {"%*hd", "% 0*hd"},                       // T_S8, T_S16
  {"%*ld", "% 0*ld"}, {"%*ld", "% 0*ld"},                     // T_S24, T_S32
  {"%*lld", "% 0*lld"},                                       // T_S64
  {"%*u", "%0*u"}, {"%*hu", "%0*hu"},                         // T_U8, T_U16
  {"%*lu", "%0*lu"}, {"%*lu", "%0*lu"},                       // T_U24, T_U32
  {"%*llu", "%0*llu"},                                        // T_U64
  {"%*x", "%0*x"}, {"%*hx", "%0*hx"},                         // T_X8, T_X16
  {"%*lx", "%0*lx"}, {"%*lx", "%0*lx"},                       // T_X24, T_X32
  {"%*llx", "%0*llx"},                                        // T_X64
};

// Bits of each integer type, by code.
const int integer_bits[] = {0, 8, 16, 24, 32, 64, 8, 16, 24, 32, 64,
                            8, 16, 24, 32, 64};

// snprintf of an integer item: `value` holds the item's bytes, and each
// type passes it as its conversion expects.
std::string printed_integer(int type, int zero, int width, uint64_t value) {
  const char* format = zero ? integer_conversions[type].zero
                            : integer_conversions[type].plain;
  switch (type) {
    case T_S64: return printed(format, width, (long long)value);
    case T_U64: case T_X64:
      return printed(format, width, (unsigned long long)value);
    case T_S8: return printed(format, width, (int)(int8_t)value);
    case T_S16: return printed(format, width, (int)(int16_t)value);
    case T_S24:
      return printed(format, width, (long)((int32_t)(value << 8) >> 8));
    case T_S32: return printed(format, width, (long)(int32_t)value);
    case T_U8: case T_U16: case T_X8: case T_X16:
      return printed(format, width, (unsigned)value);
    default: return printed(format, width, (unsigned long)(uint32_t)value);
  }
}

const char* const double_conversions[2][2] = {
  {"%*.*f", "% 0*.*f"},  // fixed: plain, F_ZERO
  {"%*.*e", "% 0*.*e"},  // F_EXP
};
const char* const long_conversions[2][2] = {
  {"%*.*Lf", "% 0*.*Lf"},
  {"%*.*Le", "% 0*.*Le"},
};

std::mt19937_64 random_engine() {
  const char* seed = getenv("QJ_DIFF_SEED");
  if (seed != nullptr) return std::mt19937_64(strtoull(seed, nullptr, 0));
  if (getenv("QJ_LONG_DIFF") != nullptr) {
    uint64_t s = (uint64_t)time(nullptr);
    printf("QJ_DIFF_SEED=%llu\n", (unsigned long long)s);
    return std::mt19937_64(s);
  }
  return std::mt19937_64(20240601);
}

int rounds(int normal) {
  return getenv("QJ_LONG_DIFF") != nullptr ? normal * 50 : normal;
}

int random_width(std::mt19937_64& rng) {
  switch (rng() % 16) {
    case 0: return -(int)(rng() % 40) - 1;  // "*" with a minus: left-aligned
    case 1: {
      static const int large[] = {64, 100, 333, 1200, 5000};
      return large[rng() % 5];
    }
    default: return (int)(rng() % 40) + 1;
  }
}

int random_precision(std::mt19937_64& rng) {
  if (rng() % 12 != 0) return (int)(rng() % 31);
  static const int large[] = {40, 64, 65, 100, 400, 767, 768, 1073, 1074,
                              1075, 1100};
  return large[rng() % (sizeof large / sizeof *large)];
}

// A double from random bits, from the places where rounding is hard, or
// from the ends of the range.
double random_double(std::mt19937_64& rng) {
  static const double notable[] = {
    0.0, -0.0, 0.125, 0.375, 2.5, 0.5, 1.5, -2.5, 1e22, 1e23, 5e-324,
    DBL_MIN, DBL_MAX, 9.9995, 0.05, 0.15, 1e15, 123456789012345678.0,
    18446744073709551615.0, 9223372036854775808.0, 0.1, 1.0 / 3,
    HUGE_VAL, -HUGE_VAL, NAN, -NAN, 4.35, 999999.5, 0.0009765625,
    1255.0, 125.5, 9.5, 99.5, 1250.0, 1e21 + 65536,
  };
  uint64_t bits = rng();
  switch (rng() % 6) {
    case 0: return notable[rng() % (sizeof notable / sizeof *notable)];
    case 1: {
      // An odd number of halves, quarters, ... : a tie at some precision.
      double v = std::ldexp((double)((bits >> 20) | 1), -(int)(rng() % 70));
      return rng() % 2 ? -v : v;
    }
    case 2: {
      double v = std::pow(10.0, (double)((int)(rng() % 60) - 30));
      return rng() % 2 ? v : std::nextafter(v, rng() % 2 ? 0.0 : 1e300);
    }
    case 3: {
      // Binary exponents near the point, where the exact integer paths are.
      bits = (bits & 0x800fffffffffffffull) |
             (uint64_t)(1023 - 80 + rng() % 150) << 52;
      break;
    }
    default: break;
  }
  double v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

// The same for long doubles in the x87 format, random bit patterns include
// the encodings that the processor rejects.
long double random_long_double(std::mt19937_64& rng) {
  static const long double notable[] = {
    0.0L, -0.0L, 0.125L, 2.5L, 1.1L, 0.1L, 1e22L, 1e-30L, 1e4000L,
    LDBL_MIN, LDBL_MAX, LDBL_TRUE_MIN, 1.0L / 3, 2.0L / 3, 9.99995L,
    18446744073709551615.0L, 18446744073709551616.0L, 0.5L + LDBL_EPSILON,
    HUGE_VALL, -HUGE_VALL, NAN, -NAN, 1255.0L, 125.5L, 99.5L,
    0x1.0000000000000001p+0L, 0x1.ffffffffffffffffp+63L,
  };
  unsigned char bytes[sizeof(long double)] = {};
  uint64_t significand = rng();
  int sign_exponent = (int)(rng() & 0xffff);
  switch (rng() % 7) {
    case 0: return notable[rng() % (sizeof notable / sizeof *notable)];
    case 1: return (long double)random_double(rng);
    case 2: {
      long double v = std::ldexp((long double)(significand | 1),
                                 -(int)(rng() % 130));
      return rng() % 2 ? -v : v;
    }
    case 3:
    case 4:
      significand |= uint64_t{1} << 63;
      sign_exponent = (sign_exponent & 0x8000) | (16383 - 70 + rng() % 140);
      break;
    default: break;  // any bits at all
  }
  if (std::numeric_limits<long double>::digits != 64) {
    return (long double)random_double(rng);
  }
  memcpy(bytes, &significand, 8);
  bytes[8] = (unsigned char)sign_exponent;
  bytes[9] = (unsigned char)(sign_exponent >> 8);
  long double v;
  memcpy(&v, bytes, sizeof v);
  return v;
}

long double long_from_bits(uint64_t significand, int sign_exponent) {
  unsigned char bytes[sizeof(long double)] = {};
  memcpy(bytes, &significand, 8);
  bytes[8] = (unsigned char)sign_exponent;
  bytes[9] = (unsigned char)(sign_exponent >> 8);
  long double v;
  memcpy(&v, bytes, sizeof v);
  return v;
}

TEST(PutInteger, MatchesPrintfForEveryTypeAndFlag) {
  std::mt19937_64 rng = random_engine();
  static const uint64_t edges[] = {
      0,          1,          0x7f,       0x80,
      0xff,       0x7fff,     0x8000,     0xffff,
      0x7fffff,   0x800000,   0xffffff,   0x7fffffff,
      0x80000000, 0xffffffff, 0x100000000ull,
      9999999999999999999ull,  10000000000000000000ull,
      0x7fffffffffffffffull,   0x8000000000000000ull,
      0xffffffffffffffffull,
  };
  for (int round = 0; round < rounds(3000); ++round) {
    int type = T_S8 + (int)(rng() % (T_X64 - T_S8 + 1));
    int bits = integer_bits[type];
    uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    uint64_t value = rng() % 3 == 0
                         ? edges[rng() % (sizeof edges / sizeof *edges)]
                         : rng() >> (rng() % 64);
    value &= mask;
    int zero = (int)(rng() % 2);
    int width = random_width(rng);
    int64_t size = line_sizes[rng() % 5];
    std::string want = printed_integer(type, zero, width, value);
    SCOPED_TRACE(testing::Message() << "type " << type << " zero " << zero
                                    << " width " << width << " value "
                                    << value << " size " << size);
    TestLine t(size, round % 3 == 0 ? "ab" : "");
    put_integer(&t.line, type, zero, width, value);
    t.expect_holds(want);
    if (HasFailure()) return;
  }
}

TEST(AppendDouble, MatchesPrintf) {
  std::mt19937_64 rng = random_engine();
  for (int round = 0; round < rounds(6000); ++round) {
    double value = random_double(rng);
    int width = random_width(rng);
    int precision = random_precision(rng);
    int zero = (int)(rng() % 2);
    int exp = (int)(rng() % 2);
    int64_t size = line_sizes[rng() % 5];
    std::string want = printed(double_conversions[exp][zero], width,
                               precision, value);
    SCOPED_TRACE(testing::Message()
                 << printed("%a", value) << " width " << width
                 << " precision " << precision << " zero " << zero
                 << " exp " << exp << " size " << size);
    TestLine t(size, round % 3 == 0 ? "x" : "");
    append_double(&t.line, value, width, precision, zero, exp);
    t.expect_holds(want);
    if (HasFailure()) return;
  }
}

// Doubles for the fixed notation of short precisions, whose magnitudes
// below 2^64 are rounded in integer arithmetic: random bits across that
// range and a little beyond it, exact ties at `precision` (odd multiples of
// 2^-(precision + 1)) and their neighbours, values next to the decimal
// rounding boundaries, carries into the whole part, and the edges of the
// binary exponents where the arithmetic changes (2^-128, 2^-64, 2^53,
// 2^64).
double random_short_fixed(std::mt19937_64& rng, int precision) {
  static const double notable[] = {
    0.0, -0.0, 0.0625, -0.0625, 2.5, 3.5, -2.5, 0.5, 1.5, 0.125, 0.375,
    9.9995, 0.9999999999, 999999.9995, 0x1p-128, 0x1p-129, 0x1.fp-128,
    0x1p-64, 0x1.fffffffffffffp-65, 0x1.0000000000001p-64, 0x1p-65,
    0x1p-12, 0x1.fffffffffffffp-12, 0x1p-11, 0x1p52 + 0.5, 0x1p53 - 1,
    0x1p53, 0x1p53 + 2, 0x1.fffffffffffffp63, 0x1p64, 0x1.0000000000001p64,
    0x1p65, 18446744073709549568.0, 9223372036854775808.0, 5e-324,
    2.2250738585072014e-308, 0.05, 0.15, 0.25, 1e-19, 5e-20, 4.9e-20,
    1e19, 9999999999999999999.0, 123456.789, 1234.5678,
  };
  uint64_t bits = rng();
  double v;
  switch (rng() % 9) {
    case 0:
      v = notable[rng() % (sizeof notable / sizeof *notable)];
      break;
    case 1: {
      // An exact tie: an odd number times 2^-(precision + 1), of 1 to 53
      // bits, with a whole part or without.
      int bits_used = 1 + (int)(rng() % 53);
      uint64_t odd = (bits >> (64 - bits_used)) | 1;
      v = std::ldexp((double)odd, -(precision + 1));
      break;
    }
    case 2: {
      // The nearest double to a decimal midpoint, or a neighbour of it.
      double scale = std::pow(10.0, precision);
      double whole = (double)(rng() % 100000000);
      v = (whole + 0.5) / scale;
      if (rng() % 2) v = std::nextafter(v, rng() % 2 ? 0.0 : 1e300);
      break;
    }
    case 3: {
      // A tie or a midpoint's neighbour one ulp away.
      int bits_used = 1 + (int)(rng() % 53);
      uint64_t odd = (bits >> (64 - bits_used)) | 1;
      v = std::ldexp((double)odd, -(precision + 1));
      v = std::nextafter(v, rng() % 2 ? 0.0 : 1e300);
      break;
    }
    case 4: {
      // Digits that all round up: 9.99..95 and its kin.
      double nines = std::pow(10.0, (double)(rng() % 16)) -
                     std::pow(10.0, -(double)precision) / 2;
      v = std::nextafter(nines, rng() % 2 ? 0.0 : 1e300);
      break;
    }
    case 5: {
      // A binary exponent near one where the arithmetic changes.
      static const int edges[] = {-1074, -1022, -129, -128, -127, -76, -75,
                                  -65,   -64,   -63,  -12,  -11,  -1,  0,
                                  1,     52,    53,   54,   62,   63,  64,
                                  65};
      int edge = edges[rng() % (sizeof edges / sizeof *edges)];
      int e = edge + 1023 + (int)(rng() % 3) - 1;
      if (e < 0) e = 0;
      bits = (bits & 0x800fffffffffffffull) | (uint64_t)e << 52;
      memcpy(&v, &bits, sizeof v);
      break;
    }
    default:
      // Any bits with an exponent from 2^-140 to 2^66.
      bits = (bits & 0x800fffffffffffffull) |
             (uint64_t)(1023 - 140 + rng() % 207) << 52;
      memcpy(&v, &bits, sizeof v);
      break;
  }
  if (rng() % 2) v = -v;
  return v;
}

// The short fixed notation against snprintf: precisions 0 to 19 and the
// first ones past them, every width from 1 to 40 and some left-aligned or
// wide ones, both flags, and cramped buffers.
TEST(AppendDouble, ShortFixedMatchesPrintf) {
  std::mt19937_64 rng = random_engine();
  for (int round = 0; round < rounds(40000); ++round) {
    int precision = (int)(rng() % 22);
    double value = random_short_fixed(rng, precision);
    int width;
    switch (rng() % 8) {
      case 0: width = -(int)(rng() % 40) - 1; break;
      case 1: width = 41 + (int)(rng() % 30); break;
      default: width = 1 + round % 40; break;
    }
    int zero = (int)(rng() % 2);
    int exp = rng() % 8 == 0;
    int64_t size = rng() % 2 ? 1 << 10 : 1 + (int64_t)(rng() % 48);
    std::string want = printed(double_conversions[exp][zero], width,
                               precision, value);
    SCOPED_TRACE(testing::Message()
                 << printed("%a", value) << " width " << width
                 << " precision " << precision << " zero " << zero
                 << " exp " << exp << " size " << size);
    TestLine t(size, round % 3 == 0 ? "xy" : "");
    append_double(&t.line, value, width, precision, zero, exp);
    t.expect_holds(want);
    if (HasFailure()) return;
  }
}

// The record dump's blanked floats against snprintf's text with its
// trailing zeros (and then the point) turned into spaces by hand: short and
// long values, right- and left-aligned fields (the padding of the latter
// ends the text, so nothing is blanked), and lines too short for the field,
// which are left as printed.
TEST(AppendDoubleBlanked, MatchesPrintfWithTheZerosBlanked) {
  std::mt19937_64 rng = random_engine();
  for (int round = 0; round < rounds(40000); ++round) {
    int precision = (int)(rng() % 10);
    double value = random_short_fixed(rng, precision);
    if (rng() % 4 == 0) value = std::ldexp(value, (int)(rng() % 80) - 40);
    int width = rng() % 6 == 0 ? -(int)(rng() % 20) - 1 : (int)(rng() % 36);
    int64_t size = rng() % 2 ? 1 << 10 : 1 + (int64_t)(rng() % 24);
    std::string prefix = round % 3 == 0 ? "xy" : "";
    std::string want = printed("%*.*f", width, precision, value);
    int64_t kept = (int64_t)(prefix.size() + want.size());
    if (precision > 0 && kept <= size - 1) {
      size_t end = want.size();
      while (end > 0 && want[end - 1] == '0') want[--end] = ' ';
      if (end > 0 && want[end - 1] == '.') want[--end] = ' ';
      kept = (int64_t)(prefix.size() + end);
    }
    SCOPED_TRACE(testing::Message()
                 << printed("%a", value) << " width " << width
                 << " precision " << precision << " size " << size);
    TestLine t(size, prefix);
    EXPECT_EQ(kept, append_double_blanked(&t.line, value, width, precision));
    t.expect_holds(want);
    if (HasFailure()) return;
  }
}

// Every tie at short precisions with a few significant bits, and the two
// doubles beside it, for each precision and every width from 1 to 40.
TEST(AppendDouble, ShortFixedTies) {
  for (int precision = 0; precision <= 20; ++precision) {
    for (uint64_t odd = 1; odd < 64; odd += 2) {
      double tie = std::ldexp((double)odd, -(precision + 1));
      const double values[] = {tie, std::nextafter(tie, 0.0),
                               std::nextafter(tie, 1.0), -tie};
      for (double value : values) {
        for (int width = 1; width <= 40; width += 13) {
          for (int zero = 0; zero < 2; ++zero) {
            SCOPED_TRACE(testing::Message()
                         << printed("%a", value) << " width " << width
                         << " precision " << precision << " zero " << zero);
            TestLine t(256, "");
            append_double(&t.line, value, width, precision, zero, 0);
            t.expect_holds(printed(double_conversions[0][zero], width,
                                   precision, value));
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// Doubles for the "e" notation of short precisions, which is worked out in
// long double and falls back to the exact path near a tie: random bits of
// every exponent, the nearest doubles to decimal midpoints at `precision`
// (strtod of "d.dd5e..") and their neighbours, exact ties, digits that all
// round up, powers of ten and their neighbours, and the ends of the range.
double random_short_exp(std::mt19937_64& rng, int precision) {
  static const double notable[] = {
    0.0, -0.0, 0.125, 2.5, 0.5, 1.5, 9.5, 99.5, 0.375, 1e22, 1e23,
    DBL_MIN, DBL_MAX, 0x1.fffffffffffffp-1022, 5e-324, 9.9995, 0.05,
    1e308, 1e-307, 123456789012345678.0, 1.0 / 3, 4.35, 999999.5,
  };
  uint64_t bits = rng();
  double v;
  switch (rng() % 7) {
    case 0:
      v = notable[rng() % (sizeof notable / sizeof *notable)];
      break;
    case 1:
    case 2: {
      // A midpoint between two outputs: precision + 1 digits and a 5.
      std::string digits = std::to_string(1 + rng() % 9);
      for (int i = 0; i < precision; ++i) digits += (char)('0' + rng() % 10);
      int e = (int)(rng() % 600) - 300;
      std::string text = digits.substr(0, 1) + "." + digits.substr(1) + "5e" +
                         std::to_string(e);
      v = strtod(text.c_str(), nullptr);
      if (rng() % 3 == 0) v = std::nextafter(v, rng() % 2 ? 0.0 : 1e300);
      break;
    }
    case 3: {
      // An exact tie, or one ulp beside it.
      int bits_used = 1 + (int)(rng() % 53);
      uint64_t odd = (bits >> (64 - bits_used)) | 1;
      v = std::ldexp((double)odd, -(int)(rng() % 60));
      if (rng() % 2) v = std::nextafter(v, rng() % 2 ? 0.0 : 1e300);
      break;
    }
    case 4: {
      // Nines that round up into the next power of ten, or just fail to.
      int e = (int)(rng() % 600) - 300;
      std::string text = "9." + std::string((size_t)precision, '9') + "5e" +
                         std::to_string(e);
      v = strtod(text.c_str(), nullptr);
      if (rng() % 2) v = std::nextafter(v, rng() % 2 ? 0.0 : 1e300);
      break;
    }
    case 5: {
      v = std::pow(10.0, (double)((int)(rng() % 616) - 307));
      if (rng() % 2) v = std::nextafter(v, rng() % 2 ? 0.0 : 1e300);
      break;
    }
    default:
      memcpy(&v, &bits, sizeof v);
      if (std::isnan(v)) v = 1.0;
      break;
  }
  if (rng() % 2) v = -v;
  return v;
}

// The short "e" notation against snprintf: precisions 0 to 15 and the
// first ones past them, widths from 1 to 40 and some left-aligned or wide
// ones, both flags, and cramped buffers.
TEST(AppendDouble, ShortExpMatchesPrintf) {
  std::mt19937_64 rng = random_engine();
  for (int round = 0; round < rounds(60000); ++round) {
    int precision = (int)(rng() % 18);
    double value = random_short_exp(rng, precision);
    int width;
    switch (rng() % 8) {
      case 0: width = -(int)(rng() % 40) - 1; break;
      case 1: width = 41 + (int)(rng() % 30); break;
      default: width = 1 + round % 40; break;
    }
    int zero = (int)(rng() % 2);
    int64_t size = rng() % 2 ? 1 << 10 : 1 + (int64_t)(rng() % 48);
    std::string want = printed(double_conversions[1][zero], width,
                               precision, value);
    SCOPED_TRACE(testing::Message()
                 << printed("%a", value) << " width " << width
                 << " precision " << precision << " zero " << zero
                 << " size " << size);
    TestLine t(size, round % 3 == 0 ? "xy" : "");
    append_double(&t.line, value, width, precision, zero, 1);
    t.expect_holds(want);
    if (HasFailure()) return;
  }
}

// Every binary exponent of a double in the "e" notation, with significands
// at the ends of their range and random ones, and the doubles at and beside
// every power of ten: each decimal exponent picks its own scaling power,
// and the precisions 0 to 16 cover both the 64-bit and the 128-bit
// scaling and their neighbours. Widths inside and outside the 16-character
// image, both flags.
TEST(AppendDouble, ShortExpEveryExponent) {
  std::mt19937_64 rng = random_engine();
  std::vector<double> values;
  for (uint64_t e = 0; e <= 2046; ++e) {
    const uint64_t fractions[] = {0, 1, (1ull << 52) - 1, 1ull << 51,
                                  rng() & ((1ull << 52) - 1)};
    for (uint64_t f : fractions) {
      values.push_back(std::bit_cast<double>(e << 52 | f));
    }
  }
  for (int j = -323; j <= 308; ++j) {
    double p = strtod(("1e" + std::to_string(j)).c_str(), nullptr);
    values.push_back(p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, HUGE_VAL));
    values.push_back(std::nextafter(std::nextafter(p, 0.0), 0.0));
    values.push_back(strtod(("9.5e" + std::to_string(j)).c_str(), nullptr));
  }
  const int widths[] = {1, 14, 16, 17, -3};
  for (size_t i = 0; i < values.size(); ++i) {
    double value = i % 2 ? -values[i] : values[i];
    for (int precision = 0; precision <= 16; ++precision) {
      int zero = (int)((i + precision) % 2);
      int width = widths[(i / 2 + precision) % 5];
      SCOPED_TRACE(testing::Message()
                   << printed("%a", value) << " width " << width
                   << " precision " << precision << " zero " << zero);
      TestLine t(64, "");
      append_double(&t.line, value, width, precision, zero, 1);
      t.expect_holds(printed(double_conversions[1][zero], width, precision,
                             value));
      if (HasFailure()) return;
    }
  }
}

// The fixed notation around the edges of its short ways: binary exponents
// from 2^-80 to 2^60 (the whole part's limit 2^26, 64 bits of fraction at
// 2^-12, 10^15 for the scaled value), every precision from 0 to 16, fields
// of 1 to 17 characters and left-aligned ones, and float values within
// +-1000 as the float records show them.
TEST(AppendDouble, ShortFixedEdges) {
  std::mt19937_64 rng = random_engine();
  const int widths[] = {1, 7, 8, 9, 11, 15, 16, 17, -4};
  for (uint64_t e = 1023 - 80; e <= 1023 + 60; ++e) {
    const uint64_t fractions[] = {0, 1, (1ull << 52) - 1, 1ull << 51,
                                  rng() & ((1ull << 52) - 1),
                                  rng() & ((1ull << 52) - 1)};
    for (uint64_t f : fractions) {
      double base = std::bit_cast<double>(e << 52 | f);
      for (int precision = 0; precision <= 16; ++precision) {
        double value = (f + precision) % 2 ? -base : base;
        int zero = (int)(rng() % 2);
        int width = widths[rng() % 9];
        SCOPED_TRACE(testing::Message()
                     << printed("%a", value) << " width " << width
                     << " precision " << precision << " zero " << zero);
        TestLine t(64, "");
        append_double(&t.line, value, width, precision, zero, 0);
        t.expect_holds(printed(double_conversions[0][zero], width, precision,
                               value));
        if (HasFailure()) return;
      }
    }
  }
  std::uniform_real_distribution<float> floats(-1000.0f, 1000.0f);
  for (int round = 0; round < rounds(20000); ++round) {
    double value = floats(rng);
    int precision = (int)(rng() % 8);
    int zero = (int)(rng() % 2);
    int width = widths[rng() % 9];
    SCOPED_TRACE(testing::Message()
                 << printed("%a", value) << " width " << width
                 << " precision " << precision << " zero " << zero);
    TestLine t(64, "x");
    append_double(&t.line, value, width, precision, zero, 0);
    t.expect_holds(printed(double_conversions[0][zero], width, precision,
                           value));
    if (HasFailure()) return;
  }
}

// The 128-bit powers of ten that the "e" notation scales by, against the
// C library's: the top 64 bits of each, rounded down, are within one of
// the significand that strtold gives 10^k (rounded to nearest), and the
// binary exponents agree.
TEST(FloatPowers, MatchStrtold) {
  if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP();
  for (int k = POWER_MIN; k <= POWER_MAX; ++k) {
    SCOPED_TRACE(k);
    long double p = strtold(("1e" + std::to_string(k)).c_str(), nullptr);
    int exponent;
    long double fraction = std::frexp(p, &exponent);  // in [0.5, 1)
    uint64_t significand = (uint64_t)std::ldexp(fraction, 64);
    const PowerOfTen& power = powers_of_ten_128.power[k - POWER_MIN];
    int t = power_of_ten_exponent(k);
    uint64_t high = power.high;
    // A significand of all ones rounds up to the next power of two.
    if (significand == 1ull << 63 && exponent - 1 == t + 128) {
      EXPECT_EQ(~0ull, high);
      continue;
    }
    EXPECT_EQ(exponent - 1, t + 127);
    EXPECT_LE(high, significand);
    EXPECT_LE(significand - high, 1u);
  }
}

TEST(AppendLongDouble, MatchesPrintf) {
  std::mt19937_64 rng = random_engine();
  for (int round = 0; round < rounds(4000); ++round) {
    long double value = random_long_double(rng);
    int width = random_width(rng);
    int precision = random_precision(rng);
    int zero = (int)(rng() % 2);
    int exp = (int)(rng() % 2);
    int64_t size = line_sizes[rng() % 5];
    std::string want = printed(long_conversions[exp][zero], width, precision,
                               value);
    unsigned char bytes[sizeof(long double)] = {};
    memcpy(bytes, &value, sizeof value);
    unsigned long long significand;
    memcpy(&significand, bytes, sizeof significand);
    SCOPED_TRACE(testing::Message()
                 << printed("%04x:%016llx", bytes[8] | bytes[9] << 8,
                            significand)
                 << " width " << width << " precision " << precision
                 << " zero " << zero << " exp " << exp << " size " << size);
    TestLine t(size, round % 3 == 0 ? "x" : "");
    append_long_double(&t.line, value, width, precision, zero, exp);
    t.expect_holds(want);
    if (HasFailure()) return;
  }
}

// Long doubles with all 64 bits of the significand in use, which no double
// holds: the fixed notation near the edges of its short way (2^26, 64 bits
// of fraction at 2^-38 and beyond), the "e" notation over and past the
// exponents of a double, and ties of 64 bits at each short precision, at
// precisions 0 to 16 with both flags.
TEST(AppendLongDouble, ShortWaysMatchPrintf) {
  if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP();
  std::mt19937_64 rng = random_engine();
  const int widths[] = {1, 9, 11, 16, 17, 24, -3};
  auto check = [&](long double value, int precision, int exp) {
    int zero = (int)(rng() % 2);
    int width = widths[rng() % 7];
    SCOPED_TRACE(testing::Message()
                 << printed("%La", value) << " width " << width
                 << " precision " << precision << " zero " << zero
                 << " exp " << exp);
    TestLine t(64, "");
    append_long_double(&t.line, value, width, precision, zero, exp);
    t.expect_holds(printed(long_conversions[exp][zero], width, precision,
                           value));
  };
  for (int E = -1040; E <= 1040; ++E) {
    for (int round = 0; round < 3; ++round) {
      uint64_t significand = rng() | 1ull << 63 | 1;
      int sign = (int)(rng() % 2) << 15;
      long double value = long_from_bits(significand, sign | (16383 + E));
      for (int precision = 0; precision <= 16; ++precision) {
        if (E < 40) check(value, precision, 0);
        check(value, precision, 1);
        if (HasFailure()) return;
      }
    }
  }
  for (int precision = 0; precision <= 8; ++precision) {
    for (int round = 0; round < 300; ++round) {
      // An odd multiple of 2^-(precision + 1) with 64 significant bits, or
      // a neighbour: a tie at the precision.
      uint64_t odd = rng() | 1ull << 63 | 1;
      long double tie = std::ldexp((long double)odd, -(precision + 1) - 63 +
                                                         (int)(rng() % 20));
      long double value = round % 3 == 0 ? tie
                          : round % 3 == 1 ? std::nextafter(tie, 0.0L)
                                           : std::nextafter(tie, 1e30L);
      check(rng() % 2 ? -value : value, precision, 0);
      check(value, precision, 1);
      if (HasFailure()) return;
    }
  }
}

// Values whose digits run to the end of their exact expansion, at
// precisions on both sides of it, where a cap on the work would show.
TEST(AppendFloating, ExactExpansionEnds) {
  struct Case {
    long double value;
    int precision;
  };
  static const Case cases[] = {
    {5e-324, 1074}, {5e-324, 1073}, {5e-324, 1100}, {5e-324, 760},
    {DBL_MIN, 1022}, {DBL_MAX, 0}, {DBL_MAX, 400},
    {0x1.fffffffffffffp-1, 53}, {0x1.fffffffffffffp-1, 52},
    {LDBL_TRUE_MIN, 16445}, {LDBL_TRUE_MIN, 16444}, {LDBL_TRUE_MIN, 11500},
    {LDBL_TRUE_MIN, 11510}, {LDBL_MAX, 3}, {LDBL_MIN, 16382},
    {0x1.fffffffffffffffep-1L, 64}, {0x1.fffffffffffffffep-1L, 63},
    {0x1.fffffffffffffffep-1L, 62}, {0x1p-64L, 64}, {0x1p-64L, 63},
    {0x3p-65L, 64}, {0x1.8p-64L, 65}, {0x1.0000000000000002p+63L, 0},
  };
  for (const Case& c : cases) {
    for (int exp = 0; exp < 2; ++exp) {
      SCOPED_TRACE(testing::Message() << printed("%La", c.value) << " "
                                      << c.precision << " exp " << exp);
      TestLine t(1 << 16, "");
      append_long_double(&t.line, c.value, 1, c.precision, 0, exp);
      t.expect_holds(printed(long_conversions[exp][0], 1, c.precision,
                             c.value));
      if ((long double)(double)c.value == c.value) {
        TestLine d(1 << 16, "");
        append_double(&d.line, (double)c.value, 1, c.precision, 0, exp);
        d.expect_holds(printed(double_conversions[exp][0], 1, c.precision,
                               (double)c.value));
      }
    }
  }
}

// A few lines as the record dump shows them, spelled out.
TEST(AppendValues, KnownTexts) {
  struct Case {
    int type;  // T_S8 .. T_X64, or T_F64 / T_F80
    int zero, exp, width, precision;
    long double value;
    const char* want;
  };
  static const Case cases[] = {
    {T_S8, 1, 0, 4, 0, 5, " 005"},
    {T_S8, 1, 0, 4, 0, 0xfb, "-005"},
    {T_U8, 1, 0, 4, 0, 5, "0005"},
    {T_S8, 0, 0, 4, 0, 0xff, "  -1"},
    {T_S24, 0, 0, 8, 0, 0x800000, "-8388608"},
    {T_S32, 1, 0, 1, 0, 0x80000000u, "-2147483648"},
    {T_X16, 1, 0, 4, 0, 0xab, "00ab"},
    {T_X8, 0, 0, -4, 0, 0xff, "ff  "},
    {T_S64, 1, 0, 21, 0, 0x8000000000000000ull, "-09223372036854775808"},
    {T_U64, 0, 0, -21, 0, 0xffffffffffffffffull, "18446744073709551615 "},
    {T_X64, 1, 0, 16, 0, 0xab, "00000000000000ab"},
    {T_F64, 0, 0, 11, 3, 1.5, "      1.500"},
    {T_F64, 1, 0, 8, 2, 1.5, " 0001.50"},
    {T_F64, 1, 0, 8, 2, -0.0, "-0000.00"},
    {T_F64, 0, 0, 1, 0, 2.5, "2"},
    {T_F64, 0, 0, 1, 2, 0.125, "0.12"},
    {T_F64, 0, 1, 1, 3, 1.5, "1.500e+00"},
    {T_F64, 1, 0, 6, 3, HUGE_VAL, "   inf"},
    {T_F64, 1, 0, 1, 3, HUGE_VAL, " inf"},
    {T_F64, 0, 0, 5, 3, -NAN, " -nan"},
    {T_F80, 0, 1, 1, 2, 1e-4000L, "1.00e-4000"},
    {T_F80, 0, 0, 17, 3, 1.0L, "            1.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    TestLine t(256, "");
    if (c.type == T_F64) {
      append_double(&t.line, (double)c.value, c.width, c.precision, c.zero,
                    c.exp);
    } else if (c.type == T_F80) {
      append_long_double(&t.line, c.value, c.width, c.precision, c.zero,
                         c.exp);
    } else {
      put_integer(&t.line, c.type, c.zero, c.width, (uint64_t)c.value);
    }
    t.expect_holds(c.want);
  }
}

// The x87 encodings that no arithmetic produces, as glibc prints them.
TEST(AppendLongDouble, RejectedEncodings) {
  if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP();
  struct Case {
    uint64_t significand;
    int sign_exponent;
  };
  static const Case cases[] = {
    {0x0000000000000001ull, 0x3fff},  // unnormal
    {0x4000000000000000ull, 0xbfff},  // negative unnormal
    {0, 0x3fff},                      // unnormal zero
    {0, 0x7fff},                      // pseudo-infinity
    {0, 0xffff},
    {1, 0x7fff},                      // pseudo-NaN
    {0x8000000000000001ull, 0x0000},  // pseudo-denormals
    {0x8000000000000000ull, 0x8000},
    {0xc000000000000000ull, 0x0000},
    {0xffffffffffffffffull, 0x8000},
    {0xc000000000000000ull, 0x7fff},  // quiet NaN
    {0x8000000000000000ull, 0xffff},  // -inf
  };
  for (const Case& c : cases) {
    long double value = long_from_bits(c.significand, c.sign_exponent);
    for (int exp = 0; exp < 2; ++exp) {
      for (int zero = 0; zero < 2; ++zero) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sign_exponent << ":"
                                        << c.significand << " exp " << exp
                                        << " zero " << zero);
        TestLine t(1 << 15, "");
        append_long_double(&t.line, value, 12, 5, zero, exp);
        t.expect_holds(printed(long_conversions[exp][zero], 12, 5, value));
      }
    }
  }
}

// Widths and precisions up to INT_MAX: the line stores what fits, counts
// the rest, and nothing is built in full. The text that snprintf prints at
// precision 300 grows by one character per further digit of precision.
TEST(AppendValues, HugeWidthsAndPrecisions) {
  struct Case {
    int kind;  // 0 integer (T_X32), 1 double, 2 long double
    long double value;
    int width, precision, zero, exp;
  };
  static const Case cases[] = {
    {0, 0xdeadbeef, INT_MAX, 0, 1, 0},
    {0, 0xdeadbeef, INT_MAX, 0, 0, 0},
    {0, 0xdeadbeef, -INT_MAX, 0, 0, 0},
    {1, 1.5, 10, INT_MAX, 0, 0},
    {1, -1.5, 10, INT_MAX, 1, 1},
    {1, 5e-324, INT_MAX, INT_MAX, 0, 1},
    {1, 0.1, INT_MAX, 2, 1, 0},
    {1, -HUGE_VAL, INT_MAX, INT_MAX, 1, 0},
    {1, 0.0, 3, INT_MAX, 0, 1},
    {2, 1.1L, 10, INT_MAX, 0, 0},
    {2, 1e-30L, 10, INT_MAX, 1, 1},
    {2, -1e4000L, INT_MAX, INT_MAX, 0, 0},
    {2, 1e4000L, 1, INT_MAX - 5000, 0, 0},
    {2, LDBL_TRUE_MIN, 1, INT_MAX, 0, 1},
  };
  const int SHOWN = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " width "
                                    << c.width << " precision " << c.precision);
    const char* format = c.kind == 2 ? long_conversions[c.exp][c.zero]
                                     : double_conversions[c.exp][c.zero];
    std::string text;
    int64_t body;  // length at the full precision, before padding
    if (c.kind == 0) {
      text = printed("%x", 0xdeadbeef);
      body = (int64_t)text.size();
    } else {
      text = c.kind == 1 ? printed(format, 1, SHOWN, (double)c.value)
                         : printed(format, 1, SHOWN, c.value);
      body = (int64_t)text.size();
      if (std::isfinite(c.value)) body += (int64_t)c.precision - SHOWN;
    }
    int64_t width = c.width < 0 ? -(int64_t)c.width : c.width;
    int64_t pad = width > body ? width - body : 0;

    // The first characters of the whole text: padding first, unless the
    // field is left-aligned or zero-filled after its sign.
    std::string head;
    if (c.width < 0) {
      head = text + std::string(200, ' ');
    } else if (c.zero && (c.kind == 0 || std::isfinite(c.value))) {
      size_t sign = c.kind != 0 && (text[0] == '-' || text[0] == ' ');
      head = text.substr(0, sign) + std::string(200, '0') + text.substr(sign);
      if (pad == 0) head = text;
    } else {
      head = std::string(pad < 200 ? (size_t)pad : 200, ' ') + text;
    }

    TestLine t(64, "");
    if (c.kind == 0) {
      put_integer(&t.line, T_X32, c.zero, c.width, 0xdeadbeef);
    } else if (c.kind == 1) {
      append_double(&t.line, (double)c.value, c.width, c.precision, c.zero,
                    c.exp);
    } else {
      append_long_double(&t.line, c.value, c.width, c.precision, c.zero,
                         c.exp);
    }
    EXPECT_EQ(body + pad, t.line.length);
    EXPECT_EQ(head.substr(0, 63), std::string(t.bytes.data(), 63));
    EXPECT_EQ(TestLine::GUARD, t.bytes[63]);
  }
}

}  // namespace
