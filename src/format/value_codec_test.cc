// value_codec_test.cc - the byte layouts of the value types, read from a
// file and written back, and the six-byte real's rounding.
#include "format/value_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

using namespace std::string_literals;

// "78 56 34 12": readable bytes for failure messages.
static std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

static std::string hex(const unsigned char* bytes, int n) {
  return hex(std::string((const char*)bytes, (size_t)n));
}

// Reads one value of n bytes from a file holding `file`; 0xEE marks bytes
// that the read did not set.
static int read_from(const std::string& file, int n, int reverse,
                     unsigned char* bytes) {
  memset(bytes, 0xEE, (size_t)n);
  TestInput input(file);
  return read_value(bytes, n, reverse, &input.in);
}

// What write_value puts in a file.
static std::string written(const unsigned char* bytes, int n, int reverse) {
  TestOutput output;
  write_value(bytes, n, reverse, &output.out);
  return output.text();
}

struct IntCase {
  int n;
  int reverse;
  std::string file;      // the bytes in the file
  uint32_t value;        // as an unsigned integer
  int32_t signed_value;  // sign-extended from 8 * n bits
};

static const IntCase int_cases[] = {
    {4, 0, "\x78\x56\x34\x12"s, 305419896, 305419896},
    {4, 1, "\x12\x34\x56\x78"s, 305419896, 305419896},
    {3, 0, "\x56\x34\x12"s, 1193046, 1193046},
    {3, 1, "\x12\x34\x56"s, 1193046, 1193046},
    {3, 0, "\xFF\xFF\xFF"s, 16777215, -1},
    {3, 0, "\x00\x00\x80"s, 8388608, -8388608},
    {3, 1, "\x80\x00\x00"s, 8388608, -8388608},
    {3, 0, "\xFF\xFF\x7F"s, 8388607, 8388607},
    {2, 0, "\x00\x80"s, 32768, -32768},
    {2, 1, "\x80\x01"s, 32769, -32767},
    {1, 0, "\xAB"s, 171, -85},
    {1, 1, "\xAB"s, 171, -85},
    {4, 0, "\xFF\xFF\xFF\xFF"s, 4294967295u, -1},
    {4, 1, "\x80\x00\x00\x00"s, 2147483648u, INT32_MIN},
};

TEST(ValueCodec, IntegersReadAndWriteTheSameBytes) {
  for (const IntCase& c : int_cases) {
    SCOPED_TRACE(hex(c.file) + (c.reverse ? " reversed" : ""));
    unsigned char bytes[4];
    ASSERT_EQ(1, read_from(c.file, c.n, c.reverse, bytes));
    EXPECT_EQ(c.value, bytes_to_unsigned(bytes, c.n));
    EXPECT_EQ(c.signed_value, sign_extend(c.value, 8 * c.n));

    unsigned char out[4];
    unsigned_to_bytes(c.value, c.n, out);
    EXPECT_EQ(hex(c.file), hex(written(out, c.n, c.reverse)));
  }
}

TEST(ValueCodec, SignExtendIgnoresBitsAboveTheWidth) {
  EXPECT_EQ(-1, sign_extend(0x12FFFFFF, 24));
  EXPECT_EQ(127, sign_extend(0xFFFFFF7F, 8));
  EXPECT_EQ(-32768, sign_extend(0x00018000, 16));
}

// Floating values of 4, 8 and 10 bytes.
struct FloatCase {
  int n;
  int reverse;
  std::string file;
  long double value;
};

static const long double inf = std::numeric_limits<long double>::infinity();
static const long double nan_value =
    std::numeric_limits<long double>::quiet_NaN();

