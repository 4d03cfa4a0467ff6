// float_shortest_test.cc - the shortest float and double texts against the
// library's std::to_chars, byte for byte, and read back with strtof and
// strtod: the edges of the formats, the ties, and samples of the rest (every
// float and many more doubles are held to it by bench/float_sweep.cc).
#include "dump/float_shortest.h"

#ifdef QJ_HAVE_SHORTEST

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

template <typename Real>
std::string library_text(Real value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string our_text(double value) {
  char text[SHORTEST_ROOM];
  return std::string(text, write_shortest_double(text, value));
}

std::string our_text(float value) {
  char text[SHORTEST_ROOM];
  return std::string(text, write_shortest_float(text, value));
}

// Each value, its neighbours and its negation.
template <typename Real>
void expect_like_library(const std::vector<Real>& values) {
  int failures = 0;
  for (Real base : values) {
    const Real around[] = {
        base, std::nextafter(base, (Real)0),
        std::nextafter(base, std::numeric_limits<Real>::infinity())};
    for (Real value : around) {
      for (Real signed_value : {value, -value}) {
        if (!std::isfinite(signed_value)) continue;
        std::string want = library_text(signed_value);
        std::string got = our_text(signed_value);
        if (want != got && ++failures <= 10)
          ADD_FAILURE() << std::hexfloat << signed_value << ": to_chars "
                        << want << ", ours " << got;
        ASSERT_LE(got.size(), (size_t)SHORTEST_TEXT_MAX);
      }
    }
  }
  EXPECT_EQ(0, failures);
}

uint64_t next_random(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

TEST(FloatShortest, DoubleEdgesLikeToChars) {
  std::vector<double> values = {
      0.0,
      std::numeric_limits<double>::denorm_min(),
      2 * std::numeric_limits<double>::denorm_min(),
      3 * std::numeric_limits<double>::denorm_min(),
      std::bit_cast<double>(0x000fffffffffffffull),  // largest subnormal
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      // Where the fixed and the "e" forms trade places, and long integers.
      1e-5, 1e-4, 1.5e-4, 0.001, 123456.7, 1e15, 1e16, 1e21, 1e22, 1e23,
      9007199254740992.0, 9223372036854775808.0, 18446744073709551616.0,
      123456789012345678.0, 12345678901234567890.0, 0.1, 0.2, 0.3, 1.0 / 3,
      2.0 / 3, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308};
  for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
  for (int e = -323; e <= 308; ++e)
    values.push_back(strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  // Half way between two candidates of the same length: c odd with q = -2
  // scales by ten to an odd number of halves, and the even one wins.
  for (uint64_t c = (1ull << 52) + 1; c < (1ull << 52) + 200; c += 2)
    values.push_back(std::ldexp((double)c, -2));
  // The smallest subnormals, whose interval holds one-digit candidates.
  for (uint64_t c = 1; c < 2000; ++c)
    values.push_back(std::bit_cast<double>(c));
  expect_like_library(values);
}

TEST(FloatShortest, FloatEdgesLikeToChars) {
  std::vector<float> values = {
      0.0f,
      std::numeric_limits<float>::denorm_min(),
      std::bit_cast<float>(0x007fffffu),
      std::numeric_limits<float>::min(),
      std::numeric_limits<float>::max(),
      1e-5f, 1e-4f, 0.001f, 16777216.0f, 123456792.0f, 1e10f, 1e13f, 1e14f,
      1e15f, 0.1f, 1.0f / 3};
  for (int e = -149; e <= 127; ++e) values.push_back(std::ldexp(1.0f, e));
  for (int e = -45; e <= 38; ++e)
    values.push_back(strtof(("1e" + std::to_string(e)).c_str(), nullptr));
  for (uint32_t c = (1u << 23) + 1; c < (1u << 23) + 200; c += 2)
    values.push_back(std::ldexp((float)c, -2));
  for (uint32_t c = 1; c < 2000; ++c) values.push_back(std::bit_cast<float>(c));
  expect_like_library(values);
}

// Samples spread over every bit pattern; each text also reads back to the
// same value.
TEST(FloatShortest, RandomValuesLikeToCharsAndReadBack) {
  uint64_t state = 24;
  int failures = 0;
  for (int i = 0; i < 400000; ++i) {
    uint64_t bits = next_random(&state);
    double value = std::bit_cast<double>(bits);
    float single = std::bit_cast<float>((uint32_t)(bits >> 7));
    if (std::isfinite(value)) {
      std::string got = our_text(value);
      if ((got != library_text(value) ||
           strtod(got.c_str(), nullptr) != value) &&
          ++failures <= 10)
        ADD_FAILURE() << std::hex << bits << ": " << got;
    }
    if (std::isfinite(single)) {
      std::string got = our_text(single);
      if ((got != library_text(single) ||
           strtof(got.c_str(), nullptr) != single) &&
          ++failures <= 10)
        ADD_FAILURE() << std::hex << (bits >> 7 & 0xffffffff) << ": " << got;
    }
  }
  EXPECT_EQ(0, failures);
}

// The digits and exponent as the text shows them.
TEST(FloatShortest, DigitsAndExponent) {
  struct Case {
    double value;
    uint64_t digits;
    int exponent;
  };
  const Case cases[] = {{0.0, 0, 0},        {1.0, 1, 0},
                        {0.1, 1, -1},       {1e23, 1, 23},
                        {5e-324, 5, -324},  {123.456, 123456, -3},
                        {-2.5, 25, -1},     {1.7976931348623157e308,
                                             17976931348623157, 292}};
  for (const Case& c : cases) {
    ShortestDecimal d = shortest_double_digits(c.value);
    EXPECT_EQ(c.digits, d.digits) << c.value;
    EXPECT_EQ(c.exponent, d.exponent) << c.value;
  }
  ShortestDecimal f = shortest_float_digits(0.3f);
  EXPECT_EQ(3u, f.digits);
  EXPECT_EQ(-1, f.exponent);
}

}  // namespace

#endif  // QJ_HAVE_SHORTEST
