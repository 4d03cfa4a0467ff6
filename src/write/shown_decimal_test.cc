// shown_decimal_test.cc - shows_as_decimal says "yes" only when the C
// library's "%.*f" of the value reads back as the text does, and says it for
// nearly every value whose own printed text is given.
#include "write/shown_decimal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// 1 when `text` reads as the same float (or double) as "%.*f" of `value`,
// by the C library's own conversions.
int reads_alike(double value, int is_float, int precision,
                const std::string& text) {
  char printed[512];
  snprintf(printed, sizeof printed, "%.*f", precision, value);
  if (is_float) {
    float a = strtof(printed, nullptr);
    float b = strtof(text.c_str(), nullptr);
    return memcmp(&a, &b, sizeof a) == 0;
  }
  double a = strtod(printed, nullptr);
  double b = strtod(text.c_str(), nullptr);
  return memcmp(&a, &b, sizeof a) == 0;
}

// 1 when `value` lies exactly halfway between two decimals of `precision`
// places: its exact decimal expansion (which 80 places hold for the values
// tried) goes on with a 5 and zeros alone after those places.
int is_tie(double value, int precision) {
  char exact[512];
  snprintf(exact, sizeof exact, "%.*f", precision + 80, value);
  const char* after = strchr(exact, '.') + 1 + precision;
  if (*after != '5') return 0;
  for (const char* p = after + 1; *p != '\0'; ++p)
    if (*p != '0') return 0;
  return 1;
}

int shows(double value, int is_float, int precision, const std::string& t) {
  const unsigned char* p = (const unsigned char*)t.data();
  return shows_as_decimal(value, is_float ? 24 : 53, precision, p,
                          p + t.size());
}

// Texts near the printed one: itself, with its trailing zeros (and point)
// dropped, a unit more or less in the last place, with a plus sign, with one
// place too many.
std::vector<std::string> texts_near(double value, int precision) {
  char printed[512];
  snprintf(printed, sizeof printed, "%.*f", precision, value);
  std::string own = printed;
  std::vector<std::string> texts = {own};
  std::string trimmed = own;
  if (trimmed.find('.') != std::string::npos) {
    while (trimmed.back() == '0') trimmed.pop_back();
    if (trimmed.back() == '.') trimmed.pop_back();
  }
  texts.push_back(trimmed);
  double unit = std::pow(10.0, -precision);
  for (double step : {unit, -unit}) {
    snprintf(printed, sizeof printed, "%.*f", precision, value + step);
    texts.push_back(printed);
  }
  if (own[0] != '-') texts.push_back("+" + own);
  texts.push_back(own + (precision > 0 ? "1" : ".1"));
  return texts;
}

TEST(ShownDecimal, YesOnlyWhenTheLibrarysTextReadsAlike) {
  std::mt19937_64 random(2027);
  std::uniform_real_distribution<double> moderate(-1e6, 1e6);
  long yes = 0, own_texts = 0, common = 0;
  for (int i = 0; i < 200000; ++i) {
    int is_float = i % 2;
    int precision = (int)(random() % 8);
    double value;
    switch (i % 5) {
      case 0:  // any bits at all
        if (is_float) {
          uint32_t bits = (uint32_t)random();
          float f;
          memcpy(&f, &bits, 4);
          value = f;
        } else {
          uint64_t bits = random();
          memcpy(&value, &bits, 8);
        }
        break;
      case 1:  // halves of the last place: ties
        value = (double)(int64_t)(random() % 2000001 - 1000000) /
                    std::pow(10.0, precision) +
                0.5 * std::pow(10.0, -precision);
        break;
      case 2:  // small, near zero
        value = moderate(random) * 1e-9;
        break;
      default:
        value = moderate(random);
        break;
    }
    if (is_float) value = (float)value;
    for (const std::string& text : texts_near(value, precision)) {
      SCOPED_TRACE(text);
      if (shows(value, is_float, precision, text)) {
        ++yes;
        EXPECT_TRUE(reads_alike(value, is_float, precision, text))
            << value << " %." << precision << "f";
      }
    }
    // A double's mantissa leaves room for the odd part of 10^4 at most.
    if (i % 5 >= 3 && std::fabs(value) >= 1 && (is_float || precision <= 4) &&
        !is_tie(value, precision)) {
      ++common;
      own_texts += shows(value, is_float, precision,
                         texts_near(value, precision)[0]);
    }
  }
  if (LDBL_MANT_DIG >= 64) EXPECT_GT(yes, 0);
  // The common case, a value of moderate size beside its own text, is
  // decided here, not by printing, unless it lies halfway between two
  // decimals of its places; where a long double is a double, never.
  EXPECT_EQ(LDBL_MANT_DIG >= 64 ? common : 0, own_texts);
}

struct TextCase {
  double value;
  int is_float;
  int precision;
  const char* text;
  int want;
};

// Texts that are no plain decimal of the value's places, and values that
// leave the answer to the printing.
const TextCase text_cases[] = {
    {1.5, 0, 3, "1.5", 1},
    {1.5, 0, 3, "1.500", 1},
    {1.5, 0, 3, "1.", 0},       // another value
    {1.5, 0, 3, "1.5000", 0},   // more places than the dump shows
    {1.5, 0, 3, "1.5e0", 0},    // an exponent
    {1.5, 0, 3, "", 0},
    {1.5, 0, 3, "-", 0},
    {1.5, 0, 3, ".", 0},
    {0.5, 0, 0, "0", 0},        // a tie, and a zero
    {-0.0001, 0, 3, "-0.000", 0},  // zero: the sign decides the bytes
    {0.0001, 0, 3, "0", 0},
    {2.0, 0, 0, "2", 1},
    {2.0, 0, 0, "2.", 1},
    {-2.25, 1, 1, "-2.2", 0},   // a tie
    {-2.26, 1, 1, "-2.3", 1},
    {123456.789, 0, 5, "123456.78900", 0},  // too many bits for a double
    {123456.789f, 1, 5, "123456.78906", 1},
    {INFINITY, 0, 3, "inf", 0},
    {NAN, 0, 3, "nan", 0},
    {1e300, 0, 3, "1", 0},
};

TEST(ShownDecimal, Texts) {
  for (const TextCase& c : text_cases) {
    SCOPED_TRACE(c.text);
    // Where a long double is a double, the answer is always left to the
    // printing.
    EXPECT_EQ(LDBL_MANT_DIG >= 64 ? c.want : 0,
              shows(c.value, c.is_float, c.precision, c.text));
    if (c.want) {
      EXPECT_TRUE(reads_alike(c.value, c.is_float, c.precision, c.text));
    }
  }
}

}  // namespace