static const FloatCase float_cases[] = {
    {4, 0, "\x00\x00\xC0\x3F"s, 1.5L},
    {4, 1, "\x3F\xC0\x00\x00"s, 1.5L},
    {4, 0, "\x00\x00\x00\xC0"s, -2.0L},
    {4, 0, "\x01\x00\x00\x00"s, 0x1p-149L},
    {4, 0, "\x00\x00\x00\x80"s, -0.0L},
    {4, 0, "\x00\x00\x80\x7F"s, inf},
    {4, 0, "\x00\x00\xC0\x7F"s, nan_value},
    {8, 0, "\x00\x00\x00\x00\x00\x00\xF0\x3F"s, 1.0L},
    {8, 1, "\x3F\xF0\x00\x00\x00\x00\x00\x00"s, 1.0L},
    {8, 0, "\x9A\x99\x99\x99\x99\x99\xB9\x3F"s, (long double)0.1},
    {8, 0, "\xFF\xFF\xFF\xFF\xFF\xFF\xEF\xFF"s, -0x1.fffffffffffffp1023L},
    {8, 0, "\x00\x00\x00\x00\x00\x00\x00\x80"s, -0.0L},
    {8, 0, "\x00\x00\x00\x00\x00\x00\xF0\xFF"s, -inf},
    {8, 0, "\x00\x00\x00\x00\x00\x00\xF8\x7F"s, nan_value},
    {10, 0, "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x3F"s, 1.0L},
    {10, 1, "\x3F\xFF\x80\x00\x00\x00\x00\x00\x00\x00"s, 1.0L},
    {10, 0, "\x00\x00\x00\x00\x00\x00\x00\x80\x00\xC0"s, -2.0L},
    {10, 0, "\xCD\xCC\xCC\xCC\xCC\xCC\xCC\xCC\xFB\x3F"s, 0.1L},
    {10, 0, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE\x7F"s,
     0x1.fffffffffffffffep16383L},
    {10, 0, "\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00"s, 0x1p-16382L},
    {10, 0, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F\x00\x00"s,
     0x1p-16382L - 0x1p-16445L},
    {10, 0, "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"s, 0x1p-16445L},
    {10, 0, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80"s, -0.0L},
    {10, 0, "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x7F"s, inf},
    {10, 1, "\xFF\xFF\x80\x00\x00\x00\x00\x00\x00\x00"s, -inf},
    {10, 0, "\x00\x00\x00\x00\x00\x00\x00\xC0\xFF\x7F"s, nan_value},
};

static long double decode(int n, const unsigned char* bytes) {
  if (n == 4) return bytes_to_float(bytes);
  if (n == 8) return bytes_to_double(bytes);
  return bytes_to_f80(bytes);
}

static void encode(int n, long double value, unsigned char* bytes) {
  if (n == 4) {
    float_to_bytes((float)value, bytes);
  } else if (n == 8) {
    double_to_bytes((double)value, bytes);
  } else {
    f80_to_bytes(value, bytes);
  }
}

// Equal values of the same sign, or two NaNs.
static bool same_value(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

TEST(ValueCodec, FloatingValuesReadAndWriteTheSameBytes) {
  for (const FloatCase& c : float_cases) {
    SCOPED_TRACE(hex(c.file) + (c.reverse ? " reversed" : ""));
    unsigned char bytes[10];
    ASSERT_EQ(1, read_from(c.file, c.n, c.reverse, bytes));
    long double got = decode(c.n, bytes);
    EXPECT_TRUE(same_value(c.value, got)) << (double)got;

    unsigned char out[10];
    encode(c.n, c.value, out);
    EXPECT_EQ(hex(c.file), hex(written(out, c.n, c.reverse)));
  }
}

// Patterns that the x87 will not load read as NaN; a denormal with its
// integer bit set is the smallest normal value.
TEST(ValueCodec, UnusualTenByteValues) {
  const unsigned char unnormal[10] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
  const unsigned char pseudo_infinity[10] = {0, 0, 0, 0,    0,
                                             0, 0, 0, 0xFF, 0x7F};
  const unsigned char pseudo_denormal[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0};
  EXPECT_TRUE(std::isnan(bytes_to_f80(unnormal)));
  EXPECT_TRUE(std::isnan(bytes_to_f80(pseudo_infinity)));
  EXPECT_EQ(0x1p-16382L, bytes_to_f80(pseudo_denormal));
}

struct Real48Case {
  double value;
  int fits;           // what double_to_real48 returns
  std::string bytes;  // the real in the normal order, when it fits
  double read_back;   // what real48_to_double makes of those bytes
};

static const double dinf = std::numeric_limits<double>::infinity();

static const Real48Case real48_cases[] = {
    {1.0, 1, "\x81\x00\x00\x00\x00\x00"s, 1.0},
    {-1.0, 1, "\x81\x00\x00\x00\x00\x80"s, -1.0},
    {0.5, 1, "\x80\x00\x00\x00\x00\x00"s, 0.5},
    {100.0, 1, "\x87\x00\x00\x00\x00\x48"s, 100.0},
    {3.14159, 1, "\x82\xDC\x80\xCF\x0F\x49"s, 3.141589999999269},
    {-123.456, 1, "\x87\xFE\xD4\x78\xE9\xF6"s, -0x1.edd2f1a9fc000p+6},
    {0.0, 1, "\x00\x00\x00\x00\x00\x00"s, 0.0},
    {-0.0, 1, "\x00\x00\x00\x00\x00\x00"s, 0.0},
    // Rounding on the highest dropped bit: halfway goes away from zero, and
    // a carry out of the fraction makes the next power of two.
    {1 + 0x1p-40, 1, "\x81\x01\x00\x00\x00\x00"s, 1 + 0x1p-39},
    {1 + 0x1p-41, 1, "\x81\x00\x00\x00\x00\x00"s, 1.0},
    {-(1 + 0x1p-40), 1, "\x81\x01\x00\x00\x00\x80"s, -(1 + 0x1p-39)},
    {2 - 0x1p-41, 1, "\x82\x00\x00\x00\x00\x00"s, 2.0},
    {-(2 - 0x1p-41), 1, "\x82\x00\x00\x00\x00\x80"s, -2.0},
    // The top of the range: 2^127 and what rounds up to it do not fit.
    {0x1.fffffffffep126, 1, "\xFF\xFF\xFF\xFF\xFF\x7F"s, 0x1.fffffffffep126},
    {-0x1.fffffffffep126, 1, "\xFF\xFF\xFF\xFF\xFF\xFF"s, -0x1.fffffffffep126},
    {0x1.fffffffffe8p126, 1, "\xFF\xFF\xFF\xFF\xFF\x7F"s, 0x1.fffffffffep126},
    {0x1.ffffffffffp126, 0, "", 0},
    {0x1p127, 0, "", 0},
    {-0x1p127, 0, "", 0},
    {1e300, 0, "", 0},
    {dinf, 0, "", 0},
    {-dinf, 0, "", 0},
    {std::numeric_limits<double>::quiet_NaN(), 0, "", 0},
    // The bottom: 2^-128 fits, and so does what rounds up to it; anything
    // smaller becomes zero.
    {0x1p-128, 1, "\x01\x00\x00\x00\x00\x00"s, 0x1p-128},
    {-0x1p-128, 1, "\x01\x00\x00\x00\x00\x80"s, -0x1p-128},
    {0x1.ffffffffffp-129, 1, "\x01\x00\x00\x00\x00\x00"s, 0x1p-128},
    {-0x1.ffffffffffp-129, 1, "\x01\x00\x00\x00\x00\x80"s, -0x1p-128},
    {0x1.fffffffffep-129, 1, "\x00\x00\x00\x00\x00\x00"s, 0.0},
    {-0x1.fffffffffep-129, 1, "\x00\x00\x00\x00\x00\x00"s, 0.0},
    {1e-300, 1, "\x00\x00\x00\x00\x00\x00"s, 0.0},
    {-0x1p-1074, 1, "\x00\x00\x00\x00\x00\x00"s, 0.0},
};

TEST(ValueCodec, SixByteRealsBothWays) {
  for (const Real48Case& c : real48_cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
    unsigned char bytes[6];
    ASSERT_EQ(c.fits, double_to_real48(c.value, bytes));
    if (!c.fits) continue;
    EXPECT_EQ(hex(c.bytes), hex(bytes, 6));

    double got = real48_to_double((const unsigned char*)c.bytes.data());
    EXPECT_TRUE(same_value(c.read_back, got)) << std::hexfloat << got;
  }
}

TEST(ValueCodec, SixByteRealWithExponentZeroIsZero) {
  const unsigned char bytes[6] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  double got = real48_to_double(bytes);
  EXPECT_EQ(0.0, got);
  EXPECT_FALSE(std::signbit(got));
}

// Reversed, the exponent byte comes last in the file.
TEST(ValueCodec, SixByteRealReversedAsOneBlock) {
  unsigned char bytes[6];
  ASSERT_EQ(1, read_from("\x00\x00\x00\x00\x00\x81"s, 6, 1, bytes));
  EXPECT_EQ(1.0, real48_to_double(bytes));

  ASSERT_EQ(1, double_to_real48(-100.0, bytes));
  EXPECT_EQ(hex("\xC8\x00\x00\x00\x00\x87"s), hex(written(bytes, 6, 1)));
}

// Every six-byte real has an equal double, which converts back to the same
// bytes.
TEST(ValueCodec, EverySixByteRealSurvivesTheDouble) {
  std::mt19937_64 random(48);
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    unsigned char bytes[6];
    for (int j = 0; j < 6; ++j) bytes[j] = (unsigned char)(bits >> (8 * j));
    if (bytes[0] == 0) bytes[0] = 1;

    double value = real48_to_double(bytes);
    unsigned char again[6];
    ASSERT_EQ(1, double_to_real48(value, again)) << hex(bytes, 6);
    ASSERT_EQ(hex(bytes, 6), hex(again, 6));
  }
}

// Random doubles near and inside the range, checked against arithmetic: the
// nearest real within half a step (halfway going away from zero), zero
// below 2^-128 less half a step, and no fit from 2^127 less half a step.
TEST(ValueCodec, DoublesRoundToTheNearestSixByteReal) {
  std::mt19937_64 random(39);
  const double low_halfway = 0x1p-128 - 0x1p-169;
  const double high_halfway = 0x1p127 - 0x1p86;
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    uint64_t exponent = 893 + (bits >> 52) % 260;  // 2^-130 to 2^129
    bits = (bits & 0x800FFFFFFFFFFFFF) | exponent << 52;
    if (i % 4 == 0) bits |= 0x0FFF;  // close below a halfway point
    if (i % 4 == 1) bits = (bits & ~(uint64_t)0x1FFF) | 0x1000;  // halfway
    double value = std::bit_cast<double>(bits);
    double magnitude = std::fabs(value);
    SCOPED_TRACE(testing::Message() << std::hexfloat << value);

    unsigned char bytes[6];
    int fits = double_to_real48(value, bytes);
    if (magnitude >= high_halfway) {
      ASSERT_EQ(0, fits);
      continue;
    }
    ASSERT_EQ(1, fits);
    double got = real48_to_double(bytes);
    if (magnitude < low_halfway) {
      ASSERT_EQ(0.0, got);
      continue;
    }

    int power;
    std::frexp(magnitude, &power);
    double half_step = std::ldexp(1.0, power - 41);
    double error = std::fabs(got) - magnitude;  // exact: within a factor 2
    ASSERT_EQ(std::signbit(value), std::signbit(got));
    ASSERT_LE(std::fabs(error), half_step);
    if (std::fabs(error) == half_step) {
      ASSERT_GT(error, 0);  // halfway: away from zero
    }
  }
}

