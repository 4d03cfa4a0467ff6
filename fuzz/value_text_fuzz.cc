// value_text_fuzz.cc - the floating value appenders against snprintf with
// the same conversion. The first byte chooses double or long double, the
// flags and a cramped line; the next a width (-128 .. 127), the next a
// precision (0 .. 255); then the value's bytes (8 of a double, 10 of a
// long double).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dump/line_text.h"
#include "dump/value_text.h"

// The longest text: a long double's 4933 whole digits, a precision of 255
// and the padding.
static char expected[8192];
static char text[8192 + 64];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  int is_long = data[0] & 1;
  int zero = (data[0] >> 1) & 1;
  int exp = (data[0] >> 2) & 1;
  int cramped = (data[0] >> 3) & 1;
  int width = (int8_t)data[1];
  int precision = data[2];
  const uint8_t* bytes = data + 3;

  static const char* const double_conversions[2][2] = {
      {"%*.*f", "% 0*.*f"}, {"%*.*e", "% 0*.*e"}};
  static const char* const long_conversions[2][2] = {
      {"%*.*Lf", "% 0*.*Lf"}, {"%*.*Le", "% 0*.*Le"}};

  int64_t size_of_line = cramped ? 1 + bytes[0] % 40 : (int64_t)sizeof text - 64;
  memset(text, 0x5a, sizeof text);
  LineText line = {text, size_of_line, 0};
  int n;
  if (is_long) {
    long double value = 0;
    memcpy(&value, bytes, 10);
    n = snprintf(expected, sizeof expected, long_conversions[exp][zero], width,
                 precision, value);
    append_long_double(&line, value, width, precision, zero, exp);
  } else {
    double value;
    memcpy(&value, bytes, 8);
    n = snprintf(expected, sizeof expected, double_conversions[exp][zero],
                 width, precision, value);
    append_double(&line, value, width, precision, zero, exp);
  }
  if (n < 0 || n >= (int)sizeof expected) return 0;
  // The line counts the whole text, stores what fits before its last byte
  // and writes nothing after that.
  if (line.length != n) abort();
  int64_t stored = n < size_of_line - 1 ? n : size_of_line - 1;
  if (memcmp(text, expected, (size_t)stored) != 0) abort();
  for (size_t i = (size_t)stored; i < sizeof text; ++i) {
    if (text[i] != 0x5a) abort();
  }

  // The record dump's blanked fixed notation: the printed text with its
  // trailing zeros, then the point, made spaces when it fits the line.
  if (!is_long && !zero && !exp) {
    double value;
    memcpy(&value, bytes, 8);
    int64_t kept = n;
    if (precision > 0 && n <= size_of_line - 1) {
      while (kept > 0 && expected[kept - 1] == '0') expected[--kept] = ' ';
      if (kept > 0 && expected[kept - 1] == '.') expected[--kept] = ' ';
    }
    memset(text, 0x5a, sizeof text);
    line = {text, size_of_line, 0};
    if (append_double_blanked(&line, value, width, precision) != kept) abort();
    if (line.length != n) abort();
    if (memcmp(text, expected, (size_t)stored) != 0) abort();
    for (size_t i = (size_t)stored; i < sizeof text; ++i) {
      if (text[i] != 0x5a) abort();
    }
  }
  return 0;
}
