// shown_scaled_test.cc - shows_as_scaled decides exactly whether the C
// library's "%.*f" of a value is a given decimal: against snprintf (with the
// value's whole expansion for the ties) over every float near chosen values,
// random doubles and every precision the test takes, and against the long
// double test it replaced, which it must answer "yes" wherever that did.
#include "write/shown_decimal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The test as it was before: a long double product, and only where v's
// mantissa and the odd part of 10^P fit 64 bits together.
int old_shows_as_decimal(double value, int mantissa_bits, int precision,
                         const unsigned char* text, const unsigned char* end) {
  if (LDBL_MANT_DIG < 64 || precision < 0 || precision > 17 ||
      mantissa_bits + (precision * 7 + 2) / 3 > 64 || !std::isfinite(value))
    return 0;
  const unsigned char* p = text;
  int negative = 0;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t m = 0;
  int digits = 0;
  int places = -1;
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
  if (end - text - negative == 1 && text[negative] == '.') return 0;
  for (int i = places; i < precision; ++i) {
    if (digits == 18) return 0;
    m *= 10;
    ++digits;
  }
  long double scale = 1;
  for (int i = 0; i < precision; ++i) scale *= 10;
  long double distance = (long double)value * scale -
                         (negative ? -(long double)m : (long double)m);
  return distance < 0.5L && distance > -0.5L;
}

// A decimal as a text gives it: (negative ? -1 : 1) * digits * 10^power.
struct Decimal {
  uint64_t digits;
  int power;
  int negative;
};

// The digits of "%.*f" of `value`, without sign and point, leading zeros
// dropped ("" for zero); *negative gets its sign.
std::string printed_digits(double value, int precision, int* negative) {
  char text[512];
  snprintf(text, sizeof text, "%.*f", precision, value);
  *negative = text[0] == '-';
  std::string digits;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p >= '0' && *p <= '9' && !(digits.empty() && *p == '0'))
      digits += *p;
  return digits;
}

// 1 when value * 10^P lies exactly halfway between two whole numbers: its
// whole expansion (1100 places hold every double's) goes on with a 5 and
// zeros alone after P places.
int is_tie(double value, int precision) {
  char exact[1500];
  snprintf(exact, sizeof exact, "%.*f", precision + 1100, value);
  const char* after = strchr(exact, '.') + 1 + precision;
  if (*after != '5') return 0;
  for (const char* p = after + 1; *p != '\0'; ++p)
    if (*p != '0') return 0;
  return 1;
}

// The answer by the C library: "%.*f" of the value has the digits and sign
// of M = digits * 10^(P + power), M is whole and not zero, and the value is
// no tie (where the library's rounding, not the distance, chose).
int library_says(double value, int precision, const Decimal& d) {
  if (d.digits == 0 || !std::isfinite(value)) return 0;
  int scale = precision + d.power;
  if (scale < 0) return 0;
  std::string m = std::to_string(d.digits) + std::string(scale, '0');
  // M is a whole number of 64 bits at most.
  if (m.size() > 20 || (m.size() == 20 && m > "18446744073709551615"))
    return 0;
  int negative;
  if (printed_digits(value, precision, &negative) != m ||
      negative != d.negative)
    return 0;
  return !is_tie(value, precision);
}

// 1 when the text of the decimal reads as the same bytes as "%.*f" of the
// value, by strtof or strtod.
int reads_alike(double value, int is_float, int precision, const Decimal& d) {
  char printed[512], text[64];
  snprintf(printed, sizeof printed, "%.*f", precision, value);
  snprintf(text, sizeof text, "%s%llue%d", d.negative ? "-" : "",
           (unsigned long long)d.digits, d.power);
  if (is_float) {
    float a = strtof(printed, nullptr), b = strtof(text, nullptr);
    return memcmp(&a, &b, sizeof a) == 0;
  }
  double a = strtod(printed, nullptr), b = strtod(text, nullptr);
  return memcmp(&a, &b, sizeof a) == 0;
}

// Decimals near the printed one: itself, its trailing zeros dropped, a unit
// more and less in its last place, the other sign, one place more, and
// with more zeros than 64 bits hold.
std::vector<Decimal> decimals_near(double value, int precision) {
  int negative;
  std::string digits = printed_digits(value, precision, &negative);
  std::vector<Decimal> near;
  if (digits.empty() || digits.size() > 19 ||
      (digits.size() == 19 && digits > "18446744073709551615"))
    return near;
  uint64_t m = strtoull(digits.c_str(), nullptr, 10);
  near.push_back({m, -precision, negative});
  uint64_t trimmed = m;
  int power = -precision;
  while (trimmed % 10 == 0) {
    trimmed /= 10;
    ++power;
  }
  near.push_back({trimmed, power, negative});
  near.push_back({m + 1, -precision, negative});
  near.push_back({m - 1, -precision, negative});
  near.push_back({m, -precision, !negative});
  if (m < UINT64_MAX / 10) near.push_back({m * 10 + 1, -precision - 1,
                                           negative});
  near.push_back({m, 25 - precision, negative});
  return near;
}