struct ReadCase {
  std::string file;
  int n;
  int reverse;
  int want_result;
};

static const ReadCase read_cases[] = {
    {"abcd", 4, 0, 1},         // exactly the bytes left: no end yet
    {"abcd", 4, 1, 1},         // the same, reversed
    {"ab", 4, 0, 0},           // fewer: the end
    {"ab", 4, 1, 0},           // the same, reversed
    {"", 1, 0, 0},             // nothing left
    {"abcdefghij", 10, 1, 1},  // a reversed ten-byte value
    {"abcdefghi", 10, 0, 0},   // one byte short
};

TEST(ValueCodec, ReadValueReportsTheEndOfTheInput) {
  for (const ReadCase& c : read_cases) {
    SCOPED_TRACE(c.file + " n=" + std::to_string(c.n) +
                 (c.reverse ? " reversed" : ""));
    unsigned char bytes[10];
    EXPECT_EQ(c.want_result, read_from(c.file, c.n, c.reverse, bytes));
    if (c.want_result) {
      std::string want = c.file;
      if (c.reverse) want.assign(c.file.rbegin(), c.file.rend());
      EXPECT_EQ(want, std::string((const char*)bytes, (size_t)c.n));
    }
  }
}

TEST(ValueCodec, ReadValueAfterTheLastByteFindsTheEnd) {
  TestInput input("abcdef");
  unsigned char bytes[4];
  EXPECT_EQ(1, read_value(bytes, 4, 0, &input.in));
  EXPECT_EQ(0, read_value(bytes, 4, 0, &input.in));  // two bytes were left

  TestInput exact("abcd");
  EXPECT_EQ(1, read_value(bytes, 2, 1, &exact.in));
  EXPECT_EQ(1, read_value(bytes, 2, 1, &exact.in));
  EXPECT_EQ("dc", std::string((const char*)bytes, 2));
  EXPECT_EQ(0, read_value(bytes, 1, 0, &exact.in));
}

// Eight-byte integers, in both byte orders.
TEST(ValueCodec, QuadsReadAndWriteTheSameBytes) {
  struct QuadCase {
    int reverse;
    std::string file;
    uint64_t value;
  };
  static const QuadCase cases[] = {
      {0, "\xEF\xCD\xAB\x89\x67\x45\x23\x01"s, 0x0123456789ABCDEFull},
      {1, "\x01\x23\x45\x67\x89\xAB\xCD\xEF"s, 0x0123456789ABCDEFull},
      {0, "\x00\x00\x00\x00\x00\x00\x00\x80"s, 0x8000000000000000ull},
      {1, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s, UINT64_MAX},
      {0, "\x01\x00\x00\x00\x00\x00\x00\x00"s, 1},
  };
  for (const QuadCase& c : cases) {
    SCOPED_TRACE(hex(c.file) + (c.reverse ? " reversed" : ""));
    unsigned char bytes[8];
    ASSERT_EQ(1, read_from(c.file, 8, c.reverse, bytes));
    EXPECT_EQ(c.value, bytes_to_u64(bytes, 8));
    unsigned char out[8];
    u64_to_bytes(c.value, 8, out);
    EXPECT_EQ(hex(c.file), hex(written(out, 8, c.reverse)));
  }
}

// Half floats as Python's struct packs them ("<e").
TEST(ValueCodec, HalfFloatsKnownBytes) {
  struct HalfCase {
    double value;
    const char* bytes;
  };
  static const HalfCase cases[] = {
      {1.0, "00 3C"},
      {-2.0, "00 C0"},
      {65504.0, "FF 7B"},
      {65519.99, "FF 7B"},                 // just below the tie with 65536
      {0x1p-24, "01 00"},                  // the least subnormal
      {0x1p-25, "00 00"},                  // a tie with zero: to even
      {0x1.000002p-25, "01 00"},           // just above it
      {0x1.8p-24, "02 00"},                // a tie between 1 and 2 steps
      {0x1p-14, "00 04"},                  // the least normal half
      {0.1, "66 2E"},
      {1.0 / 3.0, "55 35"},
      {1.0009765625, "01 3C"},
      {1.00048828125, "00 3C"},            // tie: down to even
      {1.00146484375, "02 3C"},            // tie: up to even
      {-0.0, "00 80"},
      {-1e-300, "00 80"},
      {5e-324, "00 00"},
      {HUGE_VAL, "00 7C"},
      {-HUGE_VAL, "00 FC"},
      {std::numeric_limits<double>::quiet_NaN(), "00 7E"},
      {-std::numeric_limits<double>::quiet_NaN(), "00 FE"},
  };
  for (const HalfCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    unsigned char bytes[2];
    ASSERT_EQ(1, half_to_bytes(c.value, bytes));
    EXPECT_EQ(c.bytes, hex(bytes, 2));
  }
  // Finite values that round beyond 65504 have no half.
  unsigned char bytes[2];
  for (double v : {65520.0, -65520.0, 65536.0, 1e300, -DBL_MAX}) {
    EXPECT_EQ(0, half_to_bytes(v, bytes)) << v;
  }
}