// Checks one value at one precision against both references, for each
// decimal near its own.
void check_value(double value, int is_float, int precision, long* yes) {
  for (const Decimal& d : decimals_near(value, precision)) {
    const int got = shows_as_scaled(value, is_float ? 24 : 53, precision,
                                    d.digits, d.power, d.negative);
    SCOPED_TRACE(testing::Message()
                 << value << " %." << precision << "f against "
                 << (d.negative ? "-" : "") << d.digits << "e" << d.power);
    ASSERT_EQ(library_says(value, precision, d), got);
    if (got) {
      ++*yes;
      ASSERT_TRUE(reads_alike(value, is_float, precision, d));
    }
    // Where the old test could say, the text of the decimal gets the same
    // answer from it, and "yes" from it is "yes" here.
    if (d.power <= 0 && d.power >= -precision) {
      char text[64];
      std::string digits = std::to_string(d.digits);
      int places = -d.power;
      while ((int)digits.size() <= places) digits = "0" + digits;
      snprintf(text, sizeof text, "%s%s.%s", d.negative ? "-" : "",
               digits.substr(0, digits.size() - places).c_str(),
               digits.substr(digits.size() - places).c_str());
      const unsigned char* p = (const unsigned char*)text;
      const unsigned char* end = p + strlen(text);
      int old = old_shows_as_decimal(value, is_float ? 24 : 53, precision, p,
                                     end);
      if (old) ASSERT_EQ(1, got) << text;
      ASSERT_EQ(old, shows_as_decimal(value, is_float ? 24 : 53, precision, p,
                                      end))
          << text;
    }
  }
}

TEST(ShownScaled, EveryFloatNearChosenValues) {
  const float centres[] = {1.0f,     0.1f,        0.5f,       2.5f,
                           123.456f, 1e-3f,       65504.0f,   16777216.0f,
                           1e10f,    FLT_MAX,     FLT_MIN,    1e-45f,
                           9.999e-4f, 1048575.9f, 3.0e7f,     -0.0625f,
                           -7.5e5f,  0.0f};
  long yes = 0;
  for (float centre : centres) {
    float up = centre, down = centre;
    for (int step = 0; step < 150; ++step) {
      for (float v : {up, down}) {
        for (int precision = 0; precision <= SHOWN_MOST_PLACES + 2;
             ++precision)
          check_value(v, 1, precision, &yes);
        if (HasFatalFailure()) return;
      }
      up = nextafterf(up, INFINITY);
      down = nextafterf(down, -INFINITY);
    }
  }
  EXPECT_GT(yes, 0);
}

TEST(ShownScaled, RandomValuesAtEveryPrecision) {
  std::mt19937_64 random(20270105);
  long yes = 0;
  for (int i = 0; i < 80000; ++i) {
    double value;
    switch (i % 4) {
      case 0: {  // any bits at all
        uint64_t bits = random();
        memcpy(&value, &bits, 8);
        break;
      }
      case 1:  // a few bits after the point: ties at fewer places
        value = (double)(int64_t)(random() % 2000001 - 1000000) /
                (double)(1 << (1 + random() % 10));
        break;
      default: {  // a moderate size, from 1e-12 to 1e18
        double scale = std::pow(10.0, (int)(random() % 31) - 12);
        value = (double)(int64_t)random() / 9.2e18 * scale;
        break;
      }
    }
    // Every other one a float's value.
    const int is_float = (i / 4) % 2;
    if (is_float) {
      if (std::fabs(value) > FLT_MAX) value = std::fmod(value, FLT_MAX);
      value = (float)value;
    }
    check_value(value, is_float, (int)(random() % (SHOWN_MOST_PLACES + 1)),
                &yes);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(yes, 0);
}

// The values nearest to halves of the last place, k + 1/2 units of 10^-P,
// and their neighbours: v * 10^P lies within a few units of its last bit
// of a tie, where a product rounded once too often would choose wrongly.
TEST(ShownScaled, NearTies) {
  std::mt19937_64 random(7);
  long yes = 0;
  for (int i = 0; i < 30000; ++i) {
    const int is_float = i % 2;
    const int precision = (int)(random() % (SHOWN_MOST_PLACES + 1));
    const int64_t k = (int64_t)(random() % 100000000) - 50000000;
    char text[64];
    snprintf(text, sizeof text, "%lld.5e-%d", (long long)k, precision);
    double value = is_float ? (double)strtof(text, nullptr)
                            : strtod(text, nullptr);
    for (int step = -2; step <= 2; ++step) {
      double v = value;
      for (int j = 0; j < std::abs(step); ++j)
        v = is_float ? (double)nextafterf((float)v, step < 0 ? -INFINITY
                                                             : INFINITY)
                     : nextafter(v, step < 0 ? -INFINITY : INFINITY);
      check_value(v, is_float, precision, &yes);
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(yes, 0);
}

// Values at the edges, each at every precision.
TEST(ShownScaled, EdgeValues) {
  const double values[] = {DBL_MAX,     -DBL_MAX,   DBL_MIN,
                           4.9e-324,    1e22,       1e23,
                           9007199254740993.0,      0.1,
                           1e-5,        5e-324,     18446744073709551615.0,
                           1.8446744073709552e19,   -0.0,
                           0.5,         1.5,        2.675,
                           1.0000000000000002,      999999999.9999999};
  long yes = 0;
  for (double v : values) {
    for (int precision = 0; precision <= SHOWN_MOST_PLACES + 1; ++precision)
      check_value(v, 0, precision, &yes);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(yes, 0);
  // No decimal is an infinity or a NaN, and no decimal of zero digits is
  // one at all.
  for (int precision = 0; precision <= SHOWN_MOST_PLACES; ++precision) {
    EXPECT_EQ(0, shows_as_scaled(INFINITY, 53, precision, 1, 9, 0));
    EXPECT_EQ(0, shows_as_scaled(NAN, 53, precision, 1, 0, 0));
    EXPECT_EQ(0, shows_as_scaled(0.0, 53, precision, 0, 0, 0));
    EXPECT_EQ(0, shows_as_scaled(-0.0, 53, precision, 0, 0, 1));
  }
}

}  // namespace