#if defined(__FLT16_MAX__)
// The compiler's _Float16 is the reference: its conversions round to
// nearest, ties to even, in the default rounding mode.
static uint32_t reference_half(double value) {
  return std::bit_cast<uint16_t>((_Float16)value);
}

static uint64_t double_bits(double value) {
  return std::bit_cast<uint64_t>(value);
}

// Every one of the 65536 patterns widens as _Float16 does, bit for bit
// (NaNs keep their sign and payload and come out quiet), and narrows back
// to the same two bytes but for the signalling NaNs, which come back quiet.
TEST(ValueCodec, EveryHalfWidensExactly) {
  for (uint32_t bits = 0; bits < 0x10000; ++bits) {
    unsigned char bytes[2] = {(unsigned char)bits, (unsigned char)(bits >> 8)};
    double value = bytes_to_half(bytes);
    double want = (double)std::bit_cast<_Float16>((uint16_t)bits);
    ASSERT_EQ(double_bits(want), double_bits(value)) << std::hex << bits;

    unsigned char back[2];
    ASSERT_EQ(1, half_to_bytes(value, back));
    uint32_t again = back[0] | (uint32_t)back[1] << 8;
    int is_nan = (bits & 0x7c00) == 0x7c00 && (bits & 0x3ff) != 0;
    ASSERT_EQ(is_nan ? bits | 0x200 : bits, again) << std::hex << bits;
  }
}

// Doubles narrow as _Float16 does: every half, every point halfway between
// two neighbours and the doubles on either side of it, the edges of the
// subnormal and overflow ranges, and random doubles over the whole range of
// exponents that matter. A value that _Float16 takes to an infinity from a
// finite double is refused instead.
TEST(ValueCodec, DoublesRoundToTheNearestHalf) {
  std::vector<double> values;
  for (uint32_t bits = 0; bits < 0x7c00; ++bits) {
    double low = (double)std::bit_cast<_Float16>((uint16_t)bits);
    double high = bits == 0x7bff ? 65536.0
                                 : (double)std::bit_cast<_Float16>(
                                       (uint16_t)(bits + 1));
    double middle = (low + high) / 2;  // exact: a half has 11 bits
    for (double v : {low, middle, std::nextafter(middle, 0.0),
                     std::nextafter(middle, HUGE_VAL),
                     std::nextafter(low, HUGE_VAL)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (double v : {0x1p-26, 0x1.fffffffffffffp-27, 0x1.0000000000001p-26,
                   0x1p-1022, 0x1p-1074, DBL_MAX, 65520.0, 65519.999999}) {
    values.push_back(v);
    values.push_back(-v);
  }
  std::mt19937_64 rng(1616);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    int exponent = 1023 - 30 + (int)(rng() % 50);
    bits = (bits & 0x800fffffffffffffull) | (uint64_t)exponent << 52;
    values.push_back(std::bit_cast<double>(bits));
  }

  for (double v : values) {
    uint32_t want = reference_half(v);
    unsigned char bytes[2];
    int fits = half_to_bytes(v, bytes);
    if ((want & 0x7fff) == 0x7c00) {
      ASSERT_EQ(0, fits) << std::hexfloat << v;
      continue;
    }
    ASSERT_EQ(1, fits) << std::hexfloat << v;
    ASSERT_EQ(want, bytes[0] | (uint32_t)bytes[1] << 8) << std::hexfloat << v;
  }
}
#endif
